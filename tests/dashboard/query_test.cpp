// Queries into QueryResult: conversion, type names, the answers for odd SQL,
// and the JSON text the page receives.
#include <gtest/gtest.h>

#include <string>

#include "dashboard/query_result.h"
#include "dashboard/sqlite_dashboard.h"
#include "dashboard_fixture.h"

namespace quorvel {
namespace {

using testing::memory_workspace;

// Gives the result as a JSON value, which the tests read cell by cell and also use as the
// reference for the text that to_json_text() writes.
Json result_json(const QueryResult& r) {
    return *to_json(r);
}

// Each cell converts by its own storage class, while a column's type name comes from its first
// non-NULL value and then stays. Column a holds NULL, 'a' and 3, so it is "text" and the later
// integer does not change that.
TEST(QueryTest, ValuesConvertByStorageClassAndFirstNonNullRowNamesTheType) {
    auto ws = memory_workspace();
    // The columns have no declared type, so SQLite applies no affinity: 7 stays an integer beside
    // 0.5, and 'x' stays text beside 1 and 2.
    ASSERT_TRUE(ws.query("create table t(a, b, c, d, e)"));
    ASSERT_TRUE(
        ws.query("insert into t values (null, 1, null, 0.5, null), "
                 "('a', 2, null, 7, null), (3, 'x', null, null, x'616263')"));
    // The type names depend on which row comes first, so the order has to be fixed.
    auto r = ws.query("select a, b, c, d, e from t order by rowid");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->columns, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // a: NULL first, then text; c: NULL throughout; d: real, then an integer.
    EXPECT_EQ(r->data_types, (std::vector<std::string>{"text", "int", "null", "real", "blob"}));
    EXPECT_EQ(result_json(*r)["rows"], Json::parse(R"([[null,1,null,0.5,null],
        ["a",2,null,7,null],[3,"x",null,null,"abc"]])"));
    EXPECT_EQ(r->total_rows, 3u);
}

TEST(QueryTest, NoRowsLeaveEveryTypeNull) {
    auto ws = memory_workspace();
    // The columns are known from the statement itself, but a type name needs a value, and with no
    // row both stay "null" even though the expressions are constants.
    auto r = ws.query("select 1 as one, 'a' as two where 0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data_types, (std::vector<std::string>{"null", "null"}));
    EXPECT_TRUE(r->rows.empty());
    EXPECT_EQ(r->total_rows, 0u);
}

// SQLite reads 1e999 as infinity, which JSON cannot express, so the cell is written as null. The
// value itself is still a real, so the column's type name must not turn into "null".
TEST(QueryTest, InfinityBecomesNullButStaysReal) {
    auto ws = memory_workspace();
    auto r = ws.query("select 1e999, -1e999, 2.5");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data_types, (std::vector<std::string>{"real", "real", "real"}));
    EXPECT_EQ(result_json(*r)["rows"], Json::parse("[[null,null,2.5]]"));
    EXPECT_EQ(*to_json_text(*r), util::dump_compact(result_json(*r)));
}

TEST(QueryTest, InvalidUtf8IsReplacedAndTheRowGoesOn) {
    auto ws = memory_workspace();
    // The cast does not check the bytes, so the text holds an invalid FF between A and B. The blob
    // C3 is the start of a two-byte character with nothing after it. Each gives one replacement
    // character, and the cells that follow are still read.
    auto r = ws.query("select cast(x'41ff42' as text), x'c3', 7, 'é'");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->data_types, (std::vector<std::string>{"text", "blob", "int", "text"}));
    const Json row = result_json(*r)["rows"][0];
    EXPECT_EQ(row, Json::parse(R"(["A\uFFFDB","\uFFFD",7,"é"])"));
}

// The values go through the written text and back, so this covers the digits on the wire and not
// just the conversion in memory. Exact comparison is intended: the text must carry enough digits
// to give the same double again.
TEST(QueryTest, IntegerExtremesAndDoublesSurviveTheJsonText) {
    auto ws = memory_workspace();
    auto r = ws.query(
        "select 9223372036854775807, -9223372036854775808, 0.1, 1.0, -2.5e-10, 1e300, 0.0");
    ASSERT_TRUE(r);
    const auto parsed = util::parse_json(*to_json_text(*r));
    ASSERT_TRUE(parsed);
    const Json& row = (*parsed)["rows"][0];
    // A detour through double would round this to 9223372036854775808, which no longer fits the
    // type, so integers have to be written as integers.
    EXPECT_EQ(row[0].get<std::int64_t>(), INT64_MAX);
    EXPECT_EQ(row[1].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(row[2].get<double>(), 0.1);
    EXPECT_TRUE(row[3].is_number_float());  // a real stays a real
    EXPECT_EQ(row[4].get<double>(), -2.5e-10);
    EXPECT_EQ(row[5].get<double>(), 1e300);
    EXPECT_TRUE(row[6].is_number_float());
}

TEST(QueryTest, JsonTextHasTheKeysInOrderAndEscapesLikeTheJsonLibrary) {
    auto ws = memory_workspace();
    auto r = ws.query(
        "select 'q\"b\\s' as \"col \"\"1\"\"\", char(1, 9, 10, 13, 8, 12, 31, 127) as ctl, "
        "'ünï ☃ 😀' as uni, null as n");
    ASSERT_TRUE(r) << r.error().display();
    // The measured time differs from run to run, so a fixed value replaces it before the text is
    // compared.
    r->duration = 42;
    const std::string text = *to_json_text(*r);
    // The direct writer and the JSON library must agree byte for byte, so a change to escaping or
    // key order in one has to be matched in the other.
    EXPECT_EQ(text, util::dump_compact(result_json(*r)));
    EXPECT_EQ(text, R"({"columns":["col \"1\"","ctl","uni","n"],"duration":42,)"
                    R"("data_types":["text","text","text","null"],)"
                    R"("rows":[["q\"b\\s","\u0001\t\n\r\b\f\u001f)"
                    "\x7f"
                    R"(","ünï ☃ 😀",null]],"total_rows":1})");
}

