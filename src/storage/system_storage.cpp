#include "storage/system_storage.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "storage/schema.h"
#include "util/diagnostic.h"

namespace quorvel {

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

std::vector<std::string> param_names(const sql::NamedParams& params) {
    std::vector<std::string> names;
    names.reserve(params.size());
    for (const auto& p : params) names.push_back(p.name);
    return names;
}

// A file with no tables has never been given the schema (absent, zero-length,
// or left empty by an interrupted first start). A file SQLite cannot read is
// not ours to initialise; its own queries will report it.
bool holds_no_tables(sql::Database& db) {
    auto stmt = db.prepare("select count(*) from sqlite_master where type = 'table'");
    if (!stmt || stmt->raw() == nullptr) return false;
    auto row = stmt->step();
    return row && *row && sqlite3_column_int64(stmt->raw(), 0) == 0;
}

}  // namespace

// ---- RecordType and StorageWrite ----

std::string record_table(const RecordType& record) {
    struct Visitor {
        std::string operator()(const ConnectionRecord&) const { return "connection"; }
        std::string operator()(const CredentialRecord&) const { return "credential"; }
        std::string operator()(const ExtensionRecord&) const { return "extension"; }
        std::string operator()(const ExtensionFunctionRecord&) const {
            return "extension_function";
        }
        std::string operator()(const ExtensionParamRecord&) const { return "extension_param"; }
        std::string operator()(const SetupRecord&) const { return "setup"; }
        std::string operator()(const TaskRecord&) const { return "task"; }
    };
    return std::visit(Visitor{}, record);
}

std::vector<std::string> record_keys(const RecordType& record) {
    struct Visitor {
        using Keys = std::vector<std::string>;
        Keys operator()(const ConnectionRecord&) const { return {"connection_id"}; }
        Keys operator()(const CredentialRecord&) const { return {"credential_id"}; }
        Keys operator()(const ExtensionRecord&) const { return {"extension_id", "revision"}; }
        Keys operator()(const ExtensionFunctionRecord&) const { return {"extension_id", "name"}; }
        Keys operator()(const ExtensionParamRecord&) const { return {"extension_id", "name"}; }
        Keys operator()(const SetupRecord&) const { return {"setup_id"}; }
        Keys operator()(const TaskRecord&) const { return {"task_id"}; }
    };
    return std::visit(Visitor{}, record);
}

TextResult<sql::NamedParams> record_params(const RecordType& record,
                                           const std::vector<std::string>* only) {
    return std::visit([&](const auto& r) { return to_named_params(r, only); }, record);
}

StorageWrite StorageWrite::add_records(std::vector<RecordType> list) && {
    for (auto& r : list) {
        std::string table = record_table(r);
        std::vector<std::string> keys = record_keys(r);
        records.push_back({std::move(table), std::move(keys), std::move(r)});
    }
    return std::move(*this);
}

StorageWrite StorageWrite::set_columns(std::vector<std::string> list) && {
    columns = std::move(list);
    return std::move(*this);
}

StorageWrite StorageWrite::add_delete(DeleteSpec deletion) && {
    deletes.push_back(std::move(deletion));
    return std::move(*this);
}

StorageWrite StorageWrite::add_truncate(std::string table) && {
    truncates.push_back(std::move(table));
    return std::move(*this);
}

// ---- single-number readers ----

namespace storage_detail {

TextResult<CountValue> Decoder<CountValue>::read(sqlite3_stmt* row) const {
    if (sqlite3_column_count(row) < 1) return fail_text("no column");
    const int type = sqlite3_column_type(row, 0);
    if (type != SQLITE_INTEGER) {
        return fail_text(std::string("invalid type: ") + util::storage_class_name(type) +
                         ", expected u64");
    }
    const std::int64_t v = sqlite3_column_int64(row, 0);
    if (v < 0) return fail_text("invalid value: " + std::to_string(v) + ", expected u64");
    return CountValue{static_cast<std::uint64_t>(v)};
}

TextResult<AverageValue> Decoder<AverageValue>::read(sqlite3_stmt* row) const {
    if (sqlite3_column_count(row) < 1) return fail_text("no column");
    switch (sqlite3_column_type(row, 0)) {
        case SQLITE_INTEGER:
            return AverageValue{static_cast<double>(sqlite3_column_int64(row, 0))};
        case SQLITE_FLOAT:
            return AverageValue{sqlite3_column_double(row, 0)};
        case SQLITE_NULL:
            return AverageValue{std::numeric_limits<double>::quiet_NaN()};
        default:
            return fail_text("invalid type, expected f64");
    }
}

}  // namespace storage_detail

