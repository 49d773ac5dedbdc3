// SystemStorage: the only way into system.sqlite. One connection per
// operation of the application object, given back when the storage is
// dropped: kept idle for the next operation where nothing can tell it from
// a new one, else closed (kept_connections.h); no lock of its own. An
// operation is what one storage does between its open and its drop, so a
// caller that waits on something else (a query, the service) drops its
// storage first: a connection open across another program's copy or rename
// over the file writes into the old one and holds the WAL index the new one
// is read through. A path that is a symbolic link stands for the file it
// leads to. SQL is built from fixed pieces and the caller's table and column
// names; values are always bound parameters.
//
// Failure forms, as callers rely on them (an Unspecified error shows the
// empty text and keeps its reason for tests and diagnostics):
//   for_conn_string   Message(the open's error text); a failed schema batch:
//                     Unspecified
//   insert_record(s), update_record, delete_records, truncate_tables
//                     Unspecified when closed or a transaction cannot begin,
//                     else Message(the SQLite layer's text); all-or-nothing
//                     for the batches
//   query_records     NotConnected, else Storage(text)
//   find_records_with an empty list for every failure (query_records' edge)
//   find_records_page NotConnected, else Storage(text)
//   migrate, add_indexes
//                     NotConnected, else Storage(text)
//   replace           success when there is nothing to write (even closed),
//                     NotConnected, else Storage(text), all-or-nothing
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "error/app_error.h"
#include "storage/kept_connections.h"
#include "storage/row_mapping.h"
#include "storage/sqlite.h"

namespace quorvel {

// A record kept in a table of its own: it names the table and its key.
template <class R>
concept StoredRecord = Record<R> && requires {
    { R::kTable } -> std::convertible_to<std::string_view>;
    R::kKeys.begin();
};

// One row to store: its table, its key columns and its fields as parameters.
// Any stored record converts to it.
class StoredRow {
  public:
    template <StoredRecord R>
    StoredRow(R record)  // NOLINT(google-explicit-constructor): lists of rows read better
        : table_(R::kTable),
          keys_(R::kKeys.begin(), R::kKeys.end()),
          params_([r = std::move(record)](const std::vector<std::string>* only) {
              return to_named_params(r, only);
          }) {}

    const std::string& table() const { return table_; }
    const std::vector<std::string>& keys() const { return keys_; }
    // All fields, or those named in `only`, in field order.
    TextResult<sql::NamedParams> params(const std::vector<std::string>* only = nullptr) const {
        return params_(only);
    }

  private:
    std::string table_;
    std::vector<std::string> keys_;
    std::function<TextResult<sql::NamedParams>(const std::vector<std::string>*)> params_;
};

struct DeleteSpec {
    std::string table;
    std::string condition;  // with exactly one "?" parameter
    std::string value;
};

// A batch of upserts into one table, with tables to empty first and rows
// to delete first (both only when there is something to write).
struct StorageWrite {
    std::vector<StoredRow> records;
    std::vector<std::string> columns;
    std::vector<std::string> truncates;
    std::vector<DeleteSpec> deletes;

    StorageWrite add_records(std::vector<StoredRow> list) &&;
    StorageWrite add_delete(DeleteSpec deletion) &&;
    StorageWrite set_columns(std::vector<std::string> list) &&;
    StorageWrite add_truncate(std::string table) &&;
};

// One page of records with the total over all pages.
template <class T>
struct RecordsList {
    std::vector<T> items;
    std::uint64_t total = 0;

