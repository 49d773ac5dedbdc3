/*
 * Carries out one operation's reads and writes on a SQLite database, from getting a connection to
 * handing it back. for_conn_string takes a kept connection for the path if there is one, and
 * otherwise opens the file and creates the schema where there are no tables. Batch writes pass a
 * body to in_transaction, which commits only when the body succeeded; the bodies build SQL from
 * table and column names and bind the values. A failed transaction sets failed_, which travels
 * with the connection when give_back returns it on destruction or reassignment.
 */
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

// The names keep their leading ":" and their order, so joined with commas they are the placeholder
// list of an insert, such as ":id,:name".
std::vector<std::string> param_names(const sql::NamedParams& params) {
    std::vector<std::string> names;
    names.reserve(params.size());
    for (const auto& p : params) names.push_back(p.name);
    return names;
}

// The last connection to close a WAL database deletes its -wal and -shm
// files, which the next open creates again: two files made and removed
// whenever no connection is left. They are kept instead, the WAL cut to no
// bytes by the checkpoint that ends each operation leaving frames
// (kept_connections.h), so that no frame of it can outlive a database file
// that is replaced or removed. (The -shm index is rebuilt by the first
// connection to open it.)
void keep_wal_files(sql::Database& db) {
    // Both settings belong to the connection and not to the file, so each fresh open has to make
    // them again.
    int persist = 1;
    sqlite3_file_control(db.raw(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    (void)db.exec("pragma journal_size_limit = 0");
}

// A file with the setup table has been given the schema. Asked of the schema
// SQLite reads on a connection's first use anyway, with no statement of its
// own: this is the answer on every open but a database's first.
bool holds_setup_table(sql::Database& db) {
    // With no column named, the call only checks that the table exists. Anything but SQLITE_OK, an
    // unreadable file included, answers false, and the caller goes on to holds_no_tables.
    return sqlite3_table_column_metadata(db.raw(), "main", "setup", nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A file with no tables has never been given the schema (absent, zero-length,
// or left empty by an interrupted first start). A file SQLite cannot read is
// not ours to initialise; its own queries will report it.
bool holds_no_tables(sql::Database& db) {
    // A failed query gives an empty optional, which does not equal 0, so an unreadable file
    // answers false and is not taken for an empty one.
    return db.first_integer("select count(*) from sqlite_master where type = 'table'") == 0;
}

}  // namespace

// ---- StorageWrite ----

StorageWrite StorageWrite::add_records(std::vector<StoredRow> list) && {
    // The builder methods consume the object they are called on and return it, so calls are
    // chained on a temporary or on a moved value.
    for (auto& r : list) records.push_back(std::move(r));
    return std::move(*this);
}

// Replaces the whole list, where the add_ methods append to theirs.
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

// Reads strictly, without SQLite's conversions: a NULL, a text or a REAL such as 3.0 is an error
// and not a count.
TextResult<CountValue> Decoder<CountValue>::read(sqlite3_stmt* row) const {
    if (sqlite3_column_count(row) < 1) return fail_text("no column");
    const int type = sqlite3_column_type(row, 0);
    if (type != SQLITE_INTEGER) {
        return fail_text(std::string("invalid type: ") + util::storage_class_name(type) +
                         ", expected u64");
    }
    const std::int64_t v = sqlite3_column_int64(row, 0);
    // The cast below would turn -1 into 18446744073709551615, so negative numbers are refused
    // first.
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
        // SQL's avg over no rows answers one row holding NULL. That becomes NaN, so that "no
        // average" is neither an error nor a plain 0.
        case SQLITE_NULL:
            return AverageValue{std::numeric_limits<double>::quiet_NaN()};
        default:
            return fail_text("invalid type, expected f64");
    }
}

}  // namespace storage_detail

// ---- opening ----

AppResult<SystemStorage> SystemStorage::for_conn_string(const std::string& named) {
    // SQLite opens the file a link leads to and keeps the WAL beside it:
    // the look at the WAL and the watch of the file go there too.
    const std::string path = named.empty() ? named : resolve_links(named);
    std::optional<FileStamp> found;
    if (!path.empty()) {
        // A kept connection returns here and skips the options and the schema check below, so
        // whatever a connection needs for its whole life must be done before it is first handed
        // out.
        if (auto kept = take_kept_connection(path)) return SystemStorage(path, std::move(*kept));
        found = stamp_of(path);
    }
    bool existed = false;
    if (!path.empty()) {
        std::error_code ec;
        // This has to be asked before the open, which creates a missing file. A file that is not
        // there is no error: ec is set only when the question itself could not be answered.
        existed = std::filesystem::exists(path, ec);
        if (ec) return fail(AppError::message(ec.message()));
    }
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use one
    // connection at the same time. SQLITE_OPEN_URI makes SQLite read a path that begins with
    // "file:" as a URI.
    constexpr int kFlags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    auto db = sql::Database::open(path, kFlags);
    if (!db) return fail(AppError::message(db.error()));
    sqlite3_extended_result_codes(db->raw(), 1);
    // In milliseconds: a statement that meets another connection's lock retries for up to 5
    // seconds before it fails as busy.
    sqlite3_busy_timeout(db->raw(), 5000);
    keep_wal_files(*db);

    SystemStorage storage(path, lend(std::move(*db), found));
    // A new file or an empty path goes straight to the schema batch. An existing file with the
    // setup table is settled by the first test. Without that table, a count of 0 leads to the
    // batch, while a count of 3 or a failed count leaves the file as it is.
    const bool has_schema =
        existed && (holds_setup_table(storage.conn_) || !holds_no_tables(storage.conn_));
    if (!has_schema) {
        if (auto r = storage.run_schema_batch(); !r) {
            // Closing first leaves give_back nothing to keep when the storage is destroyed, so a
            // connection whose setup failed is not given out again.
            storage.close();
            return fail(AppError::unspecified("the schema could not be created: " + r.error()));
        }
    }
    return storage;
}

SystemStorage::~SystemStorage() {
    give_back();
}

SystemStorage::SystemStorage(std::string path, KeptConnection lent)
    : path_(std::move(path)),
      conn_(std::move(lent.db)),
      serial_(lent.serial),
      file_(lent.file),
      changes_(lent.changes),
      failed_(lent.failed) {}

// The source is left without a connection, so its destructor gives nothing back and the connection
// is returned only once.
SystemStorage::SystemStorage(SystemStorage&& o) noexcept
    : path_(std::move(o.path_)),
      conn_(std::move(o.conn_)),
      serial_(std::exchange(o.serial_, 0)),
      file_(std::exchange(o.file_, std::nullopt)),
      changes_(o.changes_),
      failed_(std::exchange(o.failed_, false)) {}

SystemStorage& SystemStorage::operator=(SystemStorage&& o) noexcept {
    if (this != &o) {
        // The present connection is kept under the present path, so it has to go back before path_
        // is overwritten.
        give_back();
        path_ = std::move(o.path_);
        conn_ = std::move(o.conn_);
        serial_ = std::exchange(o.serial_, 0);
        file_ = std::exchange(o.file_, std::nullopt);
        changes_ = o.changes_;
        failed_ = std::exchange(o.failed_, false);
    }
    return *this;
}

// Moving conn_ out leaves it null, so a second call keeps nothing. With an empty path conn_ stays
// where it is, and the destructor or the assignment that called this closes it.
void SystemStorage::give_back() {
    if (conn_ && !path_.empty()) {
        keep_connection(path_, KeptConnection{std::move(conn_), serial_, file_, changes_, failed_});
    }
    serial_ = 0;
    file_.reset();
    failed_ = false;
}

TextResult<void> SystemStorage::run_schema_batch() {
    // Tables and indexes share one transaction: if either batch fails, the file is left without
    // tables and the next open tries again.
    auto r = in_transaction([&] {
        auto made = conn_.exec_batch(schema::kCreateBatch);
        return made ? conn_.exec_batch(schema::kIndexBatch) : made;
    });
    // An empty optional means that the body never ran; a failure inside it carries the text of the
    // statement or the commit that failed.
    if (!r) return fail_text("no transaction could begin");
    if (!*r) return *r;
    // SQLite cannot switch to or from WAL inside a transaction, so this waits until the commit is
    // done.
    return conn_.exec(schema::kJournalMode);
}

// ---- transactions ----

template <class F>
std::optional<TextResult<void>> SystemStorage::in_transaction(F&& body) {
    // DEFERRED takes no lock yet: the first read or write in the body does, and a lock conflict
    // shows up there. BEGIN fails inside an open transaction, so a body must not call
    // in_transaction again.
    if (!conn_ || !conn_.exec("BEGIN DEFERRED")) {
        failed_ = true;
        return std::nullopt;
    }
    TextResult<void> result = body();
    // COMMIT runs only after a body that succeeded, and its own failure replaces the result, so
    // success means that the changes were committed.
    if (result) result = conn_.exec("COMMIT");
    // Autocommit is back on when SQLite has already rolled back by itself, as it can on a full
    // disk; ROLLBACK would then only fail. The result already holds its text, so the rollback does
    // not change what the caller is told.
    if (!result) {
        failed_ = true;
        // A failed COMMIT can leave the transaction open: end it here.
        if (!sqlite3_get_autocommit(conn_.raw())) (void)conn_.exec("ROLLBACK");
    }
    return result;
}

// ---- writes ----

TextResult<void> SystemStorage::insert_params(const std::string& table,
                                              const sql::NamedParams& params) {
    // For table t with the parameters :id and :name this gives "insert into t values (:id,:name)".
    // No columns are named, so the parameters must match the table's columns in number and order.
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
    // With the columns a and b and the key t_id the text becomes "update t set a=:a,b=:b where
    // t_id=:t_id". The parameters must be exactly those three, which is why update_record adds the
    // key to the fields it asks for. When no row has the key, the update succeeds and changes
    // nothing.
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

AppResult<void> SystemStorage::insert_records(
    const std::vector<std::pair<std::string, StoredRow>>& list) {
    // Records are turned into parameters inside the transaction, so one that cannot be converted
    // also undoes the rows inserted before it. Each row gets its own statement because its table
    // may differ from the last one's.
    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& [table, record] : list) {
            auto params = record.params();
            if (!params) return fail_text(params.error());
            if (auto r = insert_params(table, *params); !r) return r;
        }
        return {};
    });
    return as_write(done);
}

