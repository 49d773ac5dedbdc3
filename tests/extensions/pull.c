/*
** pull: a loadable SQLite extension that pulls records from an outside
** service, the way the maker's extensions do: its table-valued functions
** fetch JSON pages over HTTP(S) from the demo shop API of the service
** stand-in (tools/service) with the token and address its setup function
** received, and turn them into rows.
**
** SQL function:
**   pull_setup(json)  takes one JSON object text with the keys
**       token     the API token, sent as "Authorization: Bearer <token>";
**                 required unless mode is "sample"
**       base_url  the API's address, e.g. "http://127.0.0.1:8000/demo/api/";
**                 when absent, $QUORVEL_SERVICE_URL followed by "demo/api/"
**       prefix    when not empty, the tables are also registered under
**                 prefix + name, bound to this setup's settings
**       mode      "sample": built-in sample rows, no request at all;
**                 "vault": the token came from the authorization page and is
**                 used as the token; "default" or absent: plain token
**     Every value is a string. Answers "ok". A later setup with the same
**     prefix (compared without case, as SQLite compares table names)
**     replaces that prefix's settings; the bare names follow the last setup
**     without a prefix.
**
** Table-valued functions (eponymous virtual tables, read-only):
**   demo_orders()     order_id TEXT, customer_key TEXT, status TEXT,
**                     amount REAL, currency TEXT, item_count INTEGER,
**                     created_at TEXT
**   demo_customers()  customer_key TEXT, name TEXT, email TEXT,
**                     country TEXT, created_at TEXT
**   Each scan requests <base_url><resource>?page=1 and follows "next_page"
**   until it is null; an answer is {"data": [records], "next_page": N|null}.
**
** Failures are SQL errors: a non-2xx answer gives the API's own "message"
** (or "Demo API answered HTTP <status>"), a transport failure "Demo API
** unreachable: ...", a request longer than 30 seconds "Demo API did not
** answer within 30 seconds". The token never appears in any text this
** extension produces. Redirects are not followed; TLS is verified.
**
** JSON is read with SQLite's own JSON functions, run on the connection that
** loaded the extension. Only interfaces that SQLite 3.38 already offers are
** used, so the library also loads into older command-line tools.
*/
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <curl/curl.h>
#include <stdlib.h>
#include <string.h>

#define PULL_EXPORT __attribute__((visibility("default")))

/* Every request, body included, must end within this time. */
#define PULL_TIMEOUT_MS 30000L
/* A page larger than this is refused rather than held in memory. */
#define PULL_MAX_PAGE_BYTES ((size_t)64 * 1024 * 1024)

/* ---- settings, one slot per prefix ---- */

/* The settings one prefix's tables read. Shared by the registry and the
** modules registered for it, so whichever SQLite frees last frees it. */
typedef struct PullSlot {
    int refs;
    char* prefix; /* "" for the bare names */
    int configured;
    int sample;
    char* token;
    char* base_url; /* ends with "/" */
    struct PullSlot* next;
} PullSlot;

/* All slots of one connection; owned by the pull_setup function. */
typedef struct PullRegistry {
    PullSlot* slots;
} PullRegistry;

/* Frees a text that may hold a secret, overwriting it first. */
static void free_secret(char* text) {
    if (text == 0) return;
    volatile char* p = text;
    while (*p != '\0') *p++ = '\0';
    sqlite3_free(text);
}

static PullSlot* slot_new(const char* prefix) {
    PullSlot* slot = (PullSlot*)sqlite3_malloc(sizeof(*slot));
    if (slot == 0) return 0;
    memset(slot, 0, sizeof(*slot));
    slot->refs = 1;
    slot->prefix = sqlite3_mprintf("%s", prefix);
    if (slot->prefix == 0) {
        sqlite3_free(slot);
        return 0;
    }
    return slot;
}

static void slot_release(PullSlot* slot) {
    if (slot == 0 || --slot->refs > 0) return;
    sqlite3_free(slot->prefix);
    free_secret(slot->token);
    sqlite3_free(slot->base_url);
    sqlite3_free(slot);
}

