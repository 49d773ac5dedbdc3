// The start-up version step over the states a stored database can be in:
// current (nothing happens, nothing is asked), behind in schema, version or
// both (migrations, the stored version, a catalogue refresh), and the
// failures it drops.
#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"

namespace quorvel {
namespace {

using testing::Rows;
namespace fs = std::filesystem;

class PrepareVersion : public testing::CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        // The entry carries a function and a parameter with is_required, the two things schema 1
        // lacks in the cases below, so its rows can be stored only in a migrated layout.
        catalogue_entry(
            "demo",
            {{"extension_id", "demo"},
             {"functions", {{"demo_rows", {{"complete", "demo_rows()"}}}}},
             {"setup_config",
              {{"token",
                {{"label", "Token"}, {"type", "secret_string"}, {"is_required", false}}}}}});
    }
    // Runs SQL on the stored database, to put it in an earlier state.
    void alter(const std::string& sql) const {
        auto s = storage();
        // Opened without SQLITE_OPEN_CREATE, so a wrong path fails here instead of giving the SQL
        // a new, empty database.
        auto r = sql::Database::open(s.path(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->exec_batch(sql)) << sql;
    }
    // A missing value shows as a missing row, so the result has fewer than two rows; app_version
    // sorts first.
    Rows stored_setup() const {
        return rows(
            "select setup_id, value from setup where setup_id in "
            "('app_version', 'schema_version') order by setup_id");
    }
    // True for exactly one request and demo as the sole extension stored, so a refresh that was
    // sent but failed does not pass.
    bool refreshed() const {
        auto seen = service().requests();
        return seen.size() == 1 && seen[0].path == "desktop/extensions" &&
               rows("select extension_id from extension") == Rows{{"demo"}};
    }
};

TEST_F(PrepareVersion, ACurrentDatabaseIsLeftAloneAndNothingIsFetched) {
    // A new database is current from the start.
    SetupObject setup = app.read_setup();
    ASSERT_EQ(setup.app_version, "0.2.4");
    ASSERT_EQ(setup.schema_version, 2u);
    ASSERT_TRUE(app.prepare_version(setup));
    EXPECT_EQ(setup.app_version, "0.2.4");
    EXPECT_EQ(setup.schema_version, 2u);
    EXPECT_TRUE(service().requests().empty());
    EXPECT_TRUE(rows("select * from extension").empty());

    // A later schema with this version: still nothing, not even an open.
    CorvaneApp lost(testing::fake_shell(std::nullopt));
    // This app has no data folder, so success shows that the step decided from the values alone.
    // Schema 3 is ahead of 2 and counts as current.
    SetupObject later{"0.2.4", "", 3};
    EXPECT_TRUE(lost.prepare_version(later));
    EXPECT_EQ(later, (SetupObject{"0.2.4", "", 3}));
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(PrepareVersion, StatesBehindAreBroughtUpAndTheCatalogueRefreshed) {
    struct Case {
        const char* what;
        const char* sql;  // turns the new database into the stored state
        SetupObject after;
        Rows stored;  // app_version and schema_version rows afterwards
    };
    // Dropping extension_function and the is_required column turns the new layout back into schema
    // 1. With the schema row deleted the version reads as 0: migration 1 fails, the step still
    // succeeds and stores 0.2.4, and the schema stays 0 with no row. The newer database keeps
    // schema 3, but its 0.3.0 is overwritten with 0.2.4.
    const Case cases[] = {
        {"an earlier release, current schema",
         "update setup set value='0.1.9' where setup_id='app_version';",
         {"0.2.4", "", 2},
         {{"app_version", "0.2.4"}, {"schema_version", "2"}}},
        {"schema 1 of an earlier release: migration 2 only",
         "drop table extension_function;"
         "alter table extension_param drop column is_required;"
         "update setup set value='1' where setup_id='schema_version';"
         "update setup set value='0.1.9' where setup_id='app_version';",
         {"0.2.4", "", 2},
         {{"app_version", "0.2.4"}, {"schema_version", "2"}}},
        {"this release with schema 1: migration, no version write",
         "drop table extension_function;"
         "alter table extension_param drop column is_required;"
         "update setup set value='1' where setup_id='schema_version';",
         {"0.2.4", "", 2},
         {{"app_version", "0.2.4"}, {"schema_version", "2"}}},
        {"schema version missing over the newer columns: migration 1 fails",
         "delete from setup where setup_id='schema_version';"
         "update setup set value='' where setup_id='app_version';",
         {"0.2.4", "", 0},
         {{"app_version", "0.2.4"}}},
        {"a newer release's database",
         "update setup set value='3' where setup_id='schema_version';"
         "update setup set value='0.3.0' where setup_id='app_version';",
         {"0.2.4", "", 3},
         {{"app_version", "0.2.4"}, {"schema_version", "3"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = home.path() / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        CorvaneApp here(testing::fake_shell(folder));
        // The helpers that alter and read the database take no app, so the fixture's own has to be
        // pointed at this case's folder first.
        app = here;
        // The first open creates the database, which has to exist before alter() can change it.
        ASSERT_TRUE(here.system_db_conn());
        alter(c.sql);
        service().reset();

        SetupObject setup = here.read_setup();
        ASSERT_TRUE(here.prepare_version(setup));
        EXPECT_EQ(setup, c.after);
        EXPECT_EQ(stored_setup(), c.stored);
        EXPECT_TRUE(refreshed());
        // The refresh wrote into the migrated layout.
        EXPECT_EQ(rows("select name, complete from extension_function"),
                  (Rows{{"demo_rows", "demo_rows()"}}));
        EXPECT_EQ(rows("select name, is_required from extension_param"), (Rows{{"token", "0"}}));

        // The next start finds it current when both values are stored.
        service().reset();
        SetupObject next = here.read_setup();
        ASSERT_TRUE(here.prepare_version(next));
        // Two stored rows mean no request. The case with the failed migration 1 has one row, so
        // its next start is behind again and does ask the service.
        EXPECT_EQ(service().requests().empty(), c.stored.size() == 2);
    }
}

TEST_F(PrepareVersion, AnUnreachableServiceStillLeavesTheUpgradeApplied) {
    alter(
        "drop table extension_function;"
        "alter table extension_param drop column is_required;"
        "update setup set value='1' where setup_id='schema_version';"
        "update setup set value='0.1.9' where setup_id='app_version';");
    // Stays in force to the end of the test; nothing listens on that port, so the refresh cannot
    // get an answer.
    testing::ScopedEnv nowhere(
        "QUORVEL_SERVICE_URL",
        "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/");
    SetupObject setup = app.read_setup();
    ASSERT_TRUE(app.prepare_version(setup));
    EXPECT_EQ(setup, (SetupObject{"0.2.4", "", 2}));
    EXPECT_EQ(stored_setup(), (Rows{{"app_version", "0.2.4"}, {"schema_version", "2"}}));
    EXPECT_TRUE(rows("select * from extension").empty());
    // A refresh that fails is not journalled either.
    EXPECT_TRUE(rows("select * from event").empty());
    // The next start does not try the refresh again.
    SetupObject next = app.read_setup();
    // These are the values of a current database, for which the first test shows that no request
    // is sent.
    EXPECT_EQ(next, setup);
}

TEST_F(PrepareVersion, ADatabaseThatCannotOpenLeavesTheValuesAsRead) {
    // A folder in the database file's place makes SQLite's open fail. It has to be made before
    // anything opens the database, which would put a file there.
    fs::create_directory(home.path() / "system.sqlite");
    // Behind in both version and schema, so the step has work to do and must open the database.
    // The values are written by hand, not read from it.
    SetupObject setup{"0.1.9", "hash", 1};
    auto r = app.prepare_version(setup);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "unable to open database file");
    EXPECT_EQ(setup, (SetupObject{"0.1.9", "hash", 1}));
    EXPECT_TRUE(service().requests().empty());
}

}  // namespace
}  // namespace quorvel
