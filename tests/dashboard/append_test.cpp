// append_to_table: target tables made from a query with their unique key,
// replacement on the key, recreation, and the failures that must leave the
// schema as it was.
#include <gtest/gtest.h>

#include "dashboard/sqlite_dashboard.h"
#include "dashboard_fixture.h"
#include "support/testing.h"

namespace quorvel {
namespace {

using testing::memory_workspace;
using testing::rows_of;
using testing::scalar;

// The key columns of table_uk, in index order; empty when there is no index.
Json index_columns(SqliteDashboard& ws, const std::string& schema, const std::string& table) {
    return rows_of(ws, "select name from " + sql::quote_ident(schema) + ".pragma_index_info(" +
                           sql::quote_literal(table + "_uk") + ") order by seqno");
}

bool has_table(SqliteDashboard& ws, const std::string& table) {
    return scalar(ws, "select count(*) from sqlite_master where type = 'table' and name = " +
                          sql::quote_literal(table)) == Json(1);
}

SqliteDashboard workspace_with_source() {
    auto ws = memory_workspace();
    EXPECT_TRUE(
        ws.query("create table src(n INTEGER, user_id TEXT, org_key TEXT, name TEXT, "
                 "code INTEGER)"));
    EXPECT_TRUE(
        ws.query("insert into src values (1, 'u1', 'o1', 'one', 11), "
                 "(2, 'u2', 'o1', 'two', 22)"));
    return ws;
}

TEST(AppendTest, NewTableTakesItsKeyFromTheLeadingColumns) {
    struct Case {
        const char* query;
        const char* key;  // JSON list of the index's columns
    };
    const Case cases[] = {
        {"select n, user_id, org_key, name from src", R"([["n"],["user_id"],["org_key"]])"},
        {"select n, name, user_id, org_key from src", R"([["n"]])"},
        // The first column is taken whatever it is; the second does not qualify.
        {"select name, n, user_id from src", R"([["name"]])"},
        {"select user_id, org_key, n from src", R"([["user_id"],["org_key"]])"},
        // The name is compared in lower case.
        {"select n, user_id as USER_ID, org_key as OrgKey from src",
         R"([["n"],["USER_ID"],["OrgKey"]])"},
        // A name that fits but a type that is not TEXT ends the key.
        {"select n, code as code_id, user_id from src", R"([["n"]])"},
        {"select n, 'x' || user_id as ref_id from src", R"([["n"]])"},
        {"select n, cast(code as text) as code_key from src", R"([["n"],["code_key"]])"},
        // A column named like the table is never listed, so never a key.
        {"select n, user_id as orders, org_key from src", R"([["n"],["org_key"]])"},
        {"select n as orders, user_id, name from src", R"([["user_id"]])"},
        {"select n as orders, name from src", "[]"},
        {"select n as orders from src", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto ws = workspace_with_source();
        auto r = ws.append_to_table("main", "orders", c.query);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(r->total_rows, 2u);
        EXPECT_TRUE(has_table(ws, "orders"));
        EXPECT_EQ(index_columns(ws, "main", "orders"), Json::parse(c.key));
    }
}

TEST(AppendTest, RowsWithAPresentKeyAreReplacedAndTheWholeTableIsCounted) {
    auto ws = memory_workspace();
    auto first = ws.append_to_table("main", "items",
                                    "select 'a' as item_id, 1 as v union all select 'b', 2");
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->total_rows, 2u);
    auto second = ws.append_to_table("main", "items",
                                     "select 'b' as item_id, 20 as v union all select 'c', 3");
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(second->total_rows, 3u);
    EXPECT_EQ(rows_of(ws, "select item_id, v from items order by item_id"),
              Json::parse(R"([["a",1],["b",20],["c",3]])"));
}

TEST(AppendTest, ChangedColumnCountRecreatesTheTable) {
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.append_to_table("main", "items", "select 'a' as id, 1 as v"));
    auto r = ws.append_to_table("main", "items", "select 'z' as id, 2 as v, 'new' as extra");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->total_rows, 1u);
    EXPECT_EQ(rows_of(ws, "select * from items"), Json::parse(R"([["z",2,"new"]])"));
    EXPECT_EQ(index_columns(ws, "main", "items"), Json::parse(R"([["id"]])"));
}

TEST(AppendTest, MissingSourceTableCreatesNothing) {
    // Whether or not the target's name shows up in SQLite's message.
    for (const char* target : {"results", "t", "nowhere_results"}) {
        SCOPED_TRACE(target);
        auto ws = memory_workspace();
        auto r = ws.append_to_table("main", target, "select * from nowhere");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display().rfind("no such table: nowhere", 0), 0u)
            << r.error().display();
        EXPECT_EQ(*ws.get_tables(), std::vector<DatabaseTable>{});
    }
}