static void registry_free(void* p) {
    PullRegistry* registry = (PullRegistry*)p;
    if (registry == 0) return;
    PullSlot* slot = registry->slots;
    while (slot != 0) {
        PullSlot* next = slot->next;
        slot_release(slot);
        slot = next;
    }
    sqlite3_free(registry);
}

/* ---- the tables ---- */

/* Each row statement answers the record's JSON type first, then the
** columns in declaration order. A record that is no object reads as "{}"
** so the column expressions never meet malformed JSON; the cursor refuses
** it by its type. */
#define ROWS_FROM                                                                    \
    " from (select r.type as t, case when r.type = 'object' then r.value else '{}' " \
    "end as v from json_each(?1, '$.data') as r)"

typedef struct PullTable {
    const char* name;     /* bare function name */
    const char* resource; /* path below base_url */
    const char* schema;
    const char* rows_sql;
    const char* sample_page;
} PullTable;

static const PullTable pull_tables[] = {
    {
        "demo_orders",
        "orders",
        "create table x(order_id TEXT, customer_key TEXT, status TEXT, amount REAL, "
        "currency TEXT, item_count INTEGER, created_at TEXT)",
        "select t, cast(v ->> '$.order_id' as text), cast(v ->> '$.customer_key' as text), "
        "cast(v ->> '$.status' as text), cast(v ->> '$.amount' as real), "
        "cast(v ->> '$.currency' as text), cast(v ->> '$.item_count' as integer), "
        "cast(v ->> '$.created_at' as text)" ROWS_FROM,
        "{\"data\":["
        "{\"order_id\":\"sample-ord-1\",\"customer_key\":\"sample-cus-1\",\"status\":\"paid\","
        "\"amount\":19.9,\"currency\":\"EUR\",\"item_count\":1,"
        "\"created_at\":\"2024-01-02T09:00:00Z\"},"
        "{\"order_id\":\"sample-ord-2\",\"customer_key\":\"sample-cus-2\",\"status\":\"shipped\","
        "\"amount\":125.5,\"currency\":\"EUR\",\"item_count\":3,"
        "\"created_at\":\"2024-01-03T14:30:00Z\"},"
        "{\"order_id\":\"sample-ord-3\",\"customer_key\":\"sample-cus-1\",\"status\":\"pending\","
        "\"amount\":7.25,\"currency\":\"EUR\",\"item_count\":1,"
        "\"created_at\":\"2024-01-05T08:15:00Z\"},"
        "{\"order_id\":\"sample-ord-4\",\"customer_key\":\"sample-cus-3\",\"status\":\"refunded\","
        "\"amount\":42.0,\"currency\":\"EUR\",\"item_count\":2,"
        "\"created_at\":\"2024-01-08T17:45:00Z\"},"
        "{\"order_id\":\"sample-ord-5\",\"customer_key\":\"sample-cus-2\",\"status\":\"paid\","
        "\"amount\":310.0,\"currency\":\"EUR\",\"item_count\":6,"
        "\"created_at\":\"2024-01-09T11:00:00Z\"}"
        "],\"next_page\":null}",
    },
    {
        "demo_customers",
        "customers",
        "create table x(customer_key TEXT, name TEXT, email TEXT, country TEXT, created_at TEXT)",
        "select t, cast(v ->> '$.customer_key' as text), cast(v ->> '$.name' as text), "
        "cast(v ->> '$.email' as text), cast(v ->> '$.country' as text), "
        "cast(v ->> '$.created_at' as text)" ROWS_FROM,
        "{\"data\":["
        "{\"customer_key\":\"sample-cus-1\",\"name\":\"Sample Customer 1\","
        "\"email\":\"sample1@example.com\",\"country\":\"DE\","
        "\"created_at\":\"2023-12-01T10:00:00Z\"},"
        "{\"customer_key\":\"sample-cus-2\",\"name\":\"Sample Customer 2\","
        "\"email\":\"sample2@example.com\",\"country\":\"FR\","
        "\"created_at\":\"2023-12-02T10:00:00Z\"},"
        "{\"customer_key\":\"sample-cus-3\",\"name\":\"Sample Customer 3\","
        "\"email\":\"sample3@example.com\",\"country\":\"NL\","
        "\"created_at\":\"2023-12-03T10:00:00Z\"}"
        "],\"next_page\":null}",
    },
};