TEST(QueryTest, JsonTextOfAnEmptyResult) {
    auto ws = memory_workspace();
    auto r = ws.query("create table t(a)");
    ASSERT_TRUE(r);
    // A statement without columns still gives all five keys, with empty arrays instead of missing
    // ones. The duration is fixed so that the text can be compared whole.
    r->duration = 0;
    EXPECT_EQ(*to_json_text(*r),
              R"({"columns":[],"duration":0,"data_types":[],"rows":[],"total_rows":0})");
}

TEST(QueryTest, LargeResultsKeepEveryValueAcrossCopiesAndMoves) {
    auto ws = memory_workspace();
    // Enough rows and text to span many value blocks and memory regions,
    // and one text too long for any shared region.
    auto r = ws.query(
        "with recursive c(i) as (select 1 union all select i + 1 from c where i < 20000) "
        "select i, printf('%0300d', i), i * 0.5 from c "
        "union all select -1, printf('%.*c', 3000000, 'x'), null");
    ASSERT_TRUE(r) << r.error().display();
    // 20000 counted rows plus the one with the long text. This stops the test if rows are lost,
    // because the checks below read fixed positions up to index 20000.
    ASSERT_EQ(r->rows.size(), 20001u);
    // Row i holds the number i + 1 in three forms. Row 4095, for example, holds 4096, then 296
    // zeros followed by "4096", and the real 2048.
    const auto check = [](const QueryRows& rows) {
        for (std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{4096},
                              std::size_t{12345}, std::size_t{19999}}) {
            const auto n = static_cast<std::int64_t>(i + 1);
            EXPECT_EQ(rows.at(i, 0).int_value, n);
            const std::string digits = std::to_string(n);
            EXPECT_EQ(rows.at(i, 1).text, std::string(300 - digits.size(), '0') + digits);
            EXPECT_EQ(rows.at(i, 2).real_value, static_cast<double>(n) * 0.5);
        }
        EXPECT_EQ(rows.at(20000, 1).text, std::string(3000000, 'x'));
        EXPECT_EQ(rows.at(20000, 2).kind, QueryValue::Kind::Null);
    };
    check(r->rows);

    // The copy is made before the move and checked after it, which shows that it has its own hold
    // on the values and does not depend on the object they came from.
    QueryResult copy = *r;
    EXPECT_EQ(copy, *r);
    QueryResult moved = std::move(*r);
    check(moved.rows);
    check(copy.rows);
    EXPECT_EQ(*to_json_text(copy), *to_json_text(moved));
    // What was moved from is empty and can be filled again.
    EXPECT_TRUE(r->rows.empty());
    // The new rows have a single column, so one pushed text completes row 0 and can be read back
    // at once.
    r->rows = QueryRows(1);
    r->rows.push_text("again");
    EXPECT_EQ(r->rows.at(0, 0).text, "again");
}

