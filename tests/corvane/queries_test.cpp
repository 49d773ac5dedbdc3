// Record reads, metrics and the bulk clears over fixtures with real time
// stamps.
#include <gtest/gtest.h>

#include "corvane/corvane_app.h"
#include "fields/json_write.h"
#include "support/fake_shell.h"
#include "support/testing.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kT0 = 1765800000000;  // a December 2025 time stamp

class Queries : public ::testing::Test {
  protected:
    void run(const std::string& task, std::uint64_t at, const std::string& result,
             std::uint64_t duration, const std::string& error = "") {
        auto s = app.system_db_conn();
        ASSERT_TRUE(
            s->insert_record("task_run", TaskRunRecord{"r" + std::to_string(n_++), task, at,
                                                       "stopped", duration, result, 3, error}));
    }
    void task(const std::string& id, const std::string& title) {
        auto s = app.system_db_conn();
        ASSERT_TRUE(
            s->insert_record("task", TaskRecord{id, title, "tt_" + id, {"c1"}, "select 1"}));
    }
    testing::TempDir dir;
    CorvaneApp app{testing::fake_shell(dir.path())};
    int n_ = 0;
};

TEST_F(Queries, TasksWithTheirLatestRunSortedByTitleBytes) {
    task("t1", "beta");
    task("t2", "Zulu");
    task("t3", "alpha");
    run("t1", kT0 + 100, "failure", 10, "x");
    run("t1", kT0 + 200, "success", 20);
    run("t3", kT0 + 300, "failure", 30, "y");
    auto tasks = app.read_tasks();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0],
              (TaskSummaryRecord{"t2", "Zulu", "tt_t2", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(tasks[1],
              (TaskSummaryRecord{"t3", "alpha", "tt_t3", kT0 + 300, std::string("failure"), 3}));
    EXPECT_EQ(tasks[2],
              (TaskSummaryRecord{"t1", "beta", "tt_t1", kT0 + 200, std::string("success"), 3}));
}

TEST_F(Queries, FetchTaskAndRuns) {
    task("t1", "T");
    auto t = app.fetch_task("t1");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->target_path, dir.file("data") + "/tasks.sqlite");
    EXPECT_EQ(
        to_json_text(*t).value(),
        R"({"task_id":"t1","title":"T","target_path":")" + dir.file("data") +
            R"(/tasks.sqlite","target_table":"tt_t1","connections":["c1"],"sql_query":"select 1"})");
    EXPECT_EQ(app.fetch_task(" t1").error(), AppError::message("Task  t1 not found"));

    for (int i = 0; i < 5; ++i) run("t1", kT0 + i, "success", 1);
    auto runs = app.read_task_runs("t1", 3);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].created_at, kT0 + 4);
    EXPECT_EQ(runs[2].created_at, kT0 + 2);
    EXPECT_TRUE(app.read_task_runs("t1", 0).empty());
    EXPECT_EQ(app.fetch_task_run(runs[0].task_run_id).value(), runs[0]);
    EXPECT_EQ(app.fetch_task_run("zz").error(), AppError::message("Task run zz not found"));
}

// Without a data folder there is no database to read (nothing is written to
// a throw-away one): the readers answer their empty forms.
TEST(QueriesWithoutFolder, ReadersAnswerTheirEmptyForms) {
    testing::TempDir dir;
    CorvaneApp app(testing::fake_shell(dir.path()));
    ASSERT_TRUE(app.system_db_conn()->insert_record("task", TaskRecord{"t", "T", "x", {}, "q"}));
    EXPECT_EQ(app.fetch_task("t")->target_path, dir.file("data") + "/tasks.sqlite");
    CorvaneApp lost(testing::fake_shell(std::nullopt));
    EXPECT_TRUE(lost.read_tasks().empty());
    EXPECT_TRUE(lost.read_connections().empty());
    EXPECT_EQ(lost.read_setup(), SetupObject{});
    EXPECT_EQ(lost.fetch_connection("c").error(), AppError::message("Connection c not found"));
}