// ---- opening ----

TextResult<SystemStorage> SystemStorage::for_conn_string(const std::string& path) {
    bool existed = false;
    if (!path.empty()) {
        std::error_code ec;
        existed = std::filesystem::exists(path, ec);
        if (ec) return fail_text(ec.message());
    }
    constexpr int kFlags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    auto db = sql::Database::open(path, kFlags);
    if (!db) return fail_text(db.error());
    sqlite3_extended_result_codes(db->raw(), 1);
    sqlite3_busy_timeout(db->raw(), 5000);

    SystemStorage storage(path, std::move(*db));
    if (existed && !holds_no_tables(storage.conn_)) return storage;
    if (auto r = storage.run_schema_batch(); !r) return fail_text("");
    return storage;
}

TextResult<void> SystemStorage::run_schema_batch() {
    auto r = in_transaction([&] { return conn_.exec_batch(schema::kCreateBatch); });
    if (!r) return fail_text("");
    if (!*r) return *r;
    return conn_.exec(schema::kJournalMode);
}

// ---- transactions ----

template <class F>
std::optional<TextResult<void>> SystemStorage::in_transaction(F&& body) {
    if (!conn_ || !conn_.exec("BEGIN DEFERRED")) return std::nullopt;
    TextResult<void> result = body();
    if (result) result = conn_.exec("COMMIT");
    if (!result) {
        // A failed COMMIT can leave the transaction open: end it here.
        if (!sqlite3_get_autocommit(conn_.raw())) (void)conn_.exec("ROLLBACK");
    }
    return result;
}

// ---- writes ----

TextResult<void> SystemStorage::insert_params(const std::string& table,
                                              const sql::NamedParams& params) {
    const std::string text =
        "insert into " + table + " values (" + join(param_names(params), ",") + ")";
    auto stmt = conn_.prepare(text);
    if (!stmt) return fail_text(stmt.error());
    if (auto r = stmt->bind_named(params); !r) return r;
    return stmt->run();
}

TextResult<void> SystemStorage::update_params(const std::string& table, const std::string& key,
                                              const std::vector<std::string>& columns,
                                              const sql::NamedParams& params) {
    std::vector<std::string> sets;
    sets.reserve(columns.size());
    for (const auto& c : columns) sets.push_back(c + "=:" + c);
    const std::string text =
        "update " + table + " set " + join(sets, ",") + " where " + key + "=:" + key;
    auto stmt = conn_.prepare(text);
    if (!stmt) return fail_text(stmt.error());
    if (auto r = stmt->bind_named(params); !r) return r;
    return stmt->run();
}

TextResult<void> SystemStorage::insert_records(
    const std::vector<std::pair<std::string, RecordType>>& list) {
    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& [table, record] : list) {
            auto params = record_params(record);
            if (!params) return fail_text(params.error());
            if (auto r = insert_params(table, *params); !r) return r;
        }
        return {};
    });
    return done ? *done : fail_text("");
}

TextResult<void> SystemStorage::delete_records(const std::vector<DeleteSpec>& list) {
    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& d : list) {
            auto stmt = conn_.prepare("delete from " + d.table + " where " + d.condition);
            if (!stmt) return fail_text(stmt.error());
            if (stmt->raw() == nullptr || stmt->param_count() != 1) {
                return fail_text(sql::param_count_text(1, stmt->raw() ? stmt->param_count() : 0));
            }
            if (auto r = stmt->bind(1, d.value); !r) return r;
            if (auto r = stmt->run(); !r) return r;
        }
        return {};
    });
    return done ? *done : fail_text("");
}

