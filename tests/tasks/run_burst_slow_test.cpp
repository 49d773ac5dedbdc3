// Task runs that wait on each other for the tasks database: a burst of runs
// started at once, and runs held up by one whose query outlasts the busy
// time-out. Real time passes while they wait, hence the slow label.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "probe_fixture.h"

namespace quorvel {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Many runs started at once over tasks that share a few new target tables:
// every run succeeds, every row arrives and every run is journalled.
TEST(TaskRunsAtOnce, ABurstIntoSharedNewTablesFailsNone) {
    constexpr int kRuns = 400;
    constexpr int kTables = 8;
    constexpr int kRows = 500;
    testing::ProbeApp app;
    std::vector<std::string> tasks;
    for (int i = 0; i < kRuns; ++i) {
        tasks.push_back(app.add_task(
            "with recursive k(j) as (select 1 union all select j + 1 from k where j < " +
                std::to_string(kRows) + ") select 'task-" + std::to_string(i) +
                "-' || j as id, j as n from k",
            {}, "burst_" + std::to_string(i % kTables)));
    }
    std::vector<std::string> runs;
    for (const auto& task : tasks) {
        runs.push_back(app.ok("run_task", Json{{"task_id", task}})["task_run_id"]);
    }
    corvane::wait_for_task_runs();
    std::map<std::string, int> errors;
    for (const auto& id : runs) {
        Json run = app.ok("get_task_run", Json{{"task_run_id", id}});
        if (run["result"] != "success")
            ++errors[run["status"].get<std::string>() + ": " + run["error"].get<std::string>()];
    }
    for (const auto& [error, count] : errors) ADD_FAILURE() << count << " runs: " << error;
    auto db = testing::open_plain(app.tasks_db());
    for (int t = 0; t < kTables; ++t) {
        EXPECT_EQ(testing::query_rows(db.raw(), "select count(*) from burst_" + std::to_string(t)),
                  (Rows{{std::to_string(kRuns / kTables * kRows)}}));
    }
    auto storage = CorvaneApp(app.shell).system_db_conn();
    EXPECT_EQ(testing::query_rows(storage->raw(),
                                  "select event_type, count(*) from event where event_type like "
                                  "'%run%' group by event_type order by event_type"),
              (Rows{{"sql_run_success", std::to_string(kRuns)},
                    {"task_run_success", std::to_string(kRuns)}}));
}

// A run whose query takes longer than the busy time-out holds the write
// lock of the tasks database all that time: the run started after it waits
// for it rather than failing. A lock held as long by another program, with
// nothing moving, still fails the run as the busy time-out says.
TEST(TaskRunsAtOnce, ARunWaitsForASlowRunBeforeItButNotForAStuckLock) {
    testing::ProbeApp app;
    const auto conn = app.add_connection("Probe", "", Json{{"token", "t"}});
    const auto slow =
        app.add_task("select 'slow' as id, probe_sleep(7000) as waited", {conn}, "slow_one");
    const auto quick = app.add_task("select 'quick' as id", {}, "quick_one");

    const std::string slow_run = app.ok("run_task", Json{{"task_id", slow}})["task_run_id"];
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Json waited = app.run_and_wait(quick);
    EXPECT_EQ(waited["result"], "success") << waited;
    EXPECT_GE(waited["duration"].get<int>(), 5000) << waited;
    EXPECT_EQ(app.wait_run(slow_run)["result"], "success");

    auto other = testing::open_plain(app.tasks_db());
    ASSERT_TRUE(other.exec("begin immediate"));
    Json stuck = app.run_and_wait(quick);
    ASSERT_TRUE(other.exec("rollback"));
    EXPECT_EQ(stuck["result"], "failure");
    EXPECT_EQ(stuck["error"], "database is locked");
    EXPECT_GE(stuck["duration"].get<int>(), 5000) << stuck;
}

}  // namespace
}  // namespace quorvel