#define PULL_TABLE_COUNT ((int)(sizeof(pull_tables) / sizeof(pull_tables[0])))

/* What one registered module reads: a table and the slot of its prefix. */
typedef struct PullBinding {
    PullSlot* slot;
    const PullTable* table;
} PullBinding;

static void binding_free(void* p) {
    PullBinding* binding = (PullBinding*)p;
    if (binding == 0) return;
    slot_release(binding->slot);
    sqlite3_free(binding);
}

/* ---- a page body ---- */

typedef struct PullBuffer {
    char* data;
    size_t len;
    size_t cap;
    int too_big;
} PullBuffer;

static size_t buffer_write(char* data, size_t size, size_t count, void* user) {
    PullBuffer* buffer = (PullBuffer*)user;
    const size_t n = size * count;
    if (n > PULL_MAX_PAGE_BYTES - buffer->len) {
        buffer->too_big = 1;
        return 0;
    }
    if (buffer->len + n + 1 > buffer->cap) {
        size_t cap = buffer->cap ? buffer->cap : 16384;
        while (cap < buffer->len + n + 1) cap *= 2;
        char* grown = (char*)sqlite3_realloc64(buffer->data, cap);
        if (grown == 0) return 0;
        buffer->data = grown;
        buffer->cap = cap;
    }
    memcpy(buffer->data + buffer->len, data, n);
    buffer->len += n;
    buffer->data[buffer->len] = '\0';
    return n;
}

/* ---- the virtual table ---- */

typedef struct PullVtab {
    sqlite3_vtab base;
    sqlite3* db;
    const PullBinding* binding;
} PullVtab;

typedef struct PullCursor {
    sqlite3_vtab_cursor base;
    /* This scan's settings, copied when it starts. */
    int sample;
    char* token;
    char* base_url;
    CURL* curl; /* kept across pages, so the connection is reused */
    struct curl_slist* headers;
    char* auth_header;
    char errbuf[CURL_ERROR_SIZE];
    PullBuffer body;
    sqlite3_stmt* inspect; /* the page's shape */
    sqlite3_stmt* rows;    /* the page's records */
    sqlite3_int64 page;
    sqlite3_int64 next_page; /* 0: the last page */
    sqlite3_int64 rowid;
    int eof;
} PullCursor;

/* Leaves the message (from sqlite3_mprintf) as the statement's error. */
static int fail_with(PullCursor* cursor, char* message) {
    sqlite3_vtab* vtab = cursor->base.pVtab;
    if (message == 0) return SQLITE_NOMEM;
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = message;
    return SQLITE_ERROR;
}

static int pull_connect(sqlite3* db, void* aux, int argc, const char* const* argv,
                        sqlite3_vtab** out, char** err) {
    (void)argc;
    (void)argv;
    (void)err;
    const PullBinding* binding = (const PullBinding*)aux;
    int rc = sqlite3_declare_vtab(db, binding->table->schema);
    if (rc != SQLITE_OK) return rc;
    PullVtab* vtab = (PullVtab*)sqlite3_malloc(sizeof(*vtab));
    if (vtab == 0) return SQLITE_NOMEM;
    memset(vtab, 0, sizeof(*vtab));
    vtab->db = db;
    vtab->binding = binding;
    *out = &vtab->base;
    return SQLITE_OK;
}

static int pull_disconnect(sqlite3_vtab* vtab) {
    sqlite3_free(vtab);
    return SQLITE_OK;
}

static int pull_best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    (void)vtab;
    /* Every scan is a full pull over the network: make it look expensive so
    ** a join puts it in the outer loop and scans it once. */
    info->estimatedCost = 1e6;
    info->estimatedRows = 1000;
    return SQLITE_OK;
}

static int pull_open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    (void)vtab;
    PullCursor* cursor = (PullCursor*)sqlite3_malloc(sizeof(*cursor));
    if (cursor == 0) return SQLITE_NOMEM;
    memset(cursor, 0, sizeof(*cursor));
    cursor->eof = 1;
    *out = &cursor->base;
    return SQLITE_OK;
}

