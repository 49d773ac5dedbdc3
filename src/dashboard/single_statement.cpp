/*
 * Compiles editor text that must hold a single statement, runs it when asked, and words the
 * refusals. prepare_single walks the whole text before returning, so a later statement is noticed
 * before the first one is run. Failures come back as an SqlFailure, a pair of texts, and
 * execute_single passes on those of prepare_single unchanged.
 */
#include "dashboard/single_statement.h"

#include <algorithm>
#include <vector>

#include "util/clip.h"

namespace quorvel::dashboard {

namespace {

// Enough to recognise the statement by; the rest only lengthens the text.
constexpr std::size_t kListedParameters = 5;

SqlFailure compile_failure(sql::Database& db, int rc, std::string_view sql) {
    // SQLite keeps the message of the connection's latest failure, so it is read here, before
    // later calls on db can replace it.
    return {db.compile_error(rc, sql), sqlite3_errmsg(db.raw())};
}

}  // namespace

std::expected<sql::Statement, SqlFailure> prepare_single(sql::Database& db, std::string_view sql) {
    sql::Statement first;
    sql::StatementWalker walk(db, sql);
    while (!walk.done()) {
        // Taken before next() moves on, so a failure is described with the text that was being
        // compiled.
        const std::string_view rest = walk.rest();
        sql::Statement next;
        if (const int rc = walk.next(next); rc != SQLITE_OK) {
            return std::unexpected(compile_failure(db, rc, rest));
        }
        // SQLite compiles a blank or comment-only piece to no statement, so "select 1; -- done"
        // still counts as one.
        if (next.raw() == nullptr) continue;
        if (first.raw() != nullptr) {
            const std::string text = "Multiple statements provided";
            return std::unexpected(SqlFailure{text, text});
        }
        first = std::move(next);
    }
    if (first.raw() == nullptr) return sql::Statement(nullptr, db.raw());
    return first;
}

std::expected<void, SqlFailure> execute_single(sql::Database& db, std::string_view sql) {
    auto stmt = prepare_single(db, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // Text without a statement is a success that does nothing.
    if (stmt->raw() == nullptr) return {};
    // SQLite would run with unbound parameters as NULL, so they are refused before the first step.
    if (const int needed = stmt->param_count(); needed > 0) {
        const std::string text = sql::param_count_text(0, needed);
        return std::unexpected(SqlFailure{text, text});
    }
    if (auto r = stmt->run(); !r) {
        return std::unexpected(SqlFailure{r.error(), sqlite3_errmsg(db.raw())});
    }
    return {};
}

std::string parameters_refusal(const sql::Statement& statement) {
    std::vector<std::string> names;
    bool more = false;
    for (int i = 1; i <= statement.param_count(); ++i) {
        // A nameless "?" has no name of its own; every other form has one.
        const char* raw = sqlite3_bind_parameter_name(statement.raw(), i);
        std::string name = raw != nullptr ? raw : "?";
        // Several nameless parameters are listed once: "?, ?, :a" gives "?, :a".
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        // Reached only by a sixth different name, so exactly five are listed without the ellipsis.
        if (names.size() == kListedParameters) {
            more = true;
            break;
        }
        names.push_back(std::move(name));
    }
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    if (more) list += ", …";
    return "The query has parameters (" + util::clip_text(list) + "), which the editor cannot fill";
}

}  // namespace quorvel::dashboard
