#include "dashboard/sqlite_dashboard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <utility>

#include "dashboard/single_statement.h"
#include "dashboard/table_key.h"
#include "util/grouped.h"
#include "util/json.h"
#include "util/scope_exit.h"

namespace quorvel {

namespace {

// The name ":memory:" alone makes the database private and in memory. The
// SQLITE_OPEN_MEMORY flag is left out on purpose: SQLite opens every database
// attached later with the connection's own flags, so with it the tasks
// database attached by a task run would silently become an empty in-memory
// copy and the run's rows would never reach the file.
constexpr int kMemoryFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                             SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
constexpr int kFileFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kFileFlags == 0x8046);

constexpr std::string_view kNotConnected = "Not connected to database";

// The recreate of a target table is one unit: a failed step leaves the old one.
constexpr std::string_view kSavepoint = "quorvel_create_table";

const char* const kTablesQuery =
    "select m.name as table_name, p.cid as column_index, p.name as column_name, "
    "p.type as data_type from sqlite_master m "
    "left join pragma_table_info((m.name)) p on m.name <> p.name "
    "where m.type='table' order by table_name, column_index";

std::uint64_t millis_since(std::chrono::system_clock::time_point start) {
    const auto elapsed = std::chrono::system_clock::now() - start;
    // A clock set back during the query reports no time rather than a wrap.
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

const char* type_name(int storage_class) {
    switch (storage_class) {
        case SQLITE_INTEGER:
            return "int";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return "null";
    }
}

// Steps every row into the result's columns, type names and rows. A column's
// type name is that of the first row in which its value is not NULL.
TextResult<void> read_rows(sqlite3* db, sql::Statement& statement, QueryResult& out) {
    sqlite3_stmt* const stmt = statement.raw();
    if (stmt == nullptr) return {};
    out.columns = statement.column_names();
    const int width = static_cast<int>(out.columns.size());
    std::vector<int> types(out.columns.size(), SQLITE_NULL);
    int unresolved = width;
    QueryRows rows(out.columns.size());
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail_text(sql::error_text(db, rc));
        for (int c = 0; c < width; ++c) {
            // One look-up of the column, then its value read directly: the
            // connection is used by one thread at a time.
            sqlite3_value* const value = sqlite3_column_value(stmt, c);
            const int type = sqlite3_value_type(value);
            switch (type) {
                case SQLITE_INTEGER:
                    rows.push_int(sqlite3_value_int64(value));
                    break;
                case SQLITE_FLOAT:
                    rows.push_real(sqlite3_value_double(value));
                    break;
                case SQLITE_TEXT: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
                    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(value));
                    rows.push_text(std::string_view(p ? p : "", p ? n : 0));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* p = static_cast<const char*>(sqlite3_value_blob(value));
                    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(value));
                    rows.push_text(std::string_view(p ? p : "", p ? n : 0));
                    break;
                }
                default:
                    rows.push_null();
            }
            if (unresolved > 0 && type != SQLITE_NULL && types[c] == SQLITE_NULL) {
                types[c] = type;
                --unresolved;
            }
        }
    }
    out.data_types.clear();
    out.data_types.reserve(types.size());
    for (int t : types) out.data_types.emplace_back(type_name(t));
    out.rows = std::move(rows);
    return {};
}

// The last component of the path as UTF-8 text; empty when there is none.
std::string file_name_of(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name == "." || name == ".." || !util::is_valid_utf8(name)) return {};
    return name;
}

// A database file the workspace makes gets pages of 16 KB rather than
// SQLite's 4 KB: its tables grow large and are read whole (each run counts
// its target table, the editor scans them), and four times fewer pages cost
// a quarter of the page reads for the same bytes. SQLite takes a page size
// only before the first page is written: a database that has pages keeps
// its own, whatever made it.
void size_pages_if_new(sql::Database& db, std::string_view schema) {
    constexpr int kPageSize = 16384;
    const std::string prefix = "pragma " + sql::quote_ident(schema) + ".";
    if (db.first_integer(prefix + "page_count") != 0) return;
    (void)db.exec(prefix + "page_size = " + std::to_string(kPageSize));
}