AppResult<void> SystemStorage::delete_records(const std::vector<DeleteSpec>& list) {
    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& d : list) {
            auto stmt = conn_.prepare("delete from " + d.table + " where " + d.condition);
            if (!stmt) return fail_text(stmt.error());
            // The count is checked before binding because a second parameter would run as NULL. A
            // condition such as "a=? and b=?" fails with "Got 1, needed 2", and the deletions
            // already made are rolled back.
            if (stmt->raw() == nullptr || stmt->param_count() != 1) {
                return fail_text(sql::param_count_text(1, stmt->raw() ? stmt->param_count() : 0));
            }
            if (auto r = stmt->bind(1, d.value); !r) return r;
            if (auto r = stmt->run(); !r) return r;
        }
        return {};
    });
    return as_write(done);
}

AppResult<void> SystemStorage::truncate_tables(const std::vector<std::string>& tables) {
    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& t : tables) {
            auto stmt = conn_.prepare("delete from " + t);
            if (!stmt) return fail_text(stmt.error());
            if (stmt->raw() == nullptr) continue;
            // The table name goes into the SQL as text, so a parameter marker inside it would be
            // compiled; it is refused here and not run as NULL.
            if (stmt->param_count() != 0) {
                return fail_text(sql::param_count_text(0, stmt->param_count()));
            }
            if (auto r = stmt->run(); !r) return r;
        }
        return {};
    });
    return as_write(done);
}