static void forget_settings(PullCursor* cursor) {
    free_secret(cursor->token);
    cursor->token = 0;
    sqlite3_free(cursor->base_url);
    cursor->base_url = 0;
    curl_slist_free_all(cursor->headers);
    cursor->headers = 0;
    free_secret(cursor->auth_header);
    cursor->auth_header = 0;
}

static int pull_close(sqlite3_vtab_cursor* base) {
    PullCursor* cursor = (PullCursor*)base;
    sqlite3_finalize(cursor->rows);
    sqlite3_finalize(cursor->inspect);
    if (cursor->curl != 0) curl_easy_cleanup(cursor->curl);
    forget_settings(cursor);
    sqlite3_free(cursor->body.data);
    sqlite3_free(cursor);
    return SQLITE_OK;
}

/* Copies the slot's settings into the scan and prepares its statements
** and its HTTP handle once. */
static int start_scan(PullCursor* cursor) {
    PullVtab* vtab = (PullVtab*)cursor->base.pVtab;
    const PullSlot* slot = vtab->binding->slot;
    if (!slot->configured) {
        return fail_with(cursor, sqlite3_mprintf("%s%s is not set up: call pull_setup first",
                                                 slot->prefix, vtab->binding->table->name));
    }
    forget_settings(cursor);
    cursor->sample = slot->sample;
    if (!cursor->sample) {
        cursor->token = sqlite3_mprintf("%s", slot->token);
        cursor->base_url = sqlite3_mprintf("%s", slot->base_url);
        cursor->auth_header = sqlite3_mprintf("Authorization: Bearer %s", slot->token);
        if (cursor->token == 0 || cursor->base_url == 0 || cursor->auth_header == 0) {
            return SQLITE_NOMEM;
        }
        struct curl_slist* list = curl_slist_append(0, cursor->auth_header);
        struct curl_slist* more = list ? curl_slist_append(list, "Accept: application/json") : 0;
        if (more == 0) {
            curl_slist_free_all(list);
            return SQLITE_NOMEM;
        }
        cursor->headers = more;
        if (cursor->curl == 0) {
            cursor->curl = curl_easy_init();
            if (cursor->curl == 0) {
                return fail_with(cursor, sqlite3_mprintf("Demo API unreachable: no HTTP client"));
            }
        }
    }
    if (cursor->inspect == 0) {
        /* The body is parsed once (SQLite keeps it for the other calls of
        ** the statement); text that is no JSON at all fails the step. */
        static const char* inspect_sql =
            "select json_type(?1), json_type(?1, '$.data'), json_type(?1, '$.next_page'), "
            "case when json_type(?1, '$.next_page') = 'integer' then ?1 ->> '$.next_page' end, "
            "case when json_type(?1, '$.message') = 'text' then ?1 ->> '$.message' end";
        int rc = sqlite3_prepare_v2(vtab->db, inspect_sql, -1, &cursor->inspect, 0);
        if (rc != SQLITE_OK) {
            return fail_with(
                cursor, sqlite3_mprintf("pull cannot read pages: %s", sqlite3_errmsg(vtab->db)));
        }
    }
    if (cursor->rows == 0) {
        int rc = sqlite3_prepare_v2(vtab->db, vtab->binding->table->rows_sql, -1, &cursor->rows, 0);
        if (rc != SQLITE_OK) {
            return fail_with(
                cursor, sqlite3_mprintf("pull cannot read records: %s", sqlite3_errmsg(vtab->db)));
        }
    }
    return SQLITE_OK;
}