// While it lives, the schema's page cache holds a few pages: a count reads
// each page of its b-tree once, and a cache of the usual size only makes it
// allocate, fill and later free pages it never reads again (a quarter of a
// large table's count). The cache's size is put back after it, by a
// statement written beforehand: an exception may be on its way out.
class CountingCache {
  public:
    CountingCache(sql::Database& db, std::string_view schema) : db_(db) {
        const std::string pragma = "pragma " + sql::quote_ident(schema) + ".cache_size";
        const auto previous = db.first_integer(pragma);
        if (!previous) return;
        restore_ = pragma + " = " + std::to_string(*previous);
        (void)db_.exec(pragma + " = " + std::to_string(kPages));
    }
    ~CountingCache() {
        if (!restore_.empty()) sqlite3_exec(db_.raw(), restore_.c_str(), nullptr, nullptr, nullptr);
    }
    CountingCache(const CountingCache&) = delete;
    CountingCache& operator=(const CountingCache&) = delete;

  private:
    static constexpr int kPages = 16;
    sql::Database& db_;
    std::string restore_;
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

AppResult<SqliteDashboard> SqliteDashboard::for_conn_string(const std::string& path) {
    TextResult<sql::Database> db = fail_text("");
    if (path.empty()) db = sql::Database::open(":memory:", kMemoryFlags);
    // With an empty name SQLite falls back to a private temporary database.
    if (!db) db = sql::Database::open(path, kFileFlags);
    if (!db) return fail(AppError::storage(db.error()));
    sqlite3_extended_result_codes(db->raw(), 1);
    sqlite3_busy_timeout(db->raw(), 5000);
    if (!path.empty()) size_pages_if_new(*db, "main");
    // An in-memory database keeps its memory journal; a file switches to the
    // write-ahead log for good. Either outcome is fine.
    (void)db->exec("PRAGMA journal_mode=WAL;");
    return SqliteDashboard(path, std::move(*db));
}

AppResult<void> SqliteDashboard::enable_extension(const std::filesystem::path& library) {
    if (!conn_) return fail(AppError::storage(std::string(kNotConnected)));
    sqlite3* const db = conn_.raw();
    const std::string file_name = file_name_of(library);
    // The C interface only: the SQL function load_extension() stays off.
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    if (rc != SQLITE_OK) return fail(AppError::extension_file(file_name, sql::error_text(db, rc)));
    char* error = nullptr;
    rc = sqlite3_load_extension(db, library.c_str(), nullptr, &error);
    const std::string message = error != nullptr ? error : sql::error_text(db, rc);
    sqlite3_free(error);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    if (rc == SQLITE_OK) return {};
    std::error_code ec;
    const auto status = std::filesystem::status(library, ec);
    if (ec || !std::filesystem::exists(status)) {
        return fail(AppError::extension_file_not_found(file_name));
    }
    return fail(AppError::extension_file(file_name, message));
}

AppResult<QueryResult> SqliteDashboard::query(std::string_view sql) {
    const auto start = std::chrono::system_clock::now();
    if (!conn_) return fail(AppError::storage(std::string(kNotConnected)));
    auto statement = dashboard::prepare_single(conn_, sql);
    if (!statement) return fail(AppError::storage(std::move(statement.error().text)));
    if (statement->raw() != nullptr && statement->param_count() > 0) {
        return fail(AppError::message(dashboard::parameters_refusal(*statement)));
    }
    QueryResult result;
    if (auto r = read_rows(conn_.raw(), *statement, result); !r) {
        return fail(AppError::storage(r.error()));
    }
    result.duration = millis_since(start);
    result.total_rows = result.rows.size();
    return result;
}

AppResult<void> SqliteDashboard::call_setup(std::string_view function, std::string_view argument) {
    if (!conn_) return fail(AppError::storage(std::string(kNotConnected)));
    if (function.empty()) return {};
    sqlite3* const db = conn_.raw();
    const std::string text = "select " + sql::quote_ident(function) + "(?1);";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &raw, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(raw);
        return fail(AppError::storage(sqlite3_errmsg(db)));
    }
    sql::Statement statement(raw, db);
    if (auto r = statement.bind(1, std::string(argument)); !r) {
        return fail(AppError::storage(sqlite3_errmsg(db)));
    }
    if (auto r = statement.run(); !r) return fail(AppError::storage(r.error()));
    return {};
}