    static constexpr auto fields() {
        return std::tuple{field("items", &RecordsList::items), field("total", &RecordsList::total)};
    }
};

// Single-number reads: the first column of the row, whatever its name.
struct CountValue {
    std::uint64_t value = 0;
};
struct AverageValue {
    double value = 0;
};

namespace storage_detail {

template <class T>
struct Decoder {
    explicit Decoder(const std::vector<std::string>& names) : reader(names) {}
    TextResult<T> read(sqlite3_stmt* row) const { return reader.read(row); }
    RowReader<T> reader;
};
template <>
struct Decoder<CountValue> {
    explicit Decoder(const std::vector<std::string>&) {}
    TextResult<CountValue> read(sqlite3_stmt* row) const;
};
template <>
struct Decoder<AverageValue> {
    explicit Decoder(const std::vector<std::string>&) {}
    TextResult<AverageValue> read(sqlite3_stmt* row) const;
};

}  // namespace storage_detail

// What tells one state of the database from another, as one connection
// reads it: the connection, SQLite's data_version (which moves with every
// commit by any other connection, of any process) and the connection's own
// count of changed rows. Two equal marks mean nothing was committed between
// them. The connection is only given out again while its file is the one it
// was left on (kept_connections.h): a file replaced or changed in place
// gets a new connection, and so a mark of its own.
struct ReadMark {
    std::uint64_t connection = 0;
    std::int64_t data_version = 0;
    std::int64_t changes = 0;
    bool operator==(const ReadMark&) const = default;
};

class SystemStorage {
  public:
    // Opens (creating when absent) the database at path; a file that holds
    // no tables yet gets the schema. An empty path is a private temporary
    // database that vanishes with the storage.
    static AppResult<SystemStorage> for_conn_string(const std::string& path);

    ~SystemStorage();
    SystemStorage(SystemStorage&& o) noexcept;
    SystemStorage& operator=(SystemStorage&& o) noexcept;
    SystemStorage(const SystemStorage&) = delete;
    SystemStorage& operator=(const SystemStorage&) = delete;

    const std::string& path() const { return path_; }
    bool is_open() const { return static_cast<bool>(conn_); }
    sqlite3* raw() const { return conn_.raw(); }
    // Drops the connection; later operations answer their closed forms.
    void close() { conn_.close(); }

    template <Record R>
    AppResult<void> insert_record(const std::string& table, const R& record) {
        if (!conn_) return fail(closed_error());
        auto params = to_named_params(record);
        if (!params) return fail(AppError::message(params.error()));
        return noted(as_write(insert_params(table, *params)));
    }

    // Each row into the table given with it, all or nothing.
    AppResult<void> insert_records(const std::vector<std::pair<std::string, StoredRow>>& list);

    template <Record R>
    AppResult<void> update_record(const std::string& table, const R& record,
                                  const std::vector<std::string>& columns) {
        if (!conn_) return fail(closed_error());
        const std::string key = table + "_id";
        std::vector<std::string> wanted = columns;
        wanted.push_back(key);
        auto params = to_named_params(record, &wanted);
        if (!params) return fail(AppError::unspecified(params.error()));
        return noted(as_write(update_params(table, key, columns, *params)));
    }

    AppResult<void> delete_records(const std::vector<DeleteSpec>& list);
    AppResult<void> truncate_tables(const std::vector<std::string>& tables);

    // The rows of the query as T, or why they could not be read.
    template <class T>
    AppResult<std::vector<T>> query_records(const std::string& sql,
                                            const std::vector<std::string>& params) {
        return noted(read_records<T>(sql, params));
    }
    // The reads whose answer is a plain list: any failure is the empty list.
    template <class T>
    std::vector<T> find_records_with(const std::string& sql,
                                     const std::vector<std::string>& params) {
        return query_records<T>(sql, params).value_or(std::vector<T>{});
    }

    // The rows of one page, with the integer column `total` of the first.
    template <Record T>
    AppResult<RecordsList<T>> find_records_page(const std::string& sql,
                                                const std::vector<std::string>& params) {
        return noted(read_page<T>(sql, params));
    }

    // The database's state as this connection reads it now; nothing for a
    // temporary database, or when it cannot be read.
    std::optional<ReadMark> read_mark();
    // Whether any of this operation's statements failed so far.
    bool any_failed() const { return failed_; }

    AppResult<void> migrate(std::uint64_t version);
    // The reads' indexes where they are missing, in one transaction.
    AppResult<void> add_indexes();
    AppResult<void> replace(StorageWrite write);
    // Every batch in one transaction: all of them are written, or none.
    AppResult<void> replace(std::vector<StorageWrite> writes);