TextResult<void> SystemStorage::truncate_tables(const std::vector<std::string>& tables) {
    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& t : tables) {
            auto stmt = conn_.prepare("delete from " + t);
            if (!stmt) return fail_text(stmt.error());
            if (stmt->raw() == nullptr) continue;
            if (stmt->param_count() != 0) {
                return fail_text(sql::param_count_text(0, stmt->param_count()));
            }
            if (auto r = stmt->run(); !r) return r;
        }
        return {};
    });
    return done ? *done : fail_text("");
}

// ---- reads ----

AppResult<RecordsList<EventRecord>> SystemStorage::find_records_page(
    const std::string& sql, const std::vector<std::string>& params) {
    if (!conn_) return fail(AppError::not_connected());
    auto stmt = conn_.prepare(sql);
    if (!stmt) return fail(AppError::storage(stmt.error()));
    if (stmt->raw() == nullptr) return RecordsList<EventRecord>{};
    if (auto r = stmt->bind_texts(params); !r) return fail(AppError::storage(r.error()));

    const auto names = stmt->column_names();
    RowReader<EventRecord> reader(names);
    int total_col = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "total") total_col = static_cast<int>(i);
    }
    RecordsList<EventRecord> page;
    for (bool first = true;; first = false) {
        auto more = stmt->step();
        if (!more) return fail(AppError::storage(more.error()));
        if (!*more) return page;
        auto item = reader.read(stmt->raw());
        if (!item) return fail(AppError::storage(item.error()));
        if (total_col < 0) return fail(AppError::storage("missing field `total`"));
        const int type = sqlite3_column_type(stmt->raw(), total_col);
        const std::int64_t total = sqlite3_column_int64(stmt->raw(), total_col);
        if (type != SQLITE_INTEGER || total < 0) {
            return fail(AppError::storage("column `total`: invalid type, expected u64"));
        }
        if (first) page.total = static_cast<std::uint64_t>(total);
        page.items.push_back(std::move(*item));
    }
}

// ---- migrations and batch upserts ----

AppResult<void> SystemStorage::migrate(std::uint64_t version) {
    if (!conn_) return fail(AppError::not_connected());
    const std::string_view batch = schema::migration_batch(version);
    if (batch.empty()) return fail(AppError::message("Invalid migration version"));
    auto done = in_transaction([&] { return conn_.exec_batch(batch); });
    if (!done) return fail(AppError::not_connected());
    if (!*done) return fail(AppError::storage(done->error()));
    return {};
}

AppResult<void> SystemStorage::replace(StorageWrite write) {
    if (write.records.empty()) return {};
    if (!conn_) return fail(AppError::not_connected());

    const auto& first = write.records.front();
    std::vector<std::string> updates;
    for (const auto& c : write.columns) {
        bool is_key = false;
        for (const auto& k : first.keys) is_key = is_key || k == c;
        if (!is_key) updates.push_back(c + "=excluded." + c);
    }
    const std::string head = "\n                insert into " + first.table + " (" +
                             join(write.columns, ",") + ") values (";
    const std::string tail = ")\n                on conflict(" + join(first.keys, ",") +
                             ") do update set " + join(updates, ",");

    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& table : write.truncates) {
            if (auto r = conn_.exec("delete from " + table); !r) {
                util::diagnostic("Failed to empty table " + table +
                                 " before writing: " + r.error());
                return r;
            }
        }
        for (const auto& d : write.deletes) {
            auto stmt = conn_.prepare("delete from " + d.table + " where " + d.condition);
            if (!stmt) return fail_text(stmt.error());
            if (auto r = stmt->bind_texts({d.value}); !r) return r;
            if (auto r = stmt->run(); !r) return r;
        }
        for (const auto& entry : write.records) {
            auto params = record_params(entry.record, &write.columns);
            if (!params) continue;
            auto stmt = conn_.prepare(head + join(param_names(*params), ",") + tail);
            if (!stmt) return fail_text(stmt.error());
            if (auto r = stmt->bind_named(*params); !r) return r;
            if (auto r = stmt->run(); !r) return r;
        }
        return {};
    });
    if (!done) return fail(AppError::not_connected());
    if (!*done) return fail(AppError::storage(done->error()));
    return {};
}

}  // namespace quorvel
