// The layout of a new system database, and the migrations that bring a
// database of an earlier release up to it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "storage/schema.h"
#include "storage_fixture.h"

namespace quorvel {
namespace {

using testing::open_storage;
using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// name, declared type, not null, default, primary-key position
struct Column {
    // The fields are text because they are compared with the strings query_rows returns. A
    // declared "not null" is "1", and a column without a default shows as "NULL". pk counts from 1
    // in key order and is 0 outside the key: in extension, extension_id has 1, revision 2 and name
    // 0.
    std::string name, type, notnull, dflt, pk;
};

struct TableLayout {
    std::string table;
    // Matched as a plain substring, so its case and spacing must be those of the schema's own
    // text.
    std::string constraint;
    // In declaration order; moving a column in the schema means moving it here too.
    std::vector<Column> columns;
};

// The entries stand in the order in which the schema creates its tables, since the comparison
// walks both lists by index. A new table goes where its create statement runs, and the literal
// table counts "9" further down change with it.
const std::vector<TableLayout>& expected_layout() {
    // Built at the first call and kept for the whole run, so the returned reference stays valid
    // across tests.
    static const std::vector<TableLayout> layout = {
        {"connection",
         "constraint connection_pk primary key (connection_id)",
         {{"connection_id", "text", "1", "NULL", "1"},
          {"extension_id", "text", "1", "NULL", "0"},
          {"title", "text", "1", "NULL", "0"},
          {"prefix", "text", "1", "''", "0"}}},
        {"credential",
         "constraint connection_credential_pk primary key (credential_id)",
         {{"credential_id", "text", "1", "NULL", "1"},
          {"connection_id", "text", "1", "NULL", "0"},
          {"created_at", "int", "1", "NULL", "0"},
          {"params", "text", "1", "'{}'", "0"}}},
        {"event",
         "constraint event_pk primary key (event_id)",
         {{"event_id", "text", "1", "NULL", "1"},
          {"created_at", "int", "1", "NULL", "0"},
          {"event_type", "text", "1", "NULL", "0"},
          {"event_data", "text", "1", "'{}'", "0"}}},
        {"extension",
         "constraint extension_pk primary key (extension_id, revision)",
         {{"extension_id", "text", "1", "NULL", "1"},
          {"revision", "int", "1", "NULL", "2"},
          {"name", "text", "1", "NULL", "0"},
          {"version", "text", "1", "NULL", "0"},
          {"title", "text", "1", "NULL", "0"},
          {"short", "text", "1", "NULL", "0"},
          {"long", "text", "1", "NULL", "0"},
          {"about_url", "text", "1", "NULL", "0"},
          {"setup_func", "text", "1", "NULL", "0"},
          {"file_name", "text", "1", "NULL", "0"},
          {"features", "text", "1", "'[]'", "0"},
          {"icon_color", "text", "1", "NULL", "0"},
          {"icon_base64", "text", "1", "NULL", "0"},
          {"is_installed", "int", "1", "0", "0"}}},
        {"extension_function",
         "constraint extension_function_pk primary key (extension_id, name)",
         {{"extension_id", "text", "1", "NULL", "1"},
          {"name", "text", "1", "NULL", "2"},
          {"complete", "text", "1", "NULL", "0"}}},
        {"extension_param",
         "constraint extension_param_pk primary key (extension_id, name)",
         {{"extension_id", "text", "1", "NULL", "1"},
          {"name", "text", "1", "NULL", "2"},
          {"label", "text", "1", "NULL", "0"},
          {"data_type", "text", "1", "NULL", "0"},
          {"default_value", "text", "0", "NULL", "0"},
          {"is_required", "int", "1", "1", "0"},
          {"order_index", "int", "1", "0", "0"}}},
        {"setup",
         "constraint setup_pk primary key (setup_id)",
         {{"setup_id", "text", "1", "NULL", "1"}, {"value", "text", "1", "NULL", "0"}}},
        {"task",
         "constraint task_pk primary key (task_id)",
         {{"task_id", "text", "1", "NULL", "1"},
          {"title", "text", "1", "NULL", "0"},
          {"target_table", "text", "1", "NULL", "0"},
          {"connections", "text", "1", "'[]'", "0"},
          {"sql_query", "text", "1", "NULL", "0"}}},
        {"task_run",
         "constraint task_run_pk primary key (task_run_id)",
         {{"task_run_id", "text", "1", "NULL", "1"},
          {"task_id", "text", "1", "NULL", "0"},
          {"created_at", "int", "1", "NULL", "0"},
          {"status", "text", "1", "NULL", "0"},
          {"duration", "int", "1", "0", "0"},
          {"result", "text", "1", "''", "0"},
          {"rows", "int", "1", "0", "0"},
          {"error", "text", "1", "''", "0"}}},
    };
    return layout;
}

TEST(Schema, NewDatabaseMatchesTheLayoutExactly) {
    // Declared before the storage and so destroyed after it: the connection is gone before the
    // directory object is.
    testing::TempDir dir;
    auto storage = open_storage(dir.file("system.sqlite"));

    // Rows of sqlite_master ordered by rowid come in order of creation, which is what makes the
    // order check below meaningful.
    Rows tables = query_rows(storage.raw(),
                             "select name from sqlite_master where type = 'table' order by rowid");
    // An assertion rather than an expectation, because the loop indexes the expected layout by the
    // count of tables found; with a tenth table it would read past the end.
    ASSERT_EQ(tables.size(), expected_layout().size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto& want = expected_layout()[t];
        EXPECT_EQ(tables[t][0], want.table) << "table order";
        // Each row of table_info is index, name, type, not null, default, key position; hence the
        // checks below start at 1 and end at 5.
        Rows cols = query_rows(storage.raw(), "pragma table_info(" + want.table + ")");
        // Stops here on a mismatch for the same reason: the inner loop indexes the expected
        // columns by the count found.
        ASSERT_EQ(cols.size(), want.columns.size()) << want.table;
        for (std::size_t c = 0; c < cols.size(); ++c) {
            const auto& w = want.columns[c];
            EXPECT_EQ(cols[c][1], w.name) << want.table;
            // The pragma reports the type in capitals; the declaration is lower case.
            std::string declared = cols[c][2];
            for (auto& ch : declared) ch = static_cast<char>(std::tolower(ch));
            EXPECT_EQ(declared, w.type) << want.table << "." << w.name;
            EXPECT_EQ(cols[c][3], w.notnull) << want.table << "." << w.name;
            EXPECT_EQ(cols[c][4], w.dflt) << want.table << "." << w.name;
            EXPECT_EQ(cols[c][5], w.pk) << want.table << "." << w.name;
        }
        // Column checks cannot see a constraint's name, so the create statement that SQLite stores
        // is searched for it.
        Rows sql = query_rows(storage.raw(),
                              "select sql from sqlite_master where name = '" + want.table + "'");
        EXPECT_NE(sql[0][0].find(want.constraint), std::string::npos) << sql[0][0];
        // No table declares a foreign key. A credential may therefore carry a connection_id that
        // no connection row has, and deleting a connection neither fails nor cascades.
        EXPECT_TRUE(
            query_rows(storage.raw(), "pragma foreign_key_list(" + want.table + ")").empty());
    }
    // The key constraints' own indexes, and those of the journal's pages, of
    // a task's runs and of the runs left started.
    EXPECT_EQ(
        query_rows(storage.raw(),
                   "select name, tbl_name, sql from sqlite_master where type = 'index' "
                   "and name not like 'sqlite_autoindex_%' order by rowid"),
        (Rows{{"event_created_at", "event",
               "CREATE INDEX event_created_at on event (created_at desc)"},
              {"task_run_task_id_created_at", "task_run",
               "CREATE INDEX task_run_task_id_created_at on task_run (task_id, created_at desc)"},
              {"task_run_started", "task_run",
               "CREATE INDEX task_run_started on task_run (status) where status = 'started'"}}));
    // Rules out views and triggers, the other kinds of entry sqlite_master can hold.
    EXPECT_EQ(query_rows(storage.raw(),
                         "select count(*) from sqlite_master where type not in "
                         "('table', 'index')")[0][0],
              "0");
}

TEST(Schema, NewDatabaseHoldsTheTwoSetupRowsAsTextAndUsesTheWriteAheadLog) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    {
        // The inner block drops this storage before the file is opened a second time below.
        auto storage = open_storage(path);
        // Both values are stored as text, the schema version included, so a reader compares it
        // with "2" and not with the number 2.
        EXPECT_EQ(query_rows(storage.raw(),
                             "select setup_id, value, typeof(value) from setup order by setup_id"),
                  (Rows{{"app_version", "0.2.4", "text"}, {"schema_version", "2", "text"}}));
        for (const auto& t : expected_layout()) {
            // setup is the one table that starts with rows; its content was checked just above.
            if (t.table == "setup") continue;
            EXPECT_EQ(query_rows(storage.raw(), "select count(*) from " + t.table)[0][0], "0");
        }
    }
    // WAL mode is recorded in the database file itself, so a plain connection that sets nothing up
    // still reports it. Asking through the first storage would show no more than that connection's
    // own setting.
    auto other = testing::open_plain(path);
    EXPECT_EQ(query_rows(other.raw(), "pragma journal_mode")[0][0], "wal");
}

TEST(Schema, OpeningAgainRunsNothing) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    {
        auto storage = open_storage(path);
        ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"marker", "kept"}));
        // A new database gets version 2, so 9 can come from here alone. If the second open wrote
        // the setup rows again, the 9 would be lost.
        query_rows(storage.raw(), "update setup set value = '9' where setup_id = 'schema_version'");
    }
    auto storage = open_storage(path);
    // Sorted by setup_id the rows are app_version, marker, schema_version. The 9 also shows that
    // opening neither refuses nor adjusts a version it does not know.
    EXPECT_EQ(query_rows(storage.raw(), "select value from setup order by setup_id"),
              (Rows{{"0.2.4"}, {"kept"}, {"9"}}));
}