/* Sends one request for the page into cursor->body. Fills *status. */
static int request_page(PullCursor* cursor, sqlite3_int64 page, long* status) {
    PullVtab* vtab = (PullVtab*)cursor->base.pVtab;
    char* url = sqlite3_mprintf("%s%s?page=%lld", cursor->base_url, vtab->binding->table->resource,
                                (long long)page);
    if (url == 0) return SQLITE_NOMEM;
    CURL* curl = cursor->curl;
    cursor->errbuf[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cursor->headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, buffer_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cursor->body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, cursor->errbuf);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, PULL_TIMEOUT_MS);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "quorvel-pull/1.0");
    const CURLcode res = curl_easy_perform(curl);
    sqlite3_free(url);
    if (res == CURLE_WRITE_ERROR && cursor->body.too_big) {
        return fail_with(cursor, sqlite3_mprintf("Demo API sent a page larger than %d MiB",
                                                 (int)(PULL_MAX_PAGE_BYTES >> 20)));
    }
    if (res == CURLE_WRITE_ERROR) return SQLITE_NOMEM;
    if (res == CURLE_OPERATION_TIMEDOUT) {
        return fail_with(cursor, sqlite3_mprintf("Demo API did not answer within %d seconds",
                                                 (int)(PULL_TIMEOUT_MS / 1000)));
    }
    if (res != CURLE_OK) {
        const char* why = cursor->errbuf[0] != '\0' ? cursor->errbuf : curl_easy_strerror(res);
        return fail_with(cursor, sqlite3_mprintf("Demo API unreachable: %s", why));
    }
    *status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    return SQLITE_OK;
}

/* The error text for an answer outside 2xx: the API's own message (NULL
** when there is none), unless it repeats the token. */
static char* refusal_text(PullCursor* cursor, long status, const char* message) {
    if (message != 0 && *message != '\0' &&
        (cursor->token == 0 || *cursor->token == '\0' || strstr(message, cursor->token) == 0)) {
        return sqlite3_mprintf("%s", message);
    }
    return sqlite3_mprintf("Demo API answered HTTP %ld", status);
}

/* Makes the page the current one: fetched (or the built-in sample), its
** shape checked, its records ready to step. */
static int load_page(PullCursor* cursor, sqlite3_int64 page) {
    PullVtab* vtab = (PullVtab*)cursor->base.pVtab;
    /* The row statement reads the body in place: release it first. */
    sqlite3_reset(cursor->rows);
    sqlite3_clear_bindings(cursor->rows);
    cursor->body.len = 0;
    cursor->body.too_big = 0;
    long status = 200;
    if (cursor->sample) {
        const char* sample = vtab->binding->table->sample_page;
        if (buffer_write((char*)sample, 1, strlen(sample), &cursor->body) == 0) {
            return SQLITE_NOMEM;
        }
    } else {
        int rc = request_page(cursor, page, &status);
        if (rc != SQLITE_OK) return rc;
    }
    const char* text = cursor->body.data ? cursor->body.data : "";

    sqlite3_stmt* inspect = cursor->inspect;
    sqlite3_reset(inspect);
    sqlite3_bind_text(inspect, 1, text, (int)cursor->body.len, SQLITE_STATIC);
    const int is_json = sqlite3_step(inspect) == SQLITE_ROW;
    const char* root_type = is_json ? (const char*)sqlite3_column_text(inspect, 0) : 0;
    const char* data_type = is_json ? (const char*)sqlite3_column_text(inspect, 1) : 0;
    const char* next_type = is_json ? (const char*)sqlite3_column_text(inspect, 2) : 0;
    const sqlite3_int64 next = is_json ? sqlite3_column_int64(inspect, 3) : 0;
    if (status < 200 || status > 299) {
        char* message = refusal_text(cursor, status,
                                     is_json ? (const char*)sqlite3_column_text(inspect, 4) : 0);
        sqlite3_reset(inspect);
        return fail_with(cursor, message);
    }
    int is_page = root_type != 0 && strcmp(root_type, "object") == 0 && data_type != 0 &&
                  strcmp(data_type, "array") == 0;
    const int has_next = next_type != 0 && strcmp(next_type, "integer") == 0;
    if (next_type != 0 && !has_next && strcmp(next_type, "null") != 0) is_page = 0;
    sqlite3_reset(inspect);
    if (!is_page) {
        return fail_with(cursor, sqlite3_mprintf("Demo API answered page %lld with something "
                                                 "that is not a page of records",
                                                 (long long)page));
    }
    /* A next page that does not move forward would loop for ever. */
    if (has_next && next <= page) {
        return fail_with(cursor, sqlite3_mprintf("Demo API gave next page %lld after page %lld",
                                                 (long long)next, (long long)page));
    }
    cursor->page = page;
    cursor->next_page = has_next ? next : 0;
    sqlite3_bind_text(cursor->rows, 1, text, (int)cursor->body.len, SQLITE_STATIC);
    return SQLITE_OK;
}

