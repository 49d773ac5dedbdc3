#include "dashboard/single_statement.h"

namespace quorvel::dashboard {

namespace {

SqlFailure compile_failure(sql::Database& db, int rc, std::string_view sql) {
    return {db.compile_error(rc, sql), sqlite3_errmsg(db.raw())};
}

}  // namespace

std::expected<sql::Statement, SqlFailure> prepare_single(sql::Database& db, std::string_view sql) {
    sql::Statement first;
    const char* cursor = sql.data();
    const char* const end = sql.data() + sql.size();
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const std::string_view rest(cursor, static_cast<std::size_t>(end - cursor));
        const int rc =
            sqlite3_prepare_v2(db.raw(), rest.data(), static_cast<int>(rest.size()), &raw, &tail);
        if (rc != SQLITE_OK) return std::unexpected(compile_failure(db, rc, rest));
        cursor = tail != nullptr ? tail : end;
        if (raw == nullptr) continue;
        if (first.raw() != nullptr) {
            sqlite3_finalize(raw);
            const std::string text = "Multiple statements provided";
            return std::unexpected(SqlFailure{text, text});
        }
        first = sql::Statement(raw, db.raw());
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