// A command that writes leaves the WAL empty: the -wal and -shm files stay
// from one open to the next, the WAL cut to no bytes, so that a database file
// removed or replaced in between is read as it now is, with no frame of
// the old one replayed into it.
TEST(Schema, TheWalFilesOutliveAnOpenEmptyAndADatabaseRemovedOrReplacedIsReadAsItIs) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    // Gives no rows when the marker is absent, so an empty result means that nothing of an earlier
    // database shows through.
    const auto marker = [](SystemStorage& storage) {
        return query_rows(storage.raw(), "select value from setup where setup_id = 'marker'");
    };
    {
        auto storage = open_storage(path);
        ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"marker", "first"}));
    }
    // SQLite by default deletes both files when the last connection closes, so finding them here
    // means the storage keeps them on purpose.
    ASSERT_TRUE(fs::exists(path + "-shm"));
    ASSERT_TRUE(fs::exists(path + "-wal"));
    // Zero bytes means that every committed page has been moved into the main file, which can then
    // be removed or renamed on its own.
    EXPECT_EQ(fs::file_size(path + "-wal"), 0u);

    // Removes the main file alone; the -wal and -shm files stay, and the next open creates a new
    // database beside them.
    fs::remove(path);
    {
        auto storage = open_storage(path);
        // Had frames of the removed database been replayed, "first" would turn up here.
        EXPECT_EQ(marker(storage), Rows{});
        EXPECT_EQ(query_rows(storage.raw(), "pragma integrity_check"), (Rows{{"ok"}}));
        // Puts the WAL to use again, so that the replacement below also meets files left by a
        // different database.
        ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"marker", "second"}));
    }

    const std::string other = dir.file("other.sqlite");
    // Built under its own name, so its -wal and -shm files belong to other.sqlite and do not come
    // along with the rename.
    testing::make_marked_database(other, "other");
    // Replaces the main file while the -wal and -shm files of the "second" database are still in
    // place. The marker must then read "other", neither "second" nor absent.
    fs::rename(other, path);
    auto storage = open_storage(path);
    EXPECT_EQ(marker(storage), (Rows{{"other"}}));
    EXPECT_EQ(query_rows(storage.raw(), "pragma integrity_check"), (Rows{{"ok"}}));
}