TEST(QueryTest, StatementsWithoutRowsRunAndAnswerNothing) {
    auto ws = memory_workspace();
    auto created = ws.query("create table made(x integer)");
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->columns.empty());
    EXPECT_TRUE(created->rows.empty());
    auto inserted = ws.query("insert into made values (1), (2)");
    ASSERT_TRUE(inserted);
    // total_rows counts the rows a statement answers, not the ones it changes, so it is zero
    // although two rows were inserted.
    EXPECT_EQ(inserted->total_rows, 0u);
    EXPECT_EQ(testing::scalar(ws, "select count(*) from made"), Json(2));
    // Only white space or a comment: nothing to run, nothing answered.
    auto empty = ws.query("  -- nothing\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->columns.empty());
}

// Nothing can supply values for placeholders, and SQLite would treat unbound ones as NULL. The
// query is therefore refused before it runs, with the placeholders listed.
TEST(QueryTest, PlaceholdersAreNamedInTheRefusalAndNothingRuns) {
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.query("create table t(a)"));
    const std::string why = "), which the editor cannot fill";
    // The name is 301 characters long with its colon. The message keeps the first 200, which is
    // the colon and 199 letters, and adds an ellipsis.
    const std::string long_name = ":" + std::string(300, 'n');
    const struct {
        std::string sql;
        std::string listed;
    } cases[] = {
        {"select ?", "?"},
        {"select :id", ":id"},
        {"select @x", "@x"},
        {"select $x", "$x"},
        {"insert into t values (?1)", "?1"},
        // Each once, in the statement's order.
        {"select ?, :id, ?, :id, @x", "?, :id, @x"},
        {"select ?1, ?2, ?3, ?4, ?5, ?6, ?7", "?1, ?2, ?3, ?4, ?5, …"},
        // The user's own text is quoted only so far.
        {"select " + long_name, long_name.substr(0, 200) + "…"},
    };
    // A repeated placeholder is listed once, so "?, :id, ?, :id, @x" shrinks to three entries.
    // After five entries the rest is replaced by an ellipsis, as in the case with seven.
    for (const auto& c : cases) {
        auto r = ws.query(c.sql);
        ASSERT_FALSE(r) << c.sql;
        EXPECT_EQ(r.error().display(), "The query has parameters (" + c.listed + why) << c.sql;
    }
    // One of the cases is an insert. Run with its parameter unbound, it would have added a row of
    // NULL.
    EXPECT_EQ(testing::scalar(ws, "select count(*) from t"), Json(0));
}

