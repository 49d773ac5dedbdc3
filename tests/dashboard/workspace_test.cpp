// Opening workspaces, listing their tables and attaching other databases.
#include <gtest/gtest.h>

#include "dashboard/schema_records.h"
#include "dashboard/sqlite_dashboard.h"
#include "dashboard_fixture.h"
#include "support/testing.h"

namespace quorvel {
namespace {

using testing::memory_workspace;
using testing::scalar;

// Every call to memory_workspace() must open its own private database. The table made through a is
// therefore unknown to b: selecting from it fails, and b lists no tables.
TEST(WorkspaceTest, InMemoryWorkspacesAreEachTheirOwn) {
    auto a = memory_workspace();
    auto b = memory_workspace();
    ASSERT_TRUE(a.query("create table only_in_a(x)"));
    EXPECT_FALSE(b.query("select * from only_in_a"));
    EXPECT_EQ(b.get_tables()->size(), 0u);
    EXPECT_EQ(a.path(), "");
}

TEST(WorkspaceTest, FileWorkspaceKeepsItsDataAndUsesTheWriteAheadLog) {
    testing::TempDir dir;
    const std::string file = dir.file("tasks.sqlite");
    {
        // The inner scope destroys this workspace before the file is opened again, so the row read
        // below comes from the file and not from a connection that is still open.
        auto ws = SqliteDashboard::for_conn_string(file);
        ASSERT_TRUE(ws);
        EXPECT_EQ(ws->path(), file);
        ASSERT_TRUE(ws->query("create table t(a)"));
        ASSERT_TRUE(ws->query("insert into t values (1)"));
    }
    auto again = SqliteDashboard::for_conn_string(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(scalar(*again, "select a from t"), Json(1));
    // Write-ahead mode is recorded in the database file, and a workspace opened on an existing
    // file has to report it too.
    EXPECT_EQ(scalar(*again, "pragma journal_mode"), Json("wal"));
    // SQLite creates a missing file but not the folders above it, so this open has to fail.
    EXPECT_FALSE(SqliteDashboard::for_conn_string(dir.file("missing/folder/db.sqlite")));
}

// A file the workspace makes, opened or attached, gets 16 KB pages; one that
// already has pages keeps its own size and its rows.
TEST(WorkspaceTest, AFileTheWorkspaceMakesHasLargePagesAndOneThatExistsKeepsItsOwn) {
    // A null before means that no file exists yet. An empty one means the file is opened and
    // closed without any table being made, and both have to end with the same page size as a new
    // file.
    struct Case {
        const char* name;
        bool attached;
        const char* before;  // made with SQLite's own page size first, or not at all
        Json page_size;
        Json rows;
    };
    const Case cases[] = {
        {"opened, new", false, nullptr, Json(16384), Json(0)},
        {"attached, new", true, nullptr, Json(16384), Json(0)},
        {"opened, empty file", false, "", Json(16384), Json(0)},
        {"attached, empty file", true, "", Json(16384), Json(0)},
        {"opened, existing", false, "create table t(a); insert into t values (1)", Json(4096),
         Json(1)},
        {"attached, existing", true, "create table t(a); insert into t values (1)", Json(4096),
         Json(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const std::string file = dir.file("tasks.sqlite");
        if (c.before != nullptr) {
            auto db = sql::Database::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            ASSERT_TRUE(db);
            ASSERT_TRUE(db->exec_batch(c.before));
        }
        // In the attached cases the main database is in memory, so the file under test is reached
        // only through attach_db.
        auto opened = SqliteDashboard::for_conn_string(c.attached ? "" : file);
        ASSERT_TRUE(opened);
        SqliteDashboard& ws = *opened;
        const std::string schema = c.attached ? "data" : "main";
        if (c.attached) {
            ASSERT_TRUE(ws.attach_db("data", file));
        }
        // In a new or empty file this statement forces the first pages to be written, which fixes
        // the page size. In an existing file "if not exists" leaves the table and its one row
        // alone.
        ASSERT_TRUE(ws.query("create table if not exists " + schema + ".t(a)"));
        // The writing workspace is closed first, so the reader below sees only what ended up in
        // the file.
        ws.close();
        auto reader = SqliteDashboard::for_conn_string(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(scalar(*reader, "pragma page_size"), c.page_size);
        EXPECT_EQ(scalar(*reader, "select count(*) from t"), c.rows);
        EXPECT_EQ(scalar(*reader, "pragma integrity_check"), Json("ok"));
    }
}

// The listing covers tables of the main database only. The view, the index and the table of the
// attached database must not appear, while the virtual table r and its three shadow tables must.
TEST(WorkspaceTest, TablesAreListedByNameWithTheirColumnsInOrder) {
    auto ws = memory_workspace();
    for (const char* sql : {
             "create table b(z INTEGER, y varchar(10), x)",
             "create table a(id TEXT primary key)",
             "create table Zebra(one)",
             "create view v as select * from a",
             "create index a_idx on b(z)",
             // A column bearing its table's name is not listed; nor is a
             // table that has no other column.
             "create table self(self, other NUMERIC)",
             "create table lonely(lonely)",
             "create virtual table r using rtree(id, x0, x1)",
         }) {
        ASSERT_TRUE(ws.query(sql)) << sql;
    }
    testing::TempDir dir;
    ASSERT_TRUE(ws.attach_db("other", dir.file("other.sqlite")));
    ASSERT_TRUE(ws.query("create table other.elsewhere(q)"));

    auto tables = ws.get_tables();
    ASSERT_TRUE(tables);
    std::vector<std::string> names;
    for (const auto& t : *tables) names.push_back(t.table_id);
    // Names sort by byte value, so the capital in "Zebra" comes before "a", although it was
    // created after b and a.
    EXPECT_EQ(names, (std::vector<std::string>{"Zebra", "a", "b", "r", "r_node", "r_parent",
                                               "r_rowid", "self"}));
    const auto find = [&](const std::string& name) {
        for (const auto& t : *tables) {
            if (t.table_id == name) return t;
        }
        // An unknown name yields an empty table, so a missing entry shows up as a failed
        // comparison of columns.
        return DatabaseTable{};
    };
    // Columns keep their declared order (z, y, x) and the type as it was written. A column
    // declared without a type has an empty one.
    EXPECT_EQ(find("b").columns,
              (std::vector<DatabaseColumn>{{"z", "INTEGER"}, {"y", "varchar(10)"}, {"x", ""}}));
    EXPECT_EQ(find("self").columns, (std::vector<DatabaseColumn>{{"other", "NUMERIC"}}));
    EXPECT_EQ(find("r").columns,
              (std::vector<DatabaseColumn>{{"id", "INT"}, {"x0", "REAL"}, {"x1", "REAL"}}));
}

TEST(WorkspaceTest, SchemaRowsThatAreNoColumnArePassedOver) {
    // A row with a null name and one with a negative position are skipped.
    sql::Database db = std::move(*sql::Database::open(":memory:", SQLITE_OPEN_READWRITE));
    // The select plays the part of a schema query, because a real schema would not give a null
    // name or a negative position.
    auto stmt = db.prepare(
        "select 't' as table_name, 0 as column_index, 'a' as column_name, 'TEXT' as data_type "
        "union all select 't', 1, null, 'TEXT' union all select 't', -1, 'b', 'TEXT' "
        "union all select 't', 2, 'c', '' ");
    ASSERT_TRUE(stmt);
    // The surviving rows keep their own positions, 0 and 2; the gap is not closed. An empty type
    // is no reason to skip a row.
    EXPECT_EQ(dashboard::collect_pragma_columns(*stmt),
              (std::vector<PragmaColumn>{{0, "t", "a", "TEXT"}, {2, "t", "c", ""}}));
}

TEST(WorkspaceTest, AttachQuotesTheNameAndAnswersSqliteText) {
    auto ws = memory_workspace();
    testing::TempDir dir;
    ASSERT_TRUE(ws.attach_db("odd \"name\"", dir.file("odd.sqlite")));
    // Inside a quoted SQL name a double quote is written twice, so this statement works only if
    // the schema was attached under exactly the name odd "name".
    ASSERT_TRUE(ws.query("create table \"odd \"\"name\"\"\".t(a)"));

    // A second attach under the same name fails even though the file is another one, and the error
    // gives the name as the caller wrote it, without the doubled quotes.
    auto again = ws.attach_db("odd \"name\"", dir.file("second.sqlite"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "database odd \"name\" is already in use");
}

}  // namespace
}  // namespace quorvel
