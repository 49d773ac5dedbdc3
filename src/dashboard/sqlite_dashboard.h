// SqliteDashboard: a SQL workspace, one SQLite connection on which the user's
// SQL runs, on a private in-memory database or on a database file. Libraries
// of extensions are loaded into it, other files attached to it, statements run
// into a typed QueryResult, and a query's rows appended to a target table that
// is created on demand with a unique index on its leading key columns.
//
// A workspace exists only open; close() ends it for good (reopening means a
// new workspace on the same path). On a closed workspace:
//   enable_extension, query, call_setup  Storage "Not connected to database"
//   append_to_table, create_table_from_query   Unspecified (empty text)
//   get_tables                            nothing
//   attach_db                             the empty failure text
//
// Names written into generated SQL (schema, table, index, column, function)
// are quoted identifiers; paths and names used as values are bound. The
// user's query text runs as written, one statement at a time.
//
// Extension loading is switched on for the C interface only, around each
// load, and off again: SQL can never call load_extension().
//
// One thread at a time; the connection has no mutex of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/query_result.h"
#include "dashboard/schema_records.h"
#include "error/app_error.h"
#include "storage/sqlite.h"

namespace quorvel {

// What an append leaves behind it.
struct AppendedTable {
    std::uint64_t total_rows = 0;  // the rows the target table holds
};

class SqliteDashboard {
  public:
    // An empty path opens a private in-memory database; any other path opens
    // (or creates) that file, switched to the write-ahead log. Nothing when
    // the database cannot be opened. A file it creates has 16 KB pages.
    static AppResult<SqliteDashboard> for_conn_string(const std::string& path);

    SqliteDashboard(SqliteDashboard&&) noexcept = default;
    SqliteDashboard& operator=(SqliteDashboard&&) noexcept = default;

    const std::string& path() const { return path_; }
    bool is_open() const { return static_cast<bool>(conn_); }

    // Loads the library with the entry point SQLite derives from its file
    // name. Failures: ExtensionFileNotFound when the file does not exist,
    // else ExtensionFile with SQLite's message; both name the file by the
    // last component of the path.
    AppResult<void> enable_extension(const std::filesystem::path& library);

    // Runs one statement (trailing white space, comments and semicolons
    // allowed) and reads all its rows. A statement with placeholders answers
    // Message naming them (parameters_refusal); further statements
    // "Multiple statements provided"; other failures Storage with the SQL
    // layer's text.
    AppResult<QueryResult> query(std::string_view sql);

    // Calls an extension's setup function with one text argument, which is
    // bound, never written into the statement: it carries credentials. An
    // empty name calls nothing. Failures answer Storage with SQLite's message
    // alone, never the statement.
    AppResult<void> call_setup(std::string_view function, std::string_view argument);

    // Adds the query's rows to schema.table, replacing rows that collide on
    // its unique index; creates the table when it is missing and recreates it
    // when the query's column count no longer fits. Answers how many rows the
    // table holds after it, counted, not read: its cost follows what it adds,
    // not the table's size.
    // Outside a transaction it is one transaction that holds the write lock
    // throughout, so two appends that both find the table missing make it
    // once, the second adding its rows to it; a writer kept waiting waits on
    // while other writers come and go (begin_write). The commit is its last
    // step: an append that fails has added nothing.
    AppResult<AppendedTable> append_to_table(std::string_view schema, std::string_view table,
                                             std::string_view query);

    // Makes schema.table from the query (dropping the old one first when
    // recreate is set) with the unique index table + "_uk" on its key
    // columns. All of it or nothing: on any failure the schema is as before.
    AppResult<void> create_table_from_query(std::string_view schema, std::string_view table,
                                            std::string_view query, bool recreate);

    // The tables of the main database with their columns, by name.
    std::optional<std::vector<DatabaseTable>> get_tables();

    // Attaches the file under the schema name until the connection closes;
    // a file the attach creates has 16 KB pages.
    TextResult<void> attach_db(std::string_view name, const std::string& path);

    // Closes the connection; a second call does nothing.
    void close();

  private:
    SqliteDashboard(std::string path, sql::Database conn)
        : path_(std::move(path)), conn_(std::move(conn)) {}

    // The append's statements and the table's count after them, inside the
    // caller's transaction.
    AppResult<AppendedTable> appended_count(std::string_view schema, std::string_view table,
                                            std::string_view query);
    // The append's statements, inside the caller's transaction.
    AppResult<void> append_rows(std::string_view schema, std::string_view table,
                                std::string_view query);
    // Begins a transaction holding the write lock of every database of the
    // connection. Busy past the busy time-out, it tries again as long as the
    // schema's database shows progress or another workspace of this process
    // holds its write lock, and fails with SQLite's busy text otherwise.
    TextResult<void> begin_write(std::string_view schema);
    // How many workspaces of this process hold a write lock begun by
    // begin_write.
    static std::atomic<int>& writers_holding();

    std::string path_;
    sql::Database conn_;  // empty once closed
};

}  // namespace quorvel