/* Steps to the next record, across pages; sets eof after the last one. */
static int advance(PullCursor* cursor) {
    PullVtab* vtab = (PullVtab*)cursor->base.pVtab;
    for (;;) {
        int rc = sqlite3_step(cursor->rows);
        if (rc == SQLITE_ROW) {
            const char* type = (const char*)sqlite3_column_text(cursor->rows, 0);
            if (type == 0 || strcmp(type, "object") != 0) {
                return fail_with(cursor, sqlite3_mprintf("Demo API sent a record on page %lld "
                                                         "that is not an object",
                                                         (long long)cursor->page));
            }
            cursor->rowid++;
            return SQLITE_OK;
        }
        if (rc != SQLITE_DONE) {
            return fail_with(
                cursor, sqlite3_mprintf("pull cannot read records: %s", sqlite3_errmsg(vtab->db)));
        }
        if (cursor->next_page == 0) {
            cursor->eof = 1;
            return SQLITE_OK;
        }
        rc = load_page(cursor, cursor->next_page);
        if (rc != SQLITE_OK) return rc;
    }
}

static int pull_filter(sqlite3_vtab_cursor* base, int idx_num, const char* idx_str, int argc,
                       sqlite3_value** argv) {
    (void)idx_num;
    (void)idx_str;
    (void)argc;
    (void)argv;
    PullCursor* cursor = (PullCursor*)base;
    cursor->eof = 1;
    cursor->rowid = 0;
    cursor->next_page = 0;
    int rc = start_scan(cursor);
    if (rc == SQLITE_OK) rc = load_page(cursor, 1);
    if (rc != SQLITE_OK) return rc;
    cursor->eof = 0;
    return advance(cursor);
}

static int pull_next(sqlite3_vtab_cursor* base) {
    return advance((PullCursor*)base);
}

static int pull_eof(sqlite3_vtab_cursor* base) {
    return ((PullCursor*)base)->eof;
}

static int pull_column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
    PullCursor* cursor = (PullCursor*)base;
    sqlite3_result_value(ctx, sqlite3_column_value(cursor->rows, column + 1));
    return SQLITE_OK;
}

static int pull_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = ((PullCursor*)base)->rowid;
    return SQLITE_OK;
}

static sqlite3_module pull_module = {
    .iVersion = 0,
    .xCreate = 0,
    .xConnect = pull_connect,
    .xBestIndex = pull_best_index,
    .xDisconnect = pull_disconnect,
    .xDestroy = 0,
    .xOpen = pull_open,
    .xClose = pull_close,
    .xFilter = pull_filter,
    .xNext = pull_next,
    .xEof = pull_eof,
    .xColumn = pull_column,
    .xRowid = pull_rowid,
};

