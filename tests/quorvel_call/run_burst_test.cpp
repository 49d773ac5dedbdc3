// A script that starts a thousand task runs at once through quorvel-call,
// under the open-files limit a desktop session usually gives a program.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/call_process.h"
#include "support/testing.h"
#include "util/json.h"

namespace quorvel {
namespace {

// The soft limit on open files, lowered for the processes started while it
// lives (children inherit it) and given back after.
class OpenFilesLimit {
  public:
    explicit OpenFilesLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFilesLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    OpenFilesLimit(const OpenFilesLimit&) = delete;
    OpenFilesLimit& operator=(const OpenFilesLimit&) = delete;

  private:
    rlimit saved_{};
};

// Every run is refused by nothing, ends "stopped"/"success", and its record
// agrees with its table: each run adds kRows new rows, so a table that took
// n runs holds n * kRows rows and its runs counted kRows, 2 * kRows, ... in
// the order they committed.
TEST(QuorvelCallRuns, AThousandAtOnceUnderTheUsualOpenFilesLimitFailNone) {
    constexpr int kRuns = 1000;
    constexpr int kTasks = 4;
    constexpr int kRows = 3;
    testing::TempDir data;
    std::string setup = "set_secret_key {\"secret_key\":\"pw\"}\n";
    for (int t = 0; t < kTasks; ++t) {
        const std::string sql =
            "with recursive k(j) as (select 1 union all select j + 1 from k "
            "where j < " +
            std::to_string(kRows) +
            ") select lower(hex(randomblob(8))) || '-' || j as id, j as n "
            "from k";
        setup += "add_record " +
                 util::dump_compact(
                     Json{{"record", Json::array({"task", "Burst " + std::to_string(t), sql,
                                                  Json::array(), "burst_" + std::to_string(t)})}}) +
                 "\n";
    }
    const auto made = testing::run_call(data.path(), setup);
    ASSERT_EQ(made.size(), static_cast<std::size_t>(kTasks + 1));
    std::vector<std::string> tasks;
    for (int t = 0; t < kTasks; ++t) {
        const auto [status, reply] = testing::reply_of(made, static_cast<std::size_t>(t + 2));
        ASSERT_EQ(status, "ok") << reply;
        tasks.push_back(Json::parse(reply).get<std::string>());
    }

    std::string burst;
    for (int i = 0; i < kRuns; ++i) {
        burst += "& run_task " + util::dump_compact(Json{{"task_id", tasks[i % kTasks]}}) + "\n";
    }
    burst += "wait\n";
    // Another program holds the tasks database's write lock while the burst
    // starts, for less than a run waits for it, as a long run would: the
    // runs started meanwhile all wait for it at once.
    const std::string tasks_path =
        (testing::app_folder(data.path()) / "data" / "tasks.sqlite").string();
    auto other = testing::open_plain(tasks_path);
    ASSERT_TRUE(other.exec("pragma journal_mode=wal"));
    ASSERT_TRUE(other.exec("begin immediate"));
    std::thread holder([&other] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        (void)other.exec("commit");
    });
    std::vector<std::string> replies;
    {
        OpenFilesLimit limit(1024);
        replies = testing::run_call(data.path(), burst);
    }
    holder.join();
    std::map<std::string, int> refusals;
    for (int i = 1; i <= kRuns; ++i) {
        const auto [status, reply] = testing::reply_of(replies, static_cast<std::size_t>(i));
        if (status != "ok") ++refusals[status + " " + reply];
    }
    for (const auto& [text, count] : refusals) ADD_FAILURE() << count << " calls: " << text;

    auto db = testing::open_plain((testing::app_folder(data.path()) / "system.sqlite").string());
    for (const auto& row :
         testing::query_rows(db.raw(),
                             "select status, result, error, count(*) from task_run "
                             "where not (status = 'stopped' and result = 'success') "
                             "group by status, result, error")) {
        ADD_FAILURE() << row[3] << " runs " << row[0] << "/" << row[1] << ": " << row[2];
    }
    EXPECT_EQ(testing::query_rows(db.raw(), "select count(*) from task_run")[0][0],
              std::to_string(kRuns));

    auto tasks_db = testing::open_plain(tasks_path);
    for (int t = 0; t < kTasks; ++t) {
        SCOPED_TRACE("task " + std::to_string(t));
        const auto counted =
            testing::query_rows(db.raw(), "select rows from task_run where task_id = '" + tasks[t] +
                                              "' and result = 'success' order by rows");
        std::vector<std::vector<std::string>> expected;
        for (std::size_t n = 1; n <= counted.size(); ++n) {
            expected.push_back({std::to_string(n * kRows)});
        }
        EXPECT_EQ(counted, expected);
        EXPECT_EQ(testing::query_rows(tasks_db.raw(),
                                      "select count(*) from burst_" + std::to_string(t))[0][0],
                  std::to_string(counted.size() * kRows));
    }
}

}  // namespace
}  // namespace quorvel
