// Feeds the columns that keep JSON as text (task.connections,
// extension.features, event.event_data): the input is stored as the column's
// TEXT in a private system database with the real schema and read back
// through SystemStorage's record reader, as the program reads its rows.
//
// Checks: a row whose text is valid UTF-8 always reads (text that does not
// parse is null or an empty list, never a failure) and one that is not is
// refused as invalid UTF-8; the lists read are what parse_json_str_list
// makes of the text; what was read, written back through the record's own
// parameters and read again, is the same record (for event_data after one
// such round, since a number too large for a double is written as null),
// and it writes as the page's JSON.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event/event_record.h"
#include "extension/extension_record.h"
#include "fields/json_write.h"
#include "fuzz_check.h"
#include "json_values.h"
#include "storage/system_storage.h"
#include "task/task_record.h"
#include "util/json.h"
#include "util/json_column.h"

namespace {

using namespace quorvel;

SystemStorage& storage() {
    // A database in memory with the real schema, kept for the whole run.
    static SystemStorage s = [] {
        auto opened = SystemStorage::for_conn_string(":memory:");
        FUZZ_CHECK(opened.has_value());
        // No rollback journal: copying every page it changes into one
        // was most of each input's time, and nothing here rolls back.
        FUZZ_CHECK(sqlite3_exec(opened->raw(), "pragma journal_mode=off", nullptr, nullptr,
                                nullptr) == SQLITE_OK);
        return std::move(*opened);
    }();
    return s;
}

// The harness's own statements, prepared once: preparing is most of what
// SQLite does per input, and only the program's reads and writes need it.
// They are finalized at exit before the database closes (made after it,
// they end before it), so that a replayed input ends with nothing leaked.
struct Prepared {
    std::map<std::string, sqlite3_stmt*, std::less<>> statements;
    ~Prepared() {
        for (auto& entry : statements) sqlite3_finalize(entry.second);
    }
};

void run(const std::string& sql, std::optional<std::string_view> text = std::nullopt) {
    (void)storage();
    static Prepared prepared;
    sqlite3_stmt*& stmt = prepared.statements[sql];
    if (stmt == nullptr) {
        FUZZ_CHECK(sqlite3_prepare_v3(storage().raw(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK);
    }
    if (text) {
        // Bound with its length, NUL bytes and all.
        FUZZ_CHECK(sqlite3_bind_text(stmt, 1, text->data(), static_cast<int>(text->size()),
                                     SQLITE_TRANSIENT) == SQLITE_OK);
    }
    FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_DONE);
    FUZZ_CHECK(sqlite3_reset(stmt) == SQLITE_OK);
}

template <class R>
TextResult<R> read_one(const std::string& table) {
    auto rows = storage().query_records<R>("select * from " + table, {});
    FUZZ_CHECK(rows.has_value() || rows.error().kind() == AppError::Kind::Storage);
    if (!rows) return fail_text(rows.error().display());
    FUZZ_CHECK(rows->size() == 1);
    return std::move(rows->front());
}

// Writes the record back through its own parameters, as the program
// stores its rows, and reads it again.
template <class R>
R round_trip(const std::string& table, const R& record) {
    run("delete from " + table);
    FUZZ_CHECK(storage().insert_record(table, record).has_value());
    auto again = read_one<R>(table);
    FUZZ_CHECK(again.has_value());
    return std::move(*again);
}

// The text stored raw in the column of the table's one row, as any earlier
// version of the program or another tool could have left it, and the row
// read back: always when the text is valid UTF-8, never when it is not.
template <class R>
std::optional<R> stored(const std::string& table, const std::string& insert,
                        std::string_view column, std::string_view text) {
    run(insert, text);
    auto read = read_one<R>(table);
    if (!util::is_valid_utf8(text)) {
        FUZZ_CHECK(!read.has_value());
        FUZZ_CHECK(read.error().find("invalid UTF-8 in column `" + std::string(column) + "`") !=
                   std::string::npos);
        return std::nullopt;
    }
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(to_json_text(*read).has_value());
    return std::move(*read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto task = stored<TaskRecord>(
            "task",
            "insert or replace into task (task_id, title, target_table, connections, sql_query) "
            "values ('t', 'Daily', 'daily', ?1, 'select 1')",
            "connections", text)) {
        FUZZ_CHECK(task->connections == util::parse_json_str_list(text));
        FUZZ_CHECK(round_trip("task", *task) == *task);
    }

    if (auto extension = stored<ExtensionRecord>(
            "extension",
            "insert or replace into extension (extension_id, revision, name, version, title, "
            "short, long, "
            "about_url, setup_func, file_name, features, icon_color, icon_base64) values ('e', "
            "1, 'csv', '1.0.0', 'CSV', 's', 'l', 'https://example.com', 'f', 'csv', ?1, '#fff', "
            "'')",
            "features", text)) {
        FUZZ_CHECK(extension->features == util::parse_json_str_list(text));
        FUZZ_CHECK(round_trip("extension", *extension) == *extension);
    }

    if (auto event =
            stored<EventRecord>("event",
                                "insert or replace into event (event_id, created_at, event_type, "
                                "event_data) values ('v', 1700000000000, 'task_run', ?1)",
                                "event_data", text)) {
        const auto parsed = util::parse_json(text);
        FUZZ_CHECK(event->event_data == (parsed ? *parsed : Json(nullptr)));
        const EventRecord once = round_trip("event", *event);
        if (fuzz::all_finite(event->event_data)) {
            FUZZ_CHECK(once == *event);
        } else {
            FUZZ_CHECK(round_trip("event", once) == once);
        }
    }
    return 0;
}
