/*
 * Wraps SQLite's C API in owning handles and turns its result codes into error texts. A Database
 * compiles SQL into a Statement, which also holds the connection's pointer so that it can fetch
 * the message when binding or stepping fails. Values are bound before the first step, and run
 * steps until no row is left. exec_batch goes through a StatementWalker, which compiles each
 * statement only after the ones before it have run, so a later statement can use a table that an
 * earlier one created.
 */
#include "storage/sqlite.h"

namespace quorvel::sql {

// The message and extended code describe the latest call on the connection, so this has to be
// asked before another call replaces them. With a connection present, rc is not used: the extended
// code is the more exact one.
std::string error_text(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    if (msg == nullptr || *msg == '\0') {
        return "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code);
    }
    return msg;
}

std::string param_count_text(std::size_t got, int needed) {
    return "Wrong number of parameters passed to query. Got " + std::to_string(got) + ", needed " +
           std::to_string(needed);
}

// The self check matters because close() would otherwise destroy the very handle that is about to
// be taken over.
Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        close();
        raw_ = std::exchange(o.raw_, nullptr);
    }
    return *this;
}

void Database::close() {
    if (raw_ != nullptr) {
        // close_v2 puts off the real close until the last statement is finalized, so a Statement
        // that outlives its Database can still finalize its handle.
        sqlite3_close_v2(raw_);
        raw_ = nullptr;
    }
}

TextResult<Database> Database::open(const std::string& path, int flags) {
    // c_str() would end at the NUL, and SQLite would open a different, shorter path.
    if (path.find('\0') != std::string::npos) {
        return fail_text("path contains a NUL byte");
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands out a handle even when the open fails. Owning it before rc is checked
    // closes it on the error path too, after the error text has been read from it.
    Database db(raw);
    if (rc != SQLITE_OK) {
        return fail_text(raw ? error_text(raw, rc)
                             : "Error code " + std::to_string(rc) + ": " + sqlite3_errstr(rc));
    }
    return db;
}

std::string Database::compile_error(int rc, std::string_view sql) const {
    std::string text = error_text(raw_, rc);
    // The offset is negative when the error belongs to no particular place in the SQL, and the
    // message then stands alone. It counts bytes from the start of the compiled text, so sql must
    // be that same text.
    const int offset = sqlite3_error_offset(raw_);
    if (offset >= 0) {
        text += " in ";
        text += sql;
        text += " at offset ";
        text += std::to_string(offset);
    }
    return text;
}

TextResult<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // The null tail argument means that only the first statement of the text is compiled and what
    // follows it is not looked at; exec_batch is the way to run several.
    const int rc =
        sqlite3_prepare_v2(raw_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) {
        return fail_text(compile_error(rc, sql));
    }
    if (raw == nullptr) {
        // Only white space or comments: nothing to run.
        return Statement(nullptr, raw_);
    }
    return Statement(raw, raw_);
}

TextResult<void> Database::exec(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt) return fail_text(stmt.error());
    // Stepping a null statement is an error in SQLite, so blank SQL is answered as success here.
    if (stmt->raw() == nullptr) return {};
    return stmt->run();
}

std::optional<std::int64_t> Database::first_integer(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt || stmt->raw() == nullptr) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    // SQLite converts what it finds: a NULL reads as 0, the same answer as a stored zero.
    return sqlite3_column_int64(stmt->raw(), 0);
}

TextResult<void> Database::exec_batch(std::string_view sql) {
    StatementWalker walk(*this, sql);
    while (!walk.done()) {
        // Errors quote the text from the failing statement on, and count from there: in "create
        // table a(x); selec 1" the rest is " selec 1" and the offset is 1.
        const std::string_view rest = walk.rest();
        Statement stmt;
        if (const int rc = walk.next(stmt); rc != SQLITE_OK) {
            return fail_text(compile_error(rc, rest));
        }
        if (stmt.raw() == nullptr) continue;
        if (auto r = stmt.run(); !r) return r;
    }
    return {};
}

// Without a NUL, find answers npos and substr keeps the whole text. Neither the connection nor the
// text is copied, so both must outlive the walker.
StatementWalker::StatementWalker(Database& db, std::string_view sql)
    : db_(db), rest_(sql.substr(0, sql.find('\0'))) {}

int StatementWalker::next(Statement& out) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_.raw(), rest_.data(), static_cast<int>(rest_.size()), &raw, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        return rc;
    }
    out = Statement(raw, db_.raw());
    const char* const end = rest_.data() + rest_.size();
    // A tail that has not moved forward would repeat the same statement for ever, and one past the
    // end would give a wrapped size; both end the walk. For "select 1; select 2" the tail is at 9
    // and the 9 characters " select 2" remain.
    if (tail == nullptr || tail <= rest_.data() || tail > end) {
        rest_ = {};
    } else {
        rest_ = std::string_view(tail, static_cast<std::size_t>(end - tail));
    }
    return rc;
}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (raw_) sqlite3_finalize(raw_);
        raw_ = std::exchange(o.raw_, nullptr);
        db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    if (raw_) sqlite3_finalize(raw_);
}

// Positions start at 1. The last branch takes whatever is not one of the first three types as
// text, so a type added to Value needs its own branch before it, or std::get throws.
TextResult<void> Statement::bind(int index, const Value& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(raw_, index);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(raw_, index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(raw_, index, *d);
    } else {
        const auto& s = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the text at once. bind_texts needs that, because the
        // Value made from each string is gone when bind returns.
        rc = sqlite3_bind_text64(raw_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return fail_text(error_text(db_, rc));
    return {};
}

TextResult<void> Statement::bind_texts(const std::vector<std::string>& params) {
    const int needed = param_count();
    // SQLite runs an unbound parameter as NULL without complaint, so a short list has to be
    // refused here.
    if (static_cast<std::size_t>(needed) != params.size()) {
        return fail_text(param_count_text(params.size(), needed));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (auto r = bind(static_cast<int>(i + 1), params[i]); !r) return r;
    }
    return {};
}

TextResult<void> Statement::bind_named(const NamedParams& params) {
    const int needed = param_count();
    if (static_cast<std::size_t>(needed) != params.size()) {
        return fail_text(param_count_text(params.size(), needed));
    }
    for (const auto& p : params) {
        // The lookup compares the whole name, with its leading ":", and answers 0 when the
        // statement has no such parameter.
        const int index = sqlite3_bind_parameter_index(raw_, p.name.c_str());
        if (index == 0) return fail_text("Invalid parameter name: " + p.name);
        if (auto r = bind(index, p.value); !r) return r;
    }
    return {};
}

TextResult<bool> Statement::step() {
    const int rc = sqlite3_step(raw_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail_text(error_text(db_, rc));
}

TextResult<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return fail_text(r.error());
        if (!*r) return {};
    }
}

std::vector<std::string> Statement::column_names() const {
    std::vector<std::string> names;
    const int n = sqlite3_column_count(raw_);
    names.reserve(n);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(raw_, i);
        // A missing name becomes an empty one and is not skipped, so an index in this list stays
        // the column's number in the row.
        names.emplace_back(name ? name : "");
    }
    return names;
}

std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Doubling the quote is the only escape SQLite knows inside a literal; a backslash is an ordinary
// character and passes through unchanged.
std::string quote_literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace quorvel::sql