AppResult<AppendedTable> SqliteDashboard::append_to_table(std::string_view schema,
                                                          std::string_view table,
                                                          std::string_view query_text) {
    if (!conn_) return fail(AppError::unspecified("the workspace is closed"));
    // The append holds the write lock from before it looks at the table until
    // it commits: a table that another connection creates meanwhile is found
    // made, never created a second time.
    if (sqlite3_get_autocommit(conn_.raw()) == 0) return appended_count(schema, table, query_text);
    if (auto r = begin_write(schema); !r) return fail(AppError::storage(r.error()));
    // However the append ends, a transaction it left open (a failed commit,
    // a failure SQLite did not roll back itself, an exception) is rolled
    // back, and this workspace stops counting as a writer: a count left
    // raised would keep every later busy writer waiting for good.
    // The C interface alone: nothing on the way out may throw.
    const util::ScopeExit end_write([this] {
        sqlite3* const db = conn_.raw();
        if (sqlite3_get_autocommit(db) == 0)
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        --writers_holding();
    });
    auto appended = appended_count(schema, table, query_text);
    if (!appended) return appended;
    if (auto r = conn_.exec("commit"); !r) return fail(AppError::storage(r.error()));
    return appended;
}

AppResult<AppendedTable> SqliteDashboard::appended_count(std::string_view schema,
                                                         std::string_view table,
                                                         std::string_view query_text) {
    if (auto r = append_rows(schema, table, query_text); !r) return fail(r.error());
    // Counted before the commit, so that once the rows are in nothing is left
    // that can fail: a run told it failed has added nothing. count(*) walks
    // the table's smallest b-tree and keeps no row.
    const CountingCache cache(conn_, schema);
    auto statement = conn_.prepare("select count(*) from " + sql::quote_ident(schema) + "." +
                                   sql::quote_ident(table));
    if (!statement) return fail(AppError::storage(statement.error()));
    auto row = statement->step();
    if (!row) return fail(AppError::storage(row.error()));
    const std::int64_t count = *row ? sqlite3_column_int64(statement->raw(), 0) : 0;
    return AppendedTable{static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0))};
}

AppResult<void> SqliteDashboard::append_rows(std::string_view schema, std::string_view table,
                                             std::string_view query_text) {
    const std::string target = sql::quote_ident(schema) + "." + sql::quote_ident(table);
    std::string statement = "replace into " + target + " ";
    statement += query_text;
    auto r = dashboard::execute_single(conn_, statement);
    if (r) return {};
    // SQLite's own message decides; the answered text also quotes the
    // user's SQL, whose words must not pass for SQLite's.
    const std::string& message = r.error().message;
    if (contains(message, "no such table") && contains(message, table)) {
        return create_table_from_query(schema, table, query_text, false);
    }
    if (contains(message, "columns but")) {
        return create_table_from_query(schema, table, query_text, true);
    }
    return fail(AppError::storage(std::move(r.error().text)));
}

std::atomic<int>& SqliteDashboard::writers_holding() {
    static std::atomic<int> count{0};
    return count;
}

TextResult<void> SqliteDashboard::begin_write(std::string_view schema) {
    // Each attempt waits the busy time-out. A writer still busy after it
    // waits on while the queue moves: while another workspace of this
    // process holds its write lock (a run's append ends), or while some
    // connection committed to the database during the wait. A lock held
    // that long by nobody moving is another program's, or an open
    // transaction's: that fails as the busy time-out does.
    const std::string version_query = "pragma " + sql::quote_ident(schema) + ".data_version";
    const auto data_version = [&] { return conn_.first_integer(version_query); };
    std::optional<std::int64_t> seen = data_version();
    for (;;) {
        auto r = conn_.exec("begin immediate");
        if (r) {
            ++writers_holding();
            return r;
        }
        if ((sqlite3_extended_errcode(conn_.raw()) & 0xff) != SQLITE_BUSY) return r;
        const auto now = data_version();
        const bool moved = now != seen;
        seen = now;
        if (!moved && writers_holding().load() == 0) return r;
    }
}

