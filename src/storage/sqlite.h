// The thin SQLite layer every database of the program goes through: owning
// handles for a connection and a statement, binding, stepping, and the error
// texts the rest of the program answers:
//   - SQLite's own message;
//   - for a statement that does not compile: message " in " sql " at offset " n;
//   - "Wrong number of parameters passed to query. Got X, needed Y";
//   - "Error code N: description" when SQLite has no message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "error/app_error.h"

namespace quorvel::sql {

// A value to bind: NULL, INTEGER, REAL or TEXT.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

struct NamedParam {
    std::string name;  // ":" followed by the field name
    Value value;
    bool operator==(const NamedParam&) const = default;
};
using NamedParams = std::vector<NamedParam>;

std::string error_text(sqlite3* db, int rc);
std::string param_count_text(std::size_t got, int needed);

class Statement;

// An open connection; closing happens on destruction.
class Database {
  public:
    Database() = default;
    explicit Database(sqlite3* raw) : raw_(raw) {}
    Database(Database&& o) noexcept : raw_(std::exchange(o.raw_, nullptr)) {}
    Database& operator=(Database&& o) noexcept;
    ~Database() { close(); }

    // sqlite3_open_v2 with the flags; a failed open answers its error text.
    static TextResult<Database> open(const std::string& path, int flags);

    sqlite3* raw() const { return raw_; }
    explicit operator bool() const { return raw_ != nullptr; }
    void close();

    TextResult<Statement> prepare(std::string_view sql);

    // Runs every statement of the text in turn, stepping each to its end and
    // dropping the rows; stops at the first failure.
    TextResult<void> exec_batch(std::string_view sql);

    // Runs one statement without parameters to its end.
    TextResult<void> exec(std::string_view sql);

    // The first column of the first row of one statement without
    // parameters, as an integer; nothing when it fails or has no row.
    std::optional<std::int64_t> first_integer(std::string_view sql);

    // The statement's failure as text, for SQL that did not compile.
    std::string compile_error(int rc, std::string_view sql) const;

  private:
    sqlite3* raw_ = nullptr;
};

// A prepared statement; finalized on destruction.
class Statement {
  public:
    Statement() = default;
    Statement(sqlite3_stmt* raw, sqlite3* db) : raw_(raw), db_(db) {}
    Statement(Statement&& o) noexcept
        : raw_(std::exchange(o.raw_, nullptr)), db_(std::exchange(o.db_, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept;
    ~Statement();

    sqlite3_stmt* raw() const { return raw_; }
    int param_count() const { return sqlite3_bind_parameter_count(raw_); }

    // Binds texts at positions 1, 2, ...; the count must match exactly.
    TextResult<void> bind_texts(const std::vector<std::string>& params);
    // Binds each parameter by its name; the count must match exactly.
    TextResult<void> bind_named(const NamedParams& params);
    TextResult<void> bind(int index, const Value& value);

    // True for a row, false when done.
    TextResult<bool> step();
    // Steps to the end, dropping rows.
    TextResult<void> run();

    std::vector<std::string> column_names() const;

  private:
    sqlite3_stmt* raw_ = nullptr;
    sqlite3* db_ = nullptr;
};

// Walks a text statement by statement. SQLite reads a text only up to its
// first NUL, so the walk ends there too: nothing after a NUL is run, and
// every step either advances or ends the walk.
class StatementWalker {
  public:
    StatementWalker(Database& db, std::string_view sql);
    bool done() const { return rest_.empty(); }
    // The text not walked yet, as the next step will compile it.
    std::string_view rest() const { return rest_; }
    // Compiles the next statement into `out` (no raw handle when only blanks
    // or comments were left) and answers SQLite's result code.
    int next(Statement& out);

  private:
    Database& db_;
    std::string_view rest_;
};

// Writes a name as a quoted SQL identifier: "na""me".
std::string quote_ident(std::string_view name);
// Writes a text as an SQL string literal: 'it''s'.
std::string quote_literal(std::string_view text);

}  // namespace quorvel::sql
