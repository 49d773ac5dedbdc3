// One statement of the user's SQL: prepared whole or refused, so that text
// after it can never run unseen. What may follow the statement is white
// space, comments and semicolons; a further statement is refused with
// "Multiple statements provided". The text ends at its first NUL, as it
// does for SQLite.
//
// A failure carries two texts: the SQL layer's text, which is what callers
// answer, and SQLite's own message, which is what they may inspect (the
// layer's text of a statement that does not compile repeats the SQL, so
// words of the user's query must not be taken for SQLite's).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace quorvel::dashboard {

struct SqlFailure {
    std::string text;     // as answered
    std::string message;  // SQLite's message alone
};

// The first statement of the text; a statement without raw handle when the
// text holds none (only white space or comments).
std::expected<sql::Statement, SqlFailure> prepare_single(sql::Database& db, std::string_view sql);

// prepare_single, then steps the statement to its end, dropping rows. A
// statement with placeholders fails with the layer's parameter-count text.
std::expected<void, SqlFailure> execute_single(sql::Database& db, std::string_view sql);

// Why a statement with placeholders (?, ?NNN, :name, @name, $name) cannot
// run where nothing fills them: "The query has parameters (?, :name), which
// the editor cannot fill". Each placeholder is named once, in the order of
// the statement, at most a few of them, and the list quotes at most 200
// characters of the user's SQL.
std::string parameters_refusal(const sql::Statement& statement);

}  // namespace quorvel::dashboard
