#include "dashboard/single_statement.h"

namespace quorvel::dashboard {

namespace {

SqlFailure compile_failure(sql::Database& db, int rc, std::string_view sql) {
    return {db.compile_error(rc, sql), sqlite3_errmsg(db.raw())};
}

}  // namespace

std::expected<sql::Statement, SqlFailure> prepare_single(sql::Database& db, std::string_view sql) {
    sql::Statement first;
    sql::StatementWalker walk(db, sql);
    while (!walk.done()) {
        const std::string_view rest = walk.rest();
        sql::Statement next;
        if (const int rc = walk.next(next); rc != SQLITE_OK) {
            return std::unexpected(compile_failure(db, rc, rest));
        }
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
    if (stmt->raw() == nullptr) return {};
    if (const int needed = stmt->param_count(); needed > 0) {
        const std::string text = sql::param_count_text(0, needed);
        return std::unexpected(SqlFailure{text, text});
    }
    if (auto r = stmt->run(); !r) {
        return std::unexpected(SqlFailure{r.error(), sqlite3_errmsg(db.raw())});
    }
    return {};
}

}  // namespace quorvel::dashboard