TEST_F(Queries, ConnectionsAndCredentials) {
    auto s = app.system_db_conn();
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c2", "e", "b", ""}));
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c1", "e", "A", "p"}));
    ASSERT_TRUE(s->insert_record("credential", CredentialRecord{"k1", "c1", kT0, "secret"}));
    ASSERT_TRUE(s->insert_record("credential", CredentialRecord{"k2", "c1", kT0 + 5, "secret"}));
    EXPECT_EQ(app.read_connections(),
              (std::vector<ConnectionObject>{{"c1", "e", "A", "p"}, {"c2", "e", "b", ""}}));
    EXPECT_EQ(app.fetch_connection("c2").value(), (ConnectionObject{"c2", "e", "b", ""}));
    EXPECT_EQ(app.read_credentials("c1"),
              (std::vector<CredentialObject>{{"k2", "c1", kT0 + 5}, {"k1", "c1", kT0}}));
    EXPECT_TRUE(app.read_credentials("c2").empty());
}

TEST_F(Queries, MetricsOnANewDatabase) {
    auto m = app.read_metrics();
    ASSERT_TRUE(m);
    EXPECT_EQ(to_json_text(*m).value(),
              R"({"average_task_duration":null,"last_task_failure":null,"total_connections":0,)"
              R"("total_installed_extensions":0,"total_tasks":0,"total_task_runs":0})");
}

TEST_F(Queries, MetricsOverRunsAndExtensions) {
    task("t1", "one");
    task("t2", "two");
    task("t3", "three");
    run("t1", kT0 + 10, "success", 100);
    run("t1", kT0 + 20, "failure", 999, "older failure");
    run("t2", kT0 + 30, "failure", 5, "latest failure");
    run("t3", kT0 + 5, "failure", 1, "earlier");
    run("t3", kT0 + 40, "success", 200);
    auto s = app.system_db_conn();
    for (std::uint64_t rev : {1u, 2u}) {
        ASSERT_TRUE(s->insert_record(
            "extension",
            ExtensionRecord{.extension_id = "x", .revision = rev, .is_installed = true}));
    }
    ASSERT_TRUE(s->insert_record("extension", ExtensionRecord{.extension_id = "y", .revision = 1}));
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c1", "x", "C", ""}));

    auto m = app.read_metrics();
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->average_task_duration, 150.0);
    ASSERT_TRUE(m->last_task_failure);
    EXPECT_EQ(*m->last_task_failure, (TaskSummaryError{"t2", kT0 + 30, "latest failure"}));
    EXPECT_EQ(m->total_connections, 1u);
    EXPECT_EQ(m->total_installed_extensions, 1u);
    EXPECT_EQ(m->total_tasks, 3u);
    EXPECT_EQ(m->total_task_runs, 5u);
    EXPECT_EQ(
        to_json_text(*m).value(),
        R"({"average_task_duration":150.0,"last_task_failure":{"task_id":"t2","last_run_at":)" +
            std::to_string(kT0 + 30) +
            R"(,"last_run_error":"latest failure"},"total_connections":1,)"
            R"("total_installed_extensions":1,"total_tasks":3,"total_task_runs":5})");
}

TEST_F(Queries, ClearsEmptyTheirTablesAndJournalIt) {
    task("t1", "one");
    run("t1", kT0, "success", 1);
    auto s = app.system_db_conn();
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c1", "x", "C", ""}));
    ASSERT_TRUE(app.clear_tasks());
    EXPECT_TRUE(app.read_tasks().empty());
    EXPECT_EQ(app.read_metrics()->total_task_runs, 0u);
    EXPECT_EQ(app.read_connections().size(), 1u);
    ASSERT_TRUE(app.clear_connections());
    EXPECT_TRUE(app.read_connections().empty());
    auto page = app.read_events(UINT64_MAX >> 1, 0, 10);
    ASSERT_EQ(page->items.size(), 2u);
    std::set<std::string> kinds{page->items[0].event_type, page->items[1].event_type};
    EXPECT_EQ(kinds, (std::set<std::string>{"tasks_clear", "connections_clear"}));
}

}  // namespace
}  // namespace quorvel
