/*
** probe: a loadable SQLite extension for the tests, shaped like the maker's
** extensions: one setup function taking one JSON text, and a table-valued
** function whose rows carry TEXT columns named like ids and keys.
**
** SQL functions:
**   probe_setup(json)       the setup function. Keeps the text it received on
**                           this connection and answers how many setups ran
**                           here. Fails with "probe setup refused" when the
**                           object has the key "probe_fail", and with "probe
**                           setup expects a JSON object" for anything else
**                           that is not a JSON object.
**   probe_received()        the last text probe_setup accepted on this
**                           connection, or NULL.
**   probe_setups()          how many times probe_setup succeeded on this
**                           connection.
**   probe_init_count()      how many times the entry point ran in this process.
**   probe_setup_count()     how many times probe_setup succeeded in this
**                           process.
**   probe_load_during_init()  the error the SQL function load_extension()
**                           gave while the entry point ran ("not authorized"
**                           when loading is open to the C interface only).
**   probe_sleep(ms)         waits ms milliseconds, then answers ms: a query
**                           as slow as one that fetches from a service.
** Table-valued function:
**   probe_items(count)      count rows (3 when omitted) of
**                           item_id TEXT, org_key TEXT, label TEXT, amount INT:
**                           ("item-1", "org-1", "Item 1", 10), ...; org_key
**                           alternates between "org-1" and "org-2".
*/
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#define PROBE_EXPORT __attribute__((visibility("default")))

static atomic_int init_count;
static atomic_int setup_count;
static char load_during_init[512];
/* Runs load the library on several threads at once. */
static pthread_mutex_t load_during_init_lock = PTHREAD_MUTEX_INITIALIZER;

static void set_load_during_init(const char* text) {
    pthread_mutex_lock(&load_during_init_lock);
    snprintf(load_during_init, sizeof load_during_init, "%s", text);
    pthread_mutex_unlock(&load_during_init_lock);
}

/* What probe_setup received on one connection. */
typedef struct ProbeState {
    char* received;
    int setups;
} ProbeState;

static void probe_state_free(void* p) {
    ProbeState* state = (ProbeState*)p;
    if (state == 0) return;
    sqlite3_free(state->received);
    sqlite3_free(state);
}

/* 1 when the text is a JSON object, 2 when it also has "probe_fail", 0 when
** it is no object; -1 when the check itself failed. SQLite's own JSON
** functions do the parsing, on the connection that called us. */
static int inspect_argument(sqlite3* db, sqlite3_value* arg) {
    sqlite3_stmt* stmt = 0;
    int answer = -1;
    if (sqlite3_prepare_v2(db,
                           "select case when json_valid(?1) then json_type(?1) = 'object' "
                           "else 0 end, case when json_valid(?1) and json_type(?1) = 'object' "
                           "then json_type(?1, '$.probe_fail') is not null else 0 end",
                           -1, &stmt, 0) != SQLITE_OK) {
        return -1;
    }
    sqlite3_bind_value(stmt, 1, arg);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        if (!sqlite3_column_int(stmt, 0)) {
            answer = 0;
        } else {
            answer = sqlite3_column_int(stmt, 1) ? 2 : 1;
        }
    }
    sqlite3_finalize(stmt);
    return answer;
}

static void probe_setup(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    ProbeState* state = (ProbeState*)sqlite3_user_data(ctx);
    const int kind = argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT
                         ? inspect_argument(sqlite3_context_db_handle(ctx), argv[0])
                         : 0;
    if (kind < 0) {
        sqlite3_result_error(ctx, "probe setup could not read its argument", -1);
        return;
    }
    if (kind == 0) {
        sqlite3_result_error(ctx, "probe setup expects a JSON object", -1);
        return;
    }
    if (kind == 2) {
        sqlite3_result_error(ctx, "probe setup refused", -1);
        return;
    }
    char* copy = sqlite3_mprintf("%s", (const char*)sqlite3_value_text(argv[0]));
    if (copy == 0) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    sqlite3_free(state->received);
    state->received = copy;
    state->setups++;
    atomic_fetch_add(&setup_count, 1);
    sqlite3_result_int(ctx, state->setups);
}