// A database that holds tables, but not ours, is somebody else's: it is
// opened as it is, with nothing created in it.
TEST(Schema, ADatabaseOfOtherTablesGetsNoSchema) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    {
        auto db = testing::open_plain(path);
        ASSERT_TRUE(db.exec("create table notes(body text)"));
    }
    auto storage = open_storage(path);
    // The query has no filter on type, so an index or view added by the open would show up as well
    // as a table.
    EXPECT_EQ(query_rows(storage.raw(), "select name from sqlite_master"), (Rows{{"notes"}}));
}

// A file without tables (zero-length, or left so by an interrupted first
// start) gets the schema at its next open.
TEST(Schema, FileWithoutTablesIsTreatedAsNew) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    testing::write_file(path, "");
    auto storage = open_storage(path);
    // Nine is the number of entries in the expected layout.
    EXPECT_EQ(
        query_rows(storage.raw(), "select count(*) from sqlite_master where type='table'")[0][0],
        "9");
}

// A first start interrupted by a failing schema statement leaves no half
// schema behind, and the next open repairs it.
TEST(Schema, AFailedSchemaBatchLeavesNoTablesAndIsRepairedLater) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    {
        // A view where a table of the schema belongs makes the batch fail
        // at its first insert.
        auto db = testing::open_plain(path);
        ASSERT_TRUE(db.exec("create view setup as select 1 as setup_id, 2 as value"));
    }
    // Called directly because open_storage throws on failure, and here the failure is the expected
    // result.
    auto failed = SystemStorage::for_conn_string(path);
    ASSERT_FALSE(failed);
    // The reason does not reach the displayed text: a failed schema batch shows as an empty
    // message.
    EXPECT_EQ(failed.error().display(), "");
    {
        auto db = testing::open_plain(path);
        // Tables created earlier in the batch are gone too, so the batch runs in one transaction.
        // The view is not counted, being of another type.
        EXPECT_EQ(
            query_rows(db.raw(), "select count(*) from sqlite_master where type='table'")[0][0],
            "0");
        // With the view gone the file holds no tables, and the next open treats it as new.
        ASSERT_TRUE(db.exec("drop view setup"));
    }
    auto repaired = open_storage(path);
    EXPECT_EQ(
        query_rows(repaired.raw(), "select count(*) from sqlite_master where type='table'")[0][0],
        "9");
    EXPECT_EQ(query_rows(repaired.raw(), "select value from setup where setup_id='schema_version'"),
              (Rows{{"2"}}));
}

