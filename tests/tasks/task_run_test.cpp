// Task runs end to end in one process: a task over a connection of the probe
// extension, run on its own thread into the tasks database.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "dashboard/sqlite_dashboard.h"
#include "probe_fixture.h"
#include "util/encrypt/cipher.h"

namespace quorvel {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs one task twice against the same target table. The probe yields the same five items both
// times, so the table must still hold 5 rows after the second run; plain appending would give 10.
TEST(TaskRun, RowsLandInTheTargetTableAndASecondRunUpserts) {
    testing::ProbeApp app;
    const auto conn = app.add_connection("Probe", "p_", Json{{"token", "t-1"}});
    const auto task = app.add_task(
        "select item_id, org_key, label, amount, probe_received() as seen from probe_items(5)",
        {conn}, "items");

    // The command answers while the run is still under way, so the reply is a snapshot with no
    // result and zero duration. Its id is what the final state is fetched by below.
    auto started = app.ok("run_task", Json{{"task_id", task}});
    EXPECT_EQ(started["status"], "started");
    EXPECT_EQ(started["duration"], 0);
    EXPECT_EQ(started["result"], "");
    EXPECT_EQ(started["task_run_id"].get<std::string>().size(), 10u);

    Json run = app.wait_run(started["task_run_id"]);
    EXPECT_EQ(run["result"], "success") << run;
    EXPECT_EQ(run["rows"], 5);
    EXPECT_EQ(run["error"], "");

    // A separate plain connection reads the database file, so the counts below see only what the
    // run has committed.
    auto db = testing::open_plain(app.tasks_db());
    EXPECT_EQ(testing::query_rows(db.raw(), "select count(*) from items")[0][0], "5");
    // The setup function got the declared parameters the connection has.
    EXPECT_EQ(testing::query_rows(db.raw(), "select distinct seen from items")[0][0],
              R"({"prefix":"p_","token":"t-1"})");
    // The comparison is exact: no index at all, or a second one beside it, fails here.
    EXPECT_EQ(testing::query_rows(db.raw(),
                                  "select name from sqlite_master where type='index' "
                                  "and tbl_name='items'"),
              (Rows{{"items_uk"}}));

    // The row count of a run is what its query delivered, not how far the table grew: this run
    // reports 5 while the table gains nothing.
    Json second = app.run_and_wait(task);
    EXPECT_EQ(second["result"], "success");
    EXPECT_EQ(second["rows"], 5);
    EXPECT_EQ(testing::query_rows(db.raw(), "select count(*) from items")[0][0], "5");

    // The app starts fresh, so this is its whole journal in order. Each run leaves two entries,
    // the query's before the task's.
    EXPECT_EQ(app.journal_kinds(), (std::vector<std::string>{
                                       "connection_insert", "task_insert", "sql_run_success",
                                       "task_run_success", "sql_run_success", "task_run_success"}));
    auto runs = app.ok("get_task_runs", Json{{"task_id", task}, {"limit", 10}});
    EXPECT_EQ(runs.size(), 2u);

    // The entries carry the run's id, its row count and its duration.
    auto storage = CorvaneApp(app.shell).system_db_conn();
    // Both runs have matching entries, four in all. Ordering by rowid with a limit of 2 keeps the
    // first run's pair, which is why the ids are compared with the first run's: data[0] is the
    // query entry, data[1] the task entry.
    auto data = testing::query_rows(
        storage->raw(),
        "select event_type, event_data ->> 'task_run_id', event_data ->> 'rows', "
        "event_data ->> 'sql_query', json_type(event_data, '$.duration') from event "
        "where event_type like '%run_success' order by rowid limit 2");
    // Must stop the test on a mismatch, since data[0] and data[1] are indexed below.
    ASSERT_EQ(data.size(), 2u);
    for (const auto& row : data) {
        EXPECT_EQ(row[1], started["task_run_id"].get<std::string>()) << row[0];
        EXPECT_EQ(row[2], "5") << row[0];
        // Only the JSON type of the duration is checked, as its value differs from run to run.
        EXPECT_EQ(row[4], "integer") << row[0];
    }
    EXPECT_EQ(
        data[0][3],
        "select item_id, org_key, label, amount, probe_received() as seen from probe_items(5)");
    // Only the query entry carries the SQL text. For a key that is absent, ->> gives an SQL null,
    // expected here as the text NULL.
    EXPECT_EQ(data[1][3], "NULL");
}

TEST(TaskRun, FailuresEndTheRunWithTheirText) {
    testing::ProbeApp app;
    const auto conn = app.add_connection("Probe", "", Json{{"token", "t"}});

    struct Case {
        std::string name;
        std::string sql;
        std::vector<std::string> connections;
        std::string error;
        // Whether a failed query entry comes just before the failed task entry. It is false where
        // the run ends before its query is executed, as with a connection that cannot be found.
        bool sql_event;
    };
    // The last case uses a table that the probe connection would provide but lists no connection.
    // It runs after a case that did load the extension, so it also shows that nothing loaded for
    // one run carries over to the next.
    const std::vector<Case> cases = {
        {"missing connection",
         "select 1 as a",
         {"gone000000"},
         "Failed to get connection gone000000",
         false},
        {"failing query",
         "select * from no_such_table",
         {conn},
         "no such table: no_such_table",
         true},
        {"no extension loaded",
         "select * from probe_items(1)",
         {},
         "no such table: probe_items",
         true},
    };
    for (const auto& c : cases) {
        // The address difference gives the index of the case, so the targets are t_0, t_1 and t_2.
        // This needs c to be a reference into the vector, not a copy.
        const auto task = app.add_task(c.sql, c.connections, "t_" + std::to_string(&c - &cases[0]));
        Json run = app.run_and_wait(task);
        EXPECT_EQ(run["status"], "stopped") << c.name;
        EXPECT_EQ(run["result"], "failure") << c.name;
        EXPECT_EQ(run["rows"], 0) << c.name;
        EXPECT_EQ(run["error"], c.error) << c.name;
        auto kinds = app.journal_kinds();
        EXPECT_EQ(kinds.back(), "task_run_failure") << c.name;
        auto storage = CorvaneApp(app.shell).system_db_conn();
        // The newest journal entry must carry the same text as the run itself.
        EXPECT_EQ(testing::query_rows(storage->raw(),
                                      "select event_data ->> 'error_text' from event "
                                      "order by rowid desc limit 1")[0][0],
                  c.error)
            << c.name;
        // The entry before the last tells the cases apart. After the first case the journal is
        // connection_insert, task_insert, task_run_failure, so index 3 - 2 = 1 is the task_insert
        // and no query entry is found.
        EXPECT_EQ(kinds[kinds.size() - 2] == "sql_run_failure", c.sql_event) << c.name;
    }

    // A setup function that refuses its arguments fails the run with its text.
    const auto refusing = app.add_connection("Refusing", "", Json{{"probe_fail", "yes"}});
    // The query is valid without any connection, so the failure can only come from the setup.
    Json refused = app.run_and_wait(app.add_task("select 1 as a", {refusing}, "refused"));
    EXPECT_EQ(refused["error"], "probe setup refused");

    // A connection whose extension left the catalogue.
    auto storage = CorvaneApp(app.shell).system_db_conn();
    // Written straight into the table, because the row must name an extension that the catalogue
    // does not have.
    testing::query_rows(storage->raw(),
                        "insert into connection values ('orphan0000', 'gone-ext', 'O', '')");
    Json orphan = app.run_and_wait(app.add_task("select 1 as a", {"orphan0000"}, "orphan"));
    EXPECT_EQ(orphan["error"], "Failed to get extension gone-ext");

    // A credential that the unlocked password cannot decrypt.
    auto text = util::encrypt::encrypt_str("{}", "another password");
    testing::query_rows(storage->raw(),
                        "insert into connection values ('locked0000', 'probe-ext', "
                        "'L', '')");
    testing::query_rows(storage->raw(),
                        "insert into credential values ('cred000000', 'locked0000', "
                        "1, '" +
                            *text + "')");
    // The error names the credential, not the connection that it belongs to.
    Json locked = app.run_and_wait(app.add_task("select 1 as a", {"locked0000"}, "locked"));
    EXPECT_EQ(locked["error"], "Credential cred000000 decryption with password failed");
}

// These refusals come back from the command itself, before a run exists; the closing count checks
// that none of them left a row in task_run.
TEST(TaskRun, CommandRefusals) {
    testing::ProbeApp app;
    EXPECT_EQ(app.call("run_task", Json{{"task_id", "nope"}})->value, "Task nope not found");
    auto storage = CorvaneApp(app.shell).system_db_conn();
    testing::query_rows(storage->raw(),
                        "insert into task values ('t-empty', 'T', '', '[]', 'select 1')");
    EXPECT_EQ(app.call("run_task", Json{{"task_id", "t-empty"}})->value, "Target table is empty");
    // A task that is there but cannot be read is not called missing.
    testing::query_rows(storage->raw(),
                        "insert into task values ('t-broken', x'54', 'out', '[]', 'select 1')");
    EXPECT_EQ(app.call("run_task", Json{{"task_id", "t-broken"}})->value,
              "column `title`: invalid type: blob, expected text");
    EXPECT_EQ(testing::query_rows(storage->raw(), "select count(*) from task_run")[0][0], "0");
}

// Eight runs at once into different tables of the tasks database, with an
// editor query on that database meanwhile: every run ends, none is lost.
TEST(TaskRun, ConcurrentRunsAllEnd) {
    testing::ProbeApp app;
    const auto conn = app.add_connection("Probe", "", Json{{"token", "t"}});
    std::vector<std::string> runs;
    // Each run starts as soon as its task is added, so later tasks are added while earlier runs
    // may already be writing.
    for (int i = 0; i < 8; ++i) {
        const auto task = app.add_task("select item_id, label, amount from probe_items(2000)",
                                       {conn}, "many_" + std::to_string(i));
        runs.push_back(app.ok("run_task", Json{{"task_id", task}})["task_run_id"]);
    }
    const std::string editor =
        app.ok("open_editor",
               Json{{"editor_type", "tasks"}, {"connections", Json::array()}, {"sql_query", ""}});
    auto query =
        app.call("editor_query",
                 Json{{"editor_id", editor}, {"sql_query", "select count(*) from sqlite_master"}});
    EXPECT_TRUE(query->ok) << query->json_text();
    int locked = 0;
    for (const auto& id : runs) {
        Json run = app.wait_run(id);
        if (run["result"] != "success") {
            // A failure for any reason other than a lock is reported with its run here; lock
            // failures are counted, and the final check requires that count to be zero.
            EXPECT_NE(run["error"].get<std::string>().find("locked"), std::string::npos) << run;
            ++locked;
        } else {
            EXPECT_EQ(run["rows"], 2000);
        }
    }
    std::printf("[ info ] %d of 8 concurrent runs ended with a locked database\n", locked);
    EXPECT_EQ(locked, 0);
}

// Two runs into one new target table: the other run creates the table while
// this one finds it missing and goes to create it too (the other run's
// create is held open until this one waits on its lock). This one then
// appends to the table the other made.
TEST(TaskRun, ARunThatFindsItsNewTableMadeMeanwhileAppendsToIt) {
    testing::TempDir dir;
    const std::string file = dir.file("tasks.sqlite");
    auto other = testing::open_plain(file);
    // In WAL mode a reader is not blocked by an open write transaction and sees the last committed
    // state. That lets the run look for the table and find it missing while the create below is
    // uncommitted.
    ASSERT_TRUE(other.exec("pragma journal_mode=wal"));
    // Takes the write lock at once, so the run's own create has to wait until the commit.
    ASSERT_TRUE(other.exec("begin immediate"));
    ASSERT_TRUE(other.exec("create table shared as select 'other' as id, 1 as n"));

    // Starts as an error because an ASSERT inside the thread's lambda leaves only the lambda: if
    // opening or attaching fails there, this value remains and the check after the join reports
    // it.
    AppResult<AppendedTable> appended = fail(AppError::unspecified("not run"));
    std::thread run([&] {
        auto ws = SqliteDashboard::for_conn_string("");
        ASSERT_TRUE(ws);
        ASSERT_TRUE(ws->attach_db("data", file));
        appended = ws->append_to_table("data", "shared", "select 'this' as id, 2 as n");
    });
    // Gives the thread time to find the table missing and block on the lock before the commit
    // makes the table visible.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(other.exec("commit"));
    // The thread writes to a local by reference, so it must have ended before that result is read.
    run.join();

    ASSERT_TRUE(appended) << appended.error().display();
    // The total covers the whole table: one row from the other connection plus the one appended.
    EXPECT_EQ(appended->total_rows, 2u);
    EXPECT_EQ(testing::query_rows(other.raw(), "select id, n from shared order by n"),
              (Rows{{"other", "1"}, {"this", "2"}}));
}

}  // namespace
}  // namespace quorvel