static void probe_received(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    ProbeState* state = (ProbeState*)sqlite3_user_data(ctx);
    if (state->received == 0) {
        sqlite3_result_null(ctx);
    } else {
        sqlite3_result_text(ctx, state->received, -1, SQLITE_TRANSIENT);
    }
}

static void probe_setups(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    sqlite3_result_int(ctx, ((ProbeState*)sqlite3_user_data(ctx))->setups);
}

static void probe_init_count(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    sqlite3_result_int(ctx, atomic_load(&init_count));
}

static void probe_setup_count(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    sqlite3_result_int(ctx, atomic_load(&setup_count));
}

static void probe_load_during_init(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    pthread_mutex_lock(&load_during_init_lock);
    sqlite3_result_text(ctx, load_during_init, -1, SQLITE_TRANSIENT);
    pthread_mutex_unlock(&load_during_init_lock);
}

static void probe_sleep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    const int ms = sqlite3_value_int(argv[0]);
    sqlite3_sleep(ms);
    sqlite3_result_int(ctx, ms);
}

/* ---- probe_items: an eponymous table-valued function ---- */

enum { COL_ITEM_ID, COL_ORG_KEY, COL_LABEL, COL_AMOUNT, COL_COUNT };

typedef struct ItemsCursor {
    sqlite3_vtab_cursor base;
    sqlite3_int64 row;   /* 1-based */
    sqlite3_int64 count; /* rows to give */
} ItemsCursor;

static int items_connect(sqlite3* db, void* aux, int argc, const char* const* argv,
                         sqlite3_vtab** out, char** err) {
    (void)aux;
    (void)argc;
    (void)argv;
    (void)err;
    int rc = sqlite3_declare_vtab(db,
                                  "create table x(item_id TEXT, org_key TEXT, label TEXT, "
                                  "amount INTEGER, count HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    sqlite3_vtab* table = (sqlite3_vtab*)sqlite3_malloc(sizeof(*table));
    if (table == 0) return SQLITE_NOMEM;
    memset(table, 0, sizeof(*table));
    *out = table;
    return SQLITE_OK;
}

static int items_disconnect(sqlite3_vtab* table) {
    sqlite3_free(table);
    return SQLITE_OK;
}

static int items_open(sqlite3_vtab* table, sqlite3_vtab_cursor** out) {
    (void)table;
    ItemsCursor* cursor = (ItemsCursor*)sqlite3_malloc(sizeof(*cursor));
    if (cursor == 0) return SQLITE_NOMEM;
    memset(cursor, 0, sizeof(*cursor));
    *out = &cursor->base;
    return SQLITE_OK;
}

static int items_close(sqlite3_vtab_cursor* cursor) {
    sqlite3_free(cursor);
    return SQLITE_OK;
}

static int items_filter(sqlite3_vtab_cursor* base, int idx_num, const char* idx_str, int argc,
                        sqlite3_value** argv) {
    (void)idx_str;
    ItemsCursor* cursor = (ItemsCursor*)base;
    cursor->count = 3;
    if (idx_num == 1 && argc >= 1) cursor->count = sqlite3_value_int64(argv[0]);
    cursor->row = 1;
    return SQLITE_OK;
}

static int items_next(sqlite3_vtab_cursor* base) {
    ((ItemsCursor*)base)->row++;
    return SQLITE_OK;
}

static int items_eof(sqlite3_vtab_cursor* base) {
    ItemsCursor* cursor = (ItemsCursor*)base;
    return cursor->row > cursor->count;
}

static int items_column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
    ItemsCursor* cursor = (ItemsCursor*)base;
    char text[64];
    switch (column) {
        case COL_ITEM_ID:
            snprintf(text, sizeof text, "item-%lld", (long long)cursor->row);
            sqlite3_result_text(ctx, text, -1, SQLITE_TRANSIENT);
            break;
        case COL_ORG_KEY:
            snprintf(text, sizeof text, "org-%lld", (long long)(2 - cursor->row % 2));
            sqlite3_result_text(ctx, text, -1, SQLITE_TRANSIENT);
            break;
        case COL_LABEL:
            snprintf(text, sizeof text, "Item %lld", (long long)cursor->row);
            sqlite3_result_text(ctx, text, -1, SQLITE_TRANSIENT);
            break;
        case COL_AMOUNT:
            sqlite3_result_int64(ctx, cursor->row * 10);
            break;
        default:
            sqlite3_result_int64(ctx, cursor->count);
    }
    return SQLITE_OK;
}