// SQLite gives each connection opened on an empty name a temporary database of its own, so tests
// can use "" without a directory and without seeing one another's rows.
TEST(Schema, EmptyPathIsAPrivateTemporaryDatabaseWithTheSchema) {
    auto storage = open_storage("");
    EXPECT_EQ(query_rows(storage.raw(), "select value from setup where setup_id='schema_version'"),
              (Rows{{"2"}}));
    auto other = open_storage("");
    ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"only_here", "x"}));
    // The row written through the first storage is missing from the second: the two share nothing.
    EXPECT_TRUE(query_rows(other.raw(), "select * from setup where setup_id='only_here'").empty());
}

TEST(Schema, ANonDatabaseFileIsNotOverwritten) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    testing::write_file(path, "this is not a database, but somebody's file");
    auto storage = SystemStorage::for_conn_string(path);
    // Opening succeeds even on such a file; the trouble shows at the first read, which answers
    // with an empty list.
    ASSERT_TRUE(storage.has_value());
    EXPECT_TRUE(storage->find_records_with<SetupRecord>("select * from setup", {}).empty());
    // The bytes are compared after the storage has been both opened and queried, so neither step
    // may write a header or a schema.
    EXPECT_EQ(testing::read_file(path), "this is not a database, but somebody's file");
}