  private:
    template <class T>
    AppResult<std::vector<T>> read_records(const std::string& sql,
                                           const std::vector<std::string>& params) {
        if (!conn_) return fail(AppError::not_connected());
        auto stmt = conn_.prepare(sql);
        if (!stmt) return fail(AppError::storage(stmt.error()));
        if (stmt->raw() == nullptr) return fail(AppError::storage("no statement"));
        if (auto r = stmt->bind_texts(params); !r) return fail(AppError::storage(r.error()));
        storage_detail::Decoder<T> decoder(stmt->column_names());
        std::vector<T> out;
        for (;;) {
            auto more = stmt->step();
            if (!more) return fail(AppError::storage(more.error()));
            if (!*more) return out;
            auto item = decoder.read(stmt->raw());
            if (!item) return fail(AppError::storage(item.error()));
            out.push_back(std::move(*item));
        }
    }
    template <Record T>
    AppResult<RecordsList<T>> read_page(const std::string& sql,
                                        const std::vector<std::string>& params) {
        if (!conn_) return fail(AppError::not_connected());
        auto stmt = conn_.prepare(sql);
        if (!stmt) return fail(AppError::storage(stmt.error()));
        if (stmt->raw() == nullptr) return RecordsList<T>{};
        if (auto r = stmt->bind_texts(params); !r) return fail(AppError::storage(r.error()));
        const auto names = stmt->column_names();
        RowReader<T> reader(names);
        const int total_col = column_index(names, "total");
        RecordsList<T> page;
        for (bool first = true;; first = false) {
            auto more = stmt->step();
            if (!more) return fail(AppError::storage(more.error()));
            if (!*more) return page;
            auto item = reader.read(stmt->raw());
            if (!item) return fail(AppError::storage(item.error()));
            auto total = read_total(stmt->raw(), total_col);
            if (!total) return fail(AppError::storage(total.error()));
            if (first) page.total = *total;
            page.items.push_back(std::move(*item));
        }
    }

    SystemStorage(std::string path, KeptConnection lent);
    // The result, the storage marked as failed when it is a failure: its
    // connection is then not kept (kept_connections.h).
    template <class T>
    T noted(T result) {
        if (!result) failed_ = true;
        return result;
    }
    // Gives the connection back to be kept (kept_connections.h); a temporary
    // database's is closed.
    void give_back();

    static AppError closed_error() { return AppError::unspecified("the storage is closed"); }
    // A write's outcome: SQLite's text as a Message, or Unspecified with the
    // reason when no transaction could begin.
    static AppResult<void> as_write(const TextResult<void>& r) {
        if (r) return {};
        return fail(AppError::message(r.error()));
    }
    static AppResult<void> as_write(const std::optional<TextResult<void>>& done) {
        if (!done) return fail(AppError::unspecified("no transaction could begin"));
        return as_write(*done);
    }
    static int column_index(const std::vector<std::string>& names, std::string_view name);
    static TextResult<std::uint64_t> read_total(sqlite3_stmt* row, int column);
    TextResult<void> insert_params(const std::string& table, const sql::NamedParams& params);
    TextResult<void> update_params(const std::string& table, const std::string& key,
                                   const std::vector<std::string>& columns,
                                   const sql::NamedParams& params);
    // Runs body inside BEGIN DEFERRED ... COMMIT and rolls back on any
    // failure; nothing when the storage is closed or cannot begin.
    template <class F>
    std::optional<TextResult<void>> in_transaction(F&& body);
    TextResult<void> run_schema_batch();
    // One replace batch's statements, inside the caller's transaction.
    TextResult<void> write_batch(const StorageWrite& write);

    std::string path_;
    sql::Database conn_;
    std::uint64_t serial_ = 0;
    // The file as this operation found it, and the connection's count of
    // changed rows then (kept_connections.h).
    std::optional<FileStamp> file_;
    std::int64_t changes_ = 0;
    bool failed_ = false;
};

}  // namespace quorvel