static int items_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = ((ItemsCursor*)base)->row;
    return SQLITE_OK;
}

/* The hidden count column, when constrained by equality, is the argument. */
static int items_best_index(sqlite3_vtab* table, sqlite3_index_info* info) {
    (void)table;
    info->idxNum = 0;
    for (int i = 0; i < info->nConstraint; i++) {
        const struct sqlite3_index_constraint* c = &info->aConstraint[i];
        if (c->iColumn != COL_COUNT || c->op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (!c->usable) return SQLITE_CONSTRAINT;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->idxNum = 1;
        break;
    }
    info->estimatedCost = 10;
    info->estimatedRows = 10;
    return SQLITE_OK;
}

static sqlite3_module items_module = {
    .iVersion = 0,
    .xCreate = 0,
    .xConnect = items_connect,
    .xBestIndex = items_best_index,
    .xDisconnect = items_disconnect,
    .xDestroy = 0,
    .xOpen = items_open,
    .xClose = items_close,
    .xFilter = items_filter,
    .xNext = items_next,
    .xEof = items_eof,
    .xColumn = items_column,
    .xRowid = items_rowid,
};

/* ---- entry point ---- */

/* What SQL sees of load_extension() while the library is being loaded. */
static void note_sql_loading(sqlite3* db) {
    sqlite3_stmt* stmt = 0;
    set_load_during_init("no answer");
    if (sqlite3_prepare_v2(db, "select load_extension('/nonexistent/probe-none')", -1, &stmt, 0) !=
        SQLITE_OK) {
        set_load_during_init(sqlite3_errmsg(db));
        return;
    }
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        set_load_during_init(sqlite3_errmsg(db));
    } else {
        set_load_during_init("loaded");
    }
    sqlite3_finalize(stmt);
}

PROBE_EXPORT int sqlite3_probe_init(sqlite3* db, char** err, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    (void)err;
    atomic_fetch_add(&init_count, 1);
    note_sql_loading(db);

    ProbeState* state = (ProbeState*)sqlite3_malloc(sizeof(*state));
    if (state == 0) return SQLITE_NOMEM;
    memset(state, 0, sizeof(*state));
    const int flags = SQLITE_UTF8;
    /* probe_setup owns the state: it is freed with the function. */
    int rc = sqlite3_create_function_v2(db, "probe_setup", 1, flags, state, probe_setup, 0, 0,
                                        probe_state_free);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_create_function(db, "probe_received", 0, flags, state, probe_received, 0, 0);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "probe_setups", 0, flags, state, probe_setups, 0, 0);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "probe_init_count", 0, flags, 0, probe_init_count, 0, 0);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "probe_setup_count", 0, flags, 0, probe_setup_count, 0, 0);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "probe_load_during_init", 0, flags, 0,
                                     probe_load_during_init, 0, 0);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function(db, "probe_sleep", 1, flags, 0, probe_sleep, 0, 0);
    }
    if (rc == SQLITE_OK) rc = sqlite3_create_module(db, "probe_items", &items_module, 0);
    return rc;
}