// ---- migrations ----

// The layout of the release before the feature list and the function table.
constexpr const char* kOldLayout = R"sql(
create table extension (extension_id text not null, revision int not null, name text not null,
  version text not null, title text not null, short text not null, long text not null,
  about_url text not null, setup_func text not null, file_name text not null,
  icon_color text not null, icon_base64 text not null, is_installed int not null default 0,
  constraint extension_pk primary key (extension_id, revision));
create table extension_param (extension_id text not null, name text not null,
  label text not null, data_type text not null, default_value text,
  order_index int not null default 0,
  constraint extension_param_pk primary key (extension_id, name));
create table setup (setup_id text not null, value text not null,
  constraint setup_pk primary key (setup_id));
insert into setup values ('app_version', '0.1.9');
insert into extension values ('ext1', 1, 'n', '1.0', 'T', 's', 'l', 'u', 'setup', 'f', 'c',
  'data:', 1);
insert into extension_param values ('ext1', 'token', 'Token', 'secret_string', null, 0);
)sql";

// Writes the old tables through a plain connection, because open_storage on an empty file would
// create the current schema. The second open finds tables and leaves them as they are. It throws
// on failure since gtest's fatal assertions work only in functions returning void.
SystemStorage old_layout_storage(const testing::TempDir& dir) {
    const std::string path = dir.file("system.sqlite");
    {
        auto db = testing::open_plain(path);
        auto r = db.exec_batch(kOldLayout);
        if (!r) throw std::runtime_error(r.error());
    }
    return open_storage(path);
}

// "absent" stands for a missing row, which is how a database from before the version row looks.
// That keeps it apart from any stored number.
std::string schema_version(SystemStorage& s) {
    auto rows = query_rows(s.raw(), "select value from setup where setup_id='schema_version'");
    return rows.empty() ? "absent" : rows[0][0];
}

TEST(Migrations, BringAnOldLayoutToVersionTwo) {
    testing::TempDir dir;
    auto storage = old_layout_storage(dir);
    // Opening does not migrate: the old database is still without a version after open_storage,
    // and each step has to be asked for.
    ASSERT_EQ(schema_version(storage), "absent");

    ASSERT_TRUE(storage.migrate(1));
    EXPECT_EQ(schema_version(storage), "1");
    // The extension row existed before the column did, so it takes the default, an empty JSON
    // list.
    EXPECT_EQ(query_rows(storage.raw(), "select features from extension"), (Rows{{"[]"}}));

    ASSERT_TRUE(storage.migrate(2));
    EXPECT_EQ(schema_version(storage), "2");
    // The old parameter row has no such flag and becomes required, the default a new database uses
    // too.
    EXPECT_EQ(query_rows(storage.raw(), "select is_required from extension_param"), (Rows{{"1"}}));
    EXPECT_EQ(query_rows(storage.raw(), "select count(*) from extension_function"), (Rows{{"0"}}));

    // The added columns come last.
    auto ext_cols = query_rows(storage.raw(), "pragma table_info(extension)");
    // In a new database features stands between file_name and icon_color; here it is last. Code
    // must therefore read columns by name, not by position.
    EXPECT_EQ(ext_cols.back()[1], "features");
    auto param_cols = query_rows(storage.raw(), "pragma table_info(extension_param)");
    EXPECT_EQ(param_cols.back()[1], "is_required");
}