/* Registers every table under prefix + name, reading the slot. */
static int register_tables(sqlite3* db, PullSlot* slot) {
    for (int i = 0; i < PULL_TABLE_COUNT; i++) {
        PullBinding* binding = (PullBinding*)sqlite3_malloc(sizeof(*binding));
        if (binding == 0) return SQLITE_NOMEM;
        binding->slot = slot;
        binding->table = &pull_tables[i];
        slot->refs++;
        char* name = sqlite3_mprintf("%s%s", slot->prefix, pull_tables[i].name);
        if (name == 0) {
            binding_free(binding);
            return SQLITE_NOMEM;
        }
        /* On failure SQLite hands the binding to binding_free itself. */
        int rc = sqlite3_create_module_v2(db, name, &pull_module, binding, binding_free);
        sqlite3_free(name);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

/* ---- pull_setup ---- */

enum { KEY_TOKEN, KEY_BASE_URL, KEY_PREFIX, KEY_MODE, KEY_COUNT };
static const char* const setup_keys[KEY_COUNT] = {"token", "base_url", "prefix", "mode"};

/* The setup object's values: absent keys stay NULL. */
typedef struct SetupValues {
    char* value[KEY_COUNT];
} SetupValues;

static void setup_values_free(SetupValues* values) {
    for (int i = 0; i < KEY_COUNT; i++) free_secret(values->value[i]);
}

/* Reads the argument into values; answers an error text (to be freed) or
** NULL. */
static char* read_setup(sqlite3* db, sqlite3_value* arg, SetupValues* values) {
    static const char* sql =
        "with a(j) as (select case when json_valid(?1) then case when json_type(?1) = 'object' "
        "then ?1 end end) select j is not null, "
        "json_type(j, '$.token'), j ->> '$.token', json_type(j, '$.base_url'), "
        "j ->> '$.base_url', json_type(j, '$.prefix'), j ->> '$.prefix', "
        "json_type(j, '$.mode'), j ->> '$.mode' from a";
    sqlite3_stmt* stmt = 0;
    char* err = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, 0) != SQLITE_OK) {
        return sqlite3_mprintf("pull_setup cannot read its argument: %s", sqlite3_errmsg(db));
    }
    sqlite3_bind_value(stmt, 1, arg);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        err = sqlite3_mprintf("pull_setup cannot read its argument: %s", sqlite3_errmsg(db));
    } else if (!sqlite3_column_int(stmt, 0)) {
        err = sqlite3_mprintf("pull_setup expects a JSON object");
    } else {
        for (int i = 0; i < KEY_COUNT && err == 0; i++) {
            const char* type = (const char*)sqlite3_column_text(stmt, 1 + 2 * i);
            if (type == 0 || strcmp(type, "null") == 0) continue;
            if (strcmp(type, "text") != 0) {
                err = sqlite3_mprintf("pull_setup: %s must be a string", setup_keys[i]);
                break;
            }
            const char* text = (const char*)sqlite3_column_text(stmt, 2 + 2 * i);
            const int bytes = sqlite3_column_bytes(stmt, 2 + 2 * i);
            if (text == 0) {
                err = sqlite3_mprintf("pull_setup: out of memory");
                break;
            }
            if ((int)strlen(text) != bytes) {
                err =
                    sqlite3_mprintf("pull_setup: %s must not hold a NUL character", setup_keys[i]);
                break;
            }
            values->value[i] = sqlite3_mprintf("%s", text);
            if (values->value[i] == 0) err = sqlite3_mprintf("pull_setup: out of memory");
        }
    }
    sqlite3_finalize(stmt);
    return err;
}

static int is_blank(const char* text) {
    return text == 0 || *text == '\0';
}

static int starts_with(const char* text, const char* head) {
    return strncmp(text, head, strlen(head)) == 0;
}

/* The API address to use, ending with "/"; NULL after an error text. */
static char* choose_base_url(const char* given, char** err) {
    char* url = 0;
    if (!is_blank(given)) {
        url = sqlite3_mprintf("%s", given);
    } else {
        const char* service = getenv("QUORVEL_SERVICE_URL");
        if (is_blank(service)) {
            *err = sqlite3_mprintf("pull_setup needs a base_url");
            return 0;
        }
        url = sqlite3_mprintf("%s%sdemo/api/", service,
                              service[strlen(service) - 1] == '/' ? "" : "/");
    }
    if (url == 0) {
        *err = sqlite3_mprintf("pull_setup: out of memory");
        return 0;
    }
    if (!starts_with(url, "http://") && !starts_with(url, "https://")) {
        sqlite3_free(url);
        *err = sqlite3_mprintf("pull_setup: base_url must start with http:// or https://");
        return 0;
    }
    for (const char* p = url; *p != '\0'; p++) {
        if ((unsigned char)*p <= ' ' || *p == 0x7f) {
            sqlite3_free(url);
            *err = sqlite3_mprintf(
                "pull_setup: base_url must not hold spaces or control "
                "characters");
            return 0;
        }
    }
    if (url[strlen(url) - 1] != '/') {
        char* slashed = sqlite3_mprintf("%s/", url);
        sqlite3_free(url);
        if (slashed == 0) *err = sqlite3_mprintf("pull_setup: out of memory");
        return slashed;
    }
    return url;
}