AppResult<void> SqliteDashboard::create_table_from_query(std::string_view schema,
                                                         std::string_view table,
                                                         std::string_view query_text,
                                                         bool recreate) {
    if (!conn_) return fail(AppError::unspecified("the workspace is closed"));
    const std::string target = sql::quote_ident(schema) + "." + sql::quote_ident(table);
    const std::string savepoint = sql::quote_ident(kSavepoint);
    const bool outermost = sqlite3_get_autocommit(conn_.raw()) != 0;
    if (auto r = conn_.exec("savepoint " + savepoint); !r)
        return fail(AppError::message(r.error()));
    const auto undo = [&](std::string text) {
        (void)conn_.exec("rollback to " + savepoint);
        (void)conn_.exec("release " + savepoint);
        // A release that could not commit leaves the transaction open.
        if (outermost && sqlite3_get_autocommit(conn_.raw()) == 0) (void)conn_.exec("rollback");
        return fail(AppError::message(std::move(text)));
    };

    if (recreate) {
        if (auto r = dashboard::execute_single(conn_, "drop table " + target); !r) {
            return undo(std::move(r.error().text));
        }
    }
    std::string create = "create table " + target + " as ";
    create += query_text;
    create += "\n;";
    if (auto r = dashboard::execute_single(conn_, create); !r)
        return undo(std::move(r.error().text));

    const std::string schema_query =
        "select m.name as table_name, p.cid as column_index, p.name as column_name, "
        "p.type as data_type from " +
        sql::quote_ident(schema) +
        ".sqlite_master as m left join pragma_table_info(m.name, ?1) as p "
        "on m.name <> p.name where m.name = ?2 order by table_name, column_index";
    auto statement = conn_.prepare(schema_query);
    if (!statement) return undo(statement.error());
    if (auto r = statement->bind_texts({std::string(schema), std::string(table)}); !r) {
        return undo(r.error());
    }
    const auto key = dashboard::choose_key_columns(dashboard::collect_pragma_columns(*statement));
    statement = sql::Statement();

    if (!key.empty()) {
        std::string index = "create unique index " + sql::quote_ident(schema) + "." +
                            sql::quote_ident(std::string(table) + "_uk") + " on " +
                            sql::quote_ident(table) + "(";
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (i) index += ",";
            index += sql::quote_ident(key[i]);
        }
        index += ")";
        // Typically two rows share a key; the new table goes with the index.
        if (auto r = conn_.exec(index); !r) return undo(r.error());
    }
    if (auto r = conn_.exec("release " + savepoint); !r) return undo(r.error());
    return {};
}

std::optional<std::vector<DatabaseTable>> SqliteDashboard::get_tables() {
    if (!conn_) return std::nullopt;
    auto statement = conn_.prepare(kTablesQuery);
    if (!statement) return std::nullopt;
    auto columns = dashboard::collect_pragma_columns(*statement);

    std::vector<std::pair<std::string, PragmaColumn>> keyed;
    keyed.reserve(columns.size());
    for (auto& c : columns) keyed.emplace_back(c.table_name, std::move(c));
    auto groups = util::to_grouped_vec(std::move(keyed));

    std::vector<DatabaseTable> tables;
    tables.reserve(groups.size());
    for (auto& [name, rows] : groups) {
        DatabaseTable t{name, {}};
        t.columns.reserve(rows.size());
        for (auto& row : rows) {
            t.columns.push_back({std::move(row.column_name), std::move(row.data_type)});
        }
        tables.push_back(std::move(t));
    }
    std::sort(tables.begin(), tables.end(), [](const DatabaseTable& a, const DatabaseTable& b) {
        return a.table_id < b.table_id;
    });
    return tables;
}

TextResult<void> SqliteDashboard::attach_db(std::string_view name, const std::string& path) {
    if (!conn_) return fail_text("");
    auto statement = conn_.prepare("attach database ?1 as " + sql::quote_ident(name));
    if (!statement) return fail_text(statement.error());
    if (auto r = statement->bind(1, path); !r) return r;
    if (auto r = statement->run(); !r) return r;
    size_pages_if_new(conn_, name);
    return {};
}

void SqliteDashboard::close() {
    conn_.close();
}

}  // namespace quorvel
