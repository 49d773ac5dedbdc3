/* The floor under a query turned into its reply: the same query stepped
 * through SQLite's C interface, every column of every row read with
 * sqlite3_column_type and the accessor of that type, nothing kept.
 *
 *   quorvel-query-floor DATABASE SQL
 *
 * Prints the seconds from prepare to finalize (the open is left out, as the
 * workspace it is compared with is already open), the row count and a sum
 * of what was read.
 * Exits 1 on any failure, with SQLite's message on standard error. */
#include <stdio.h>
#include <time.h>

#include <sqlite3.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: quorvel-query-floor DATABASE SQL\n", stderr);
        return 1;
    }
    sqlite3* db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, NULL) !=
        SQLITE_OK) {
        fprintf(stderr, "%s\n", db ? sqlite3_errmsg(db) : "cannot open the database");
        sqlite3_close(db);
        return 1;
    }
    const double start = now();
    sqlite3_stmt* stmt = NULL;
    if (sqlite3_prepare_v2(db, argv[2], -1, &stmt, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    const int width = sqlite3_column_count(stmt);
    /* What was read goes into a sum that is printed too. */
    unsigned long long sum = 0;
    long long rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < width; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    sum += (unsigned long long)sqlite3_column_int64(stmt, c);
                    break;
                case SQLITE_FLOAT:
                    sum += (unsigned long long)(long long)sqlite3_column_double(stmt, c);
                    break;
                case SQLITE_TEXT: {
                    const unsigned char* p = sqlite3_column_text(stmt, c);
                    const int n = sqlite3_column_bytes(stmt, c);
                    sum += (unsigned long long)n + (n > 0 ? p[0] : 0);
                    break;
                }
                case SQLITE_BLOB: {
                    const unsigned char* p = sqlite3_column_blob(stmt, c);
                    const int n = sqlite3_column_bytes(stmt, c);
                    sum += (unsigned long long)n + (n > 0 ? p[0] : 0);
                    break;
                }
                default:
                    ++sum;
            }
        }
    }
    sqlite3_finalize(stmt);
    const double seconds = now() - start;
    if (rc != SQLITE_DONE) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_close(db);
    printf("%.6f %lld %llu\n", seconds, rows, sum);
    return 0;
}