/* A token goes into one header line: printable characters only. */
static int token_is_printable(const char* token) {
    for (const unsigned char* p = (const unsigned char*)token; *p != '\0'; p++) {
        if (*p < 0x20 || *p == 0x7f) return 0;
    }
    return 1;
}

static PullSlot* find_slot(PullRegistry* registry, const char* prefix) {
    for (PullSlot* slot = registry->slots; slot != 0; slot = slot->next) {
        if (sqlite3_stricmp(slot->prefix, prefix) == 0) return slot;
    }
    return 0;
}

static void pull_setup(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    PullRegistry* registry = (PullRegistry*)sqlite3_user_data(ctx);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_error(ctx, "pull_setup expects a JSON object", -1);
        return;
    }
    SetupValues values;
    memset(&values, 0, sizeof(values));
    char* err = read_setup(db, argv[0], &values);
    char* base_url = 0;
    int sample = 0;
    if (err == 0) {
        const char* mode = values.value[KEY_MODE];
        if (!is_blank(mode) && strcmp(mode, "sample") == 0) {
            sample = 1;
        } else if (!is_blank(mode) && strcmp(mode, "vault") != 0 && strcmp(mode, "default") != 0) {
            err = sqlite3_mprintf("pull_setup: unknown mode \"%s\"", mode);
        }
    }
    if (err == 0 && !sample) {
        const char* token = values.value[KEY_TOKEN];
        if (is_blank(token)) {
            err = sqlite3_mprintf("pull_setup needs a token");
        } else if (!token_is_printable(token)) {
            err = sqlite3_mprintf("pull_setup: the token must be one line of printable text");
        } else {
            base_url = choose_base_url(values.value[KEY_BASE_URL], &err);
        }
    }
    const char* prefix = is_blank(values.value[KEY_PREFIX]) ? "" : values.value[KEY_PREFIX];
    PullSlot* slot = 0;
    if (err == 0) {
        slot = find_slot(registry, prefix);
        if (slot == 0) {
            slot = slot_new(prefix);
            if (slot == 0) {
                err = sqlite3_mprintf("pull_setup: out of memory");
            } else {
                slot->next = registry->slots;
                registry->slots = slot;
                const int rc = register_tables(db, slot);
                if (rc != SQLITE_OK) {
                    err = sqlite3_mprintf("pull_setup cannot register its tables: %s",
                                          sqlite3_errstr(rc));
                }
            }
        }
    }
    if (err == 0) {
        char* token = sample ? 0 : sqlite3_mprintf("%s", values.value[KEY_TOKEN]);
        if (!sample && token == 0) {
            err = sqlite3_mprintf("pull_setup: out of memory");
        } else {
            free_secret(slot->token);
            sqlite3_free(slot->base_url);
            slot->token = token;
            slot->base_url = base_url;
            base_url = 0;
            slot->sample = sample;
            slot->configured = 1;
        }
    }
    setup_values_free(&values);
    sqlite3_free(base_url);
    if (err != 0) {
        sqlite3_result_error(ctx, err, -1);
        sqlite3_free(err);
    } else {
        sqlite3_result_text(ctx, "ok", -1, SQLITE_STATIC);
    }
}

/* ---- entry point ---- */

PULL_EXPORT int sqlite3_pull_init(sqlite3* db, char** err, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    (void)err;
    PullRegistry* registry = (PullRegistry*)sqlite3_malloc(sizeof(*registry));
    if (registry == 0) return SQLITE_NOMEM;
    memset(registry, 0, sizeof(*registry));
    PullSlot* bare = slot_new("");
    if (bare == 0) {
        sqlite3_free(registry);
        return SQLITE_NOMEM;
    }
    registry->slots = bare;
    /* pull_setup owns the registry: it is freed with the function, when the
    ** connection closes. */
    int rc = sqlite3_create_function_v2(db, "pull_setup", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                        registry, pull_setup, 0, 0, registry_free);
    if (rc != SQLITE_OK) return rc;
    return register_tables(db, bare);
}