TEST(Migrations, UpgradedAndNewDatabasesReadTheSameRecords) {
    testing::TempDir dir;
    auto old = old_layout_storage(dir);
    ASSERT_TRUE(old.migrate(1));
    ASSERT_TRUE(old.migrate(2));
    auto fresh = open_storage("");
    ASSERT_TRUE(fresh.insert_record(
        "extension",
        ExtensionRecord{
            "ext1", 1, "n", "1.0", "T", "s", "l", "u", "setup", "f", {}, "c", "data:", true}));
    ASSERT_TRUE(fresh.insert_record(
        "extension_param",
        ExtensionParamRecord{"ext1", "token", "Token", "secret_string", std::nullopt, true, 0}));

    // Pointers, so that the loop works on the two storages themselves and not on copies.
    for (auto* s : {&old, &fresh}) {
        auto ext = s->find_records_with<ExtensionRecord>("select * from extension", {});
        // A failed query also answers with an empty list, so the size is checked first; otherwise
        // two failures would compare as equal below.
        ASSERT_EQ(ext.size(), 1u);
        EXPECT_TRUE(ext[0].is_installed);
        EXPECT_TRUE(ext[0].features.empty());
    }
    // The two "select *" results have their columns in different orders, and equal records show
    // that decoding does not depend on it.
    EXPECT_EQ(old.find_records_with<ExtensionRecord>("select * from extension", {}),
              fresh.find_records_with<ExtensionRecord>("select * from extension", {}));
    EXPECT_EQ(old.find_records_with<ExtensionParamRecord>("select * from extension_param", {}),
              fresh.find_records_with<ExtensionParamRecord>("select * from extension_param", {}));
}

TEST(Migrations, AFailedStepChangesNothingAndKeepsTheVersion) {
    testing::TempDir dir;
    auto storage = old_layout_storage(dir);
    ASSERT_TRUE(storage.migrate(1));
    // Migrations do not check the stored version first. Running step 1 twice reaches the alter
    // statement, which SQLite refuses because the column is there.
    auto again = storage.migrate(1);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), AppError::Kind::Storage);
    EXPECT_EQ(again.error().display(), "duplicate column name: features");
    EXPECT_EQ(schema_version(storage), "1");

    // Migration 2 over a database that has the function table but not the
    // flag: the create does nothing, the column is added.
    query_rows(storage.raw(),
               "create table extension_function (extension_id text not null, "
               "name text not null, complete text not null)");
    ASSERT_TRUE(storage.migrate(2));
    EXPECT_EQ(schema_version(storage), "2");

    // A step that fails part-way leaves none of its statements behind.
    testing::TempDir dir2;
    auto partial = old_layout_storage(dir2);
    // Adding the flag beforehand makes step 2 fail at its own alter statement.
    query_rows(partial.raw(), "alter table extension_param add column is_required int");
    query_rows(partial.raw(), "drop table if exists extension_function");
    // Step 1 was not run on this database, yet step 2 gets as far as its SQL: the order of the
    // steps is up to the caller.
    auto failed = partial.migrate(2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "duplicate column name: is_required");
    EXPECT_EQ(query_rows(partial.raw(),
                         "select count(*) from sqlite_master where "
                         "name='extension_function'")[0][0],
              "0");
    // The version is written in the same all-or-nothing step, so a failure leaves the row as
    // missing as it was.
    EXPECT_EQ(schema_version(partial), "absent");
}

TEST(Migrations, ClosedStorageAndUnknownNumbers) {
    auto storage = open_storage("");
    // Two is the last step there is, so 3 is refused by number and not by a failing statement.
    auto unknown = storage.migrate(3);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "Invalid migration version");
    storage.close();
    // The closed check comes before the number check: 0 and 7 are no valid steps, yet they get the
    // same answer as 1 and 2.
    for (std::uint64_t v : {0u, 1u, 2u, 7u}) {
        auto r = storage.migrate(v);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), AppError::not_connected());
    }
}

}  // namespace
}  // namespace quorvel