TEST(AppendTest, DuplicateKeysOnTheFirstAppendLeaveNoTable) {
    auto ws = memory_workspace();
    auto r =
        ws.append_to_table("main", "results", "select 'a' as id, 1 as v union all select 'a', 2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Message);
    EXPECT_EQ(r.error().display(), "UNIQUE constraint failed: results.id");
    EXPECT_FALSE(has_table(ws, "results"));
}

TEST(AppendTest, FailedRecreateKeepsTheOldTableAndItsRows) {
    const char* const failing[] = {
        // The new rows share a key: the index cannot be made.
        "select 'a' as id, 1 as v, 0 as w union all select 'a', 2, 0",
        // The new query fails while its rows are read.
        "select 'a' as id, 1 as v, abs(-9223372036854775808) as w",
    };
    for (const char* query : failing) {
        SCOPED_TRACE(query);
        auto ws = memory_workspace();
        ASSERT_TRUE(ws.append_to_table("main", "results",
                                       "select 'x' as id, 10 as v union all select 'y', 20"));
        auto r = ws.append_to_table("main", "results", query);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::Message);
        EXPECT_EQ(rows_of(ws, "select id, v from results order by id"),
                  Json::parse(R"([["x",10],["y",20]])"));
        EXPECT_EQ(index_columns(ws, "main", "results"), Json::parse(R"([["id"]])"));
        // No transaction is left open behind the failure.
        EXPECT_TRUE(ws.query("begin"));
        EXPECT_TRUE(ws.query("commit"));
    }
}

TEST(AppendTest, OtherFailuresAnswerStorageText) {
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.append_to_table("main", "results", "select 'a' as id"));

    auto placeholder = ws.append_to_table("main", "results", "select ?");
    ASSERT_FALSE(placeholder);
    EXPECT_EQ(placeholder.error(),
              AppError::storage("Wrong number of parameters passed to query. Got 0, needed 1"));

    auto two = ws.append_to_table("main", "results", "select 'b'; drop table results");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), AppError::storage("Multiple statements provided"));
    EXPECT_TRUE(has_table(ws, "results"));

    // Words of the user's query are not taken for SQLite's message.
    auto quoted = ws.append_to_table("main", "results", "select 'columns but' from nowhere");
    ASSERT_FALSE(quoted);
    EXPECT_EQ(quoted.error().kind(), AppError::Kind::Storage);
    EXPECT_EQ(rows_of(ws, "select id from results"), Json::parse(R"([["a"]])"));
}

// What a task run does: an in-memory workspace appending into an attached
// file, which must really receive the rows (an attached file must not be
// turned into memory by the flags of the workspace's own database).
// A task's SQL that ends in NUL runs as the text before it.
TEST(AppendTest, QueryEndsAtItsFirstNul) {
    using namespace std::string_literals;
    auto ws = workspace_with_source();
    auto made = ws.append_to_table("main", "out", "select n, name from src\0 garbage"s);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(made->total_rows, 2u);
    auto again = ws.append_to_table("main", "out", "select n, name from src\0"s);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->total_rows, 2u);
}

TEST(AppendTest, AttachedFileDatabaseReceivesTheTableAndIndex) {
    testing::TempDir dir;
    const std::string file = dir.file("tasks.sqlite");
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.attach_db("data", file));
    const std::string query =
        "select cast('o1' as text) as order_id, cast('c1' as text) as customer_key, ";
    auto r = ws.append_to_table("data", "orders", query + "5 as qty");
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_TRUE(ws.append_to_table("data", "orders", query + "7 as qty"));
    ws.close();

    auto reader = SqliteDashboard::for_conn_string(file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(rows_of(*reader, "select * from orders"), Json::parse(R"([["o1","c1",7]])"));
    EXPECT_EQ(index_columns(*reader, "main", "orders"),
              Json::parse(R"([["order_id"],["customer_key"]])"));
}

// The count after an append reads through a cache of a few pages; the
// schema's own cache size, the usual one or one the user set, is back after
// the append, whether it made the table or added to it.
TEST(AppendTest, TheCacheSizeIsPutBackAfterTheCount) {
    testing::TempDir dir;
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.attach_db("data", dir.file("tasks.sqlite")));
    const Json usual = scalar(ws, "pragma data.cache_size");
    ASSERT_TRUE(ws.append_to_table("data", "t", "select 1 as k, 'a' as v"));
    EXPECT_EQ(scalar(ws, "pragma data.cache_size"), usual);
    ASSERT_TRUE(ws.query("pragma data.cache_size = 777"));
    ASSERT_TRUE(ws.append_to_table("data", "t", "select 2 as k, 'b' as v"));
    EXPECT_EQ(scalar(ws, "pragma data.cache_size"), Json(777));
    EXPECT_EQ(scalar(ws, "select count(*) from data.t"), Json(2));
}

}  // namespace
}  // namespace quorvel