// ---- reads ----

std::optional<ReadMark> SystemStorage::read_mark() {
    // A serial of 0 stands for no connection, as in a storage that was moved from or has given its
    // connection back.
    if (!conn_ || path_.empty() || serial_ == 0) return std::nullopt;
    const auto data_version = conn_.first_integer("pragma data_version");
    if (!data_version) return std::nullopt;
    // data_version does not move for the connection's own commits, so its change count has to tell
    // those apart: after inserting 3 rows it goes from 10 to 13 while data_version stays the same.
    return ReadMark{serial_, *data_version, sqlite3_total_changes64(conn_.raw())};
}

// The match is exact, case included, and the first of several equal names wins. The -1 for a
// missing name is turned into an error by read_total.
int SystemStorage::column_index(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

// read_page calls this for each row but keeps only the first row's number. A page without rows
// never gets here, so it answers a total of 0 even if the query has no such column.
TextResult<std::uint64_t> SystemStorage::read_total(sqlite3_stmt* row, int column) {
    if (column < 0) return fail_text("missing field `total`");
    // The type is read before the value, because SQLite no longer defines the type of a column
    // once a read has converted it.
    const int type = sqlite3_column_type(row, column);
    const std::int64_t total = sqlite3_column_int64(row, column);
    if (type != SQLITE_INTEGER || total < 0) {
        return fail_text("column `total`: invalid type, expected u64");
    }
    return static_cast<std::uint64_t>(total);
}

// ---- migrations and batch upserts ----

AppResult<void> SystemStorage::migrate(std::uint64_t version) {
    // The connection is checked before the version, so a closed storage answers NotConnected even
    // for a version that has no batch.
    if (!conn_) return fail(AppError::not_connected());
    const std::string_view batch = schema::migration_batch(version);
    if (batch.empty()) return fail(AppError::message("Invalid migration version"));
    auto done = in_transaction([&] { return conn_.exec_batch(batch); });
    // A transaction that could not begin is reported like a closed storage; only a failure inside
    // it carries SQLite's text.
    if (!done) return fail(AppError::not_connected());
    if (!*done) return fail(AppError::storage(done->error()));
    return {};
}

AppResult<void> SystemStorage::add_indexes() {
    if (!conn_) return fail(AppError::not_connected());
    auto done = in_transaction([&] { return conn_.exec_batch(schema::kIndexBatch); });
    if (!done) return fail(AppError::not_connected());
    if (!*done) return fail(AppError::storage(done->error()));
    return {};
}

AppResult<void> SystemStorage::replace(StorageWrite write) {
    // The write is moved into the vector because an initializer list would copy it with all its
    // records.
    std::vector<StorageWrite> writes;
    writes.push_back(std::move(write));
    return replace(std::move(writes));
}

AppResult<void> SystemStorage::replace(std::vector<StorageWrite> writes) {
    // A write without records is dropped whole, with its truncates and deletes, so an empty batch
    // cannot empty a table. This comes before the connection check so that having nothing to write
    // succeeds on a closed storage, and write_batch relies on it when it takes the first record.
    std::erase_if(writes, [](const StorageWrite& w) { return w.records.empty(); });
    if (writes.empty()) return {};
    if (!conn_) return fail(AppError::not_connected());
    auto done = in_transaction([&]() -> TextResult<void> {
        for (const auto& write : writes) {
            if (auto r = write_batch(write); !r) return r;
        }
        return {};
    });
    if (!done) return fail(AppError::not_connected());
    if (!*done) return fail(AppError::storage(done->error()));
    return {};
}

TextResult<void> SystemStorage::write_batch(const StorageWrite& write) {
    // The first record's table and keys serve for the whole batch, so all its records must belong
    // to one table.
    const auto& first = write.records.front();
    std::vector<std::string> updates;
    for (const auto& c : write.columns) {
        bool is_key = false;
        for (const auto& k : first.keys()) is_key = is_key || k == c;
        // "excluded" is SQLite's name for the row that met the conflict. With the columns id, name
        // and age and the key id, the update part is "name=excluded.name,age=excluded.age": the
        // stored row keeps its key and takes over the other values.
        if (!is_key) updates.push_back(c + "=excluded." + c);
    }
    const std::string head = "\n                insert into " + first.table() + " (" +
                             join(write.columns, ",") + ") values (";
    const std::string tail = ")\n                on conflict(" + join(first.keys(), ",") +
                             ") do update set " + join(updates, ",");

    // Emptying and deleting come before the inserts, or they would remove the new rows. The
    // caller's transaction covers all three, so a later failure brings the old rows back.
    for (const auto& table : write.truncates) {
        if (auto r = conn_.exec("delete from " + table); !r) {
            util::diagnostic("Failed to empty table " + table + " before writing: " + r.error());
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
        // The parameters come in the record's field order while the insert names its columns in
        // the order of write.columns, so that list must follow the field order for each value to
        // land in its own column.
        auto params = entry.params(&write.columns);
        if (!params) continue;
        auto stmt = conn_.prepare(head + join(param_names(*params), ",") + tail);
        if (!stmt) return fail_text(stmt.error());
        if (auto r = stmt->bind_named(*params); !r) return r;
        if (auto r = stmt->run(); !r) return r;
    }
    return {};
}

}  // namespace quorvel