TEST(QueryTest, OnlyOneStatementRuns) {
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.query("create table t(a)"));

    // The text after the first statement is examined before anything runs, so the insert must
    // leave no row behind even though it is valid on its own.
    auto two = ws.query("insert into t values (1); select 2");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().kind(), AppError::Kind::Storage);
    EXPECT_EQ(two.error().display(), "Multiple statements provided");
    EXPECT_EQ(testing::scalar(ws, "select count(*) from t"), Json(0));

    // Semicolons, white space and comments may follow the statement.
    auto trailing = ws.query("select 5; ;  -- done\n /* really */ ;");
    ASSERT_TRUE(trailing) << trailing.error().display();
    EXPECT_EQ((*to_json(*trailing))["rows"], Json::parse("[[5]]"));

    // Further text that is no statement fails with SQLite's error for it.
    auto garbage = ws.query("select 1; garbage");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind(), AppError::Kind::Storage);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that allows further text after SQLite's message.
    EXPECT_EQ(garbage.error().display().rfind("near \"garbage\": syntax error", 0), 0u)
        << garbage.error().display();
}

// SQLite reads a text up to its first NUL; so does the workspace, and it
// never stalls on one (a NUL used to spin the splitter for good).
TEST(QueryTest, TextEndsAtItsFirstNul) {
    using namespace std::string_literals;
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.query("create table t(a)"));
    // The s suffix on the texts below keeps their full length. A plain literal would be cut at its
    // first NUL when turned into a string, and the cases would test nothing.
    struct Case {
        std::string sql;
        Json rows;  // null: the query answers no columns
    };
    // What follows the NUL is ignored altogether: "select 8" after "select 7;" is not refused as a
    // second statement, and the insert in the last case never runs. A text with nothing to run
    // before its NUL succeeds without columns.
    const Case cases[] = {
        {"\0"s, nullptr},
        {"select 7\0"s, Json::parse("[[7]]")},
        {"select 7;\0select 8"s, Json::parse("[[7]]")},
        {"-- note\0select 8"s, nullptr},
        {"  \0\0"s, nullptr},
        {"select 7 \0; insert into t values (1)"s, Json::parse("[[7]]")},
    };
    for (const auto& c : cases) {
        auto r = ws.query(c.sql);
        ASSERT_TRUE(r) << r.error().display();
        if (c.rows.is_null()) {
            EXPECT_TRUE(r->columns.empty());
        } else {
            EXPECT_EQ((*to_json(*r))["rows"], c.rows);
        }
    }
    EXPECT_EQ(testing::scalar(ws, "select count(*) from t"), Json(0));
}

TEST(QueryTest, FailuresAnswerSqliteText) {
    auto ws = memory_workspace();
    auto missing = ws.query("select * from nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::Storage);
    EXPECT_EQ(missing.error().display().rfind("no such table: nowhere", 0), 0u);

    // A failure while stepping drops the rows read so far.
    auto overflow =
        ws.query("select abs(v) from (select 1 as v union all select -9223372036854775808)");
    // The first row, abs(1), is computed without trouble. The second fails because the smallest
    // 64-bit integer has no positive counterpart, and the whole query then answers an error, not a
    // partial result.
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().display(), "integer overflow");
}

// Every operation must return its own kind of failure once the workspace is closed, and the
// answers differ: some say that there is no connection, the two that write tables give the
// unspecified error, and get_tables() gives no list at all, which is not the same as an empty one.
TEST(QueryTest, ClosedWorkspaceAnswersEachOperation) {
    auto ws = memory_workspace();
    ws.close();
    EXPECT_FALSE(ws.is_open());
    // Whole error objects are compared, so the kind has to match as well as the text.
    const auto not_connected = AppError::storage("Not connected to database");

    EXPECT_EQ(ws.query("select 1").error(), not_connected);
    EXPECT_EQ(ws.enable_extension(testing::extension_path("probe")).error(), not_connected);
    EXPECT_EQ(ws.call_setup("probe_setup", "{}").error(), not_connected);
    EXPECT_EQ(ws.append_to_table("main", "t", "select 1").error(), AppError::unspecified());
    EXPECT_EQ(ws.create_table_from_query("main", "t", "select 1", false).error(),
              AppError::unspecified());
    EXPECT_EQ(ws.get_tables(), std::nullopt);
    EXPECT_EQ(ws.attach_db("other", ":memory:").error(), "");
    ws.close();  // a second close does nothing
    EXPECT_FALSE(ws.is_open());
}

}  // namespace
}  // namespace quorvel
