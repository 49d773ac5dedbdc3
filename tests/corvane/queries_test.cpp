// Record reads, metrics and the bulk clears over fixtures with real time
// stamps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include <sqlite3.h>

#include "corvane/corvane_app.h"
#include "fields/json_write.h"
#include "support/fake_shell.h"
#include "support/testing.h"

namespace quorvel {
namespace {

// Counted in milliseconds, which puts it far beyond 32 bits, so a time stamp narrowed on its way
// through the database would not compare equal.
constexpr std::uint64_t kT0 = 1765800000000;  // a December 2025 time stamp

// Writes tasks and runs straight into the system database of a temporary folder, past the
// commands, and checks what the application's reads make of them. Writing this way adds nothing to
// the journal. The expected values below rely on what the helpers fill in: 3 rows for each run,
// and "tt_" plus the task's id as its table.
class Queries : public ::testing::Test {
  protected:
    // The id comes from the counter, so it says nothing about a run's time: a test may add runs in
    // any order of their stamps.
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
    // Numbers the runs r0, r1 and so on within one test; the test of changed metrics also raises
    // it to get new ids and later stamps.
    int n_ = 0;
};

TEST_F(Queries, TasksWithTheirLatestRunSortedByTitleBytes) {
    task("t1", "beta");
    task("t2", "Zulu");
    task("t3", "alpha");
    run("t1", kT0 + 100, "failure", 10, "x");
    run("t1", kT0 + 200, "success", 20);
    run("t3", kT0 + 300, "failure", 30, "y");
    // Sorted by bytes, "Zulu" comes before "alpha" because capitals precede small letters. t1
    // shows its run at +200 and not the failure at +100; t2 has no run, and its three run fields
    // are empty.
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
    // The stored record holds no path: it is put together from the current data folder at each
    // read.
    EXPECT_EQ(t->target_path, dir.file("data") + "/tasks.sqlite");
    EXPECT_EQ(
        to_json_text(*t).value(),
        R"({"task_id":"t1","title":"T","target_path":")" + dir.file("data") +
            R"(/tasks.sqlite","target_table":"tt_t1","connections":["c1"],"sql_query":"select 1"})");
    // The id is matched exactly as given. Its leading space is not trimmed, which is why the
    // message has two spaces.
    EXPECT_EQ(app.fetch_task(" t1").error(), AppError::message("Task  t1 not found"));

    for (int i = 0; i < 5; ++i) run("t1", kT0 + i, "success", 1);
    // The stamps run from +0 to +4, so a limit of 3 gives +4, +3 and +2.
    auto runs = app.read_task_runs("t1", 3);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].created_at, kT0 + 4);
    EXPECT_EQ(runs[2].created_at, kT0 + 2);
    EXPECT_TRUE(app.read_task_runs("t1", 0).empty());
    // A run in the list is as complete as one fetched by its id.
    EXPECT_EQ(app.fetch_task_run(runs[0].task_run_id).value(), runs[0]);
    EXPECT_EQ(app.fetch_task_run("zz").error(), AppError::message("Task run zz not found"));
}

// Without a data folder there is no database to read (nothing is written to
// a throw-away one): the readers answer their empty forms.
TEST(QueriesWithoutFolder, ReadersAnswerTheirEmptyForms) {
    testing::TempDir dir;
    CorvaneApp app(testing::fake_shell(dir.path()));
    // The first app has a folder and shows that the same reads work there, so the empty answers
    // below come from the missing folder.
    ASSERT_TRUE(app.system_db_conn()->insert_record("task", TaskRecord{"t", "T", "x", {}, "q"}));
    EXPECT_EQ(app.fetch_task("t")->target_path, dir.file("data") + "/tasks.sqlite");
    CorvaneApp lost(testing::fake_shell(std::nullopt));
    EXPECT_TRUE(lost.read_tasks().empty());
    EXPECT_TRUE(lost.read_connections().empty());
    EXPECT_EQ(lost.read_setup(), SetupObject{});
    // A database that could not be opened looks here just like an unknown id, whereas read_events
    // reports the failure.
    EXPECT_EQ(lost.fetch_connection("c").error(), AppError::message("Connection c not found"));
}

TEST_F(Queries, ConnectionsAndCredentials) {
    auto s = app.system_db_conn();
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c2", "e", "b", ""}));
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c1", "e", "A", "p"}));
    // The text "secret" was never encrypted, and the listing works all the same: it leaves the
    // parameters out and decrypts nothing.
    ASSERT_TRUE(s->insert_record("credential", CredentialRecord{"k1", "c1", kT0, "secret"}));
    ASSERT_TRUE(s->insert_record("credential", CredentialRecord{"k2", "c1", kT0 + 5, "secret"}));
    // c2 was stored first but "A" sorts before "b"; the order follows the title, not the storing.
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
    // With no runs the average is null and not 0, which would read as a measured duration; the
    // counts are plain zeros.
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
    // Two installed revisions of "x" count as one extension. "y" is stored without is_installed
    // and does not count, so the total is 1.
    for (std::uint64_t rev : {1u, 2u}) {
        ASSERT_TRUE(s->insert_record(
            "extension",
            ExtensionRecord{.extension_id = "x", .revision = rev, .is_installed = true}));
    }
    ASSERT_TRUE(s->insert_record("extension", ExtensionRecord{.extension_id = "y", .revision = 1}));
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c1", "x", "C", ""}));

    auto m = app.read_metrics();
    ASSERT_TRUE(m);
    // Only successes count: (100 + 200) / 2 = 150. The 999, 5 and 1 of the failures are left out.
    EXPECT_DOUBLE_EQ(m->average_task_duration, 150.0);
    ASSERT_TRUE(m->last_task_failure);
    // Only a task whose last run failed can supply the failure. That is t1 at +20 and t2 at +30,
    // and the later one wins; the failure of t3 is hidden by its success at +40.
    EXPECT_EQ(*m->last_task_failure, (TaskSummaryError{"t2", kT0 + 30, "latest failure"}));
    EXPECT_EQ(m->total_connections, 1u);
    EXPECT_EQ(m->total_installed_extensions, 1u);
    EXPECT_EQ(m->total_tasks, 3u);
    EXPECT_EQ(m->total_task_runs, 5u);
    // The average is written as 150.0, keeping the mark of a floating-point number even when it is
    // whole.
    EXPECT_EQ(
        to_json_text(*m).value(),
        R"({"average_task_duration":150.0,"last_task_failure":{"task_id":"t2","last_run_at":)" +
            std::to_string(kT0 + 30) +
            R"(,"last_run_error":"latest failure"},"total_connections":1,)"
            R"("total_installed_extensions":1,"total_tasks":3,"total_task_runs":5})");
}

// The reads of each task's last run as they were when every run was grouped
// by task, word for word: the replies must stay what these gave, ties
// included.
constexpr const char* kTasksByGrouping = R"sql(select t.*,
    r.last_run_at,
    r.last_run_result,
    r.last_run_rows
from task t
left join (
    select task_id,
        created_at as last_run_at,
        result as last_run_result,
        rows as last_run_rows
    from task_run not indexed
    group by task_id
    having max(created_at)
    order by created_at desc
) r on r.task_id=t.task_id
order by t.title)sql";
// SQLite takes the other columns of a group from the row that holds its single max(), so "having
// max(created_at)" picks the last run; as a condition it also drops a group whose maximum is 0.
// "not indexed" keeps the scan off the index on task_run, whose order could settle ties
// differently. The failure is filtered outside the grouping: a last run that succeeded hides the
// failures before it.
constexpr const char* kLastFailureByGrouping = R"sql(select t.task_id,
    r.last_run_at,
    r.last_run_error
from task t
left join (
    select task_id,
        created_at as last_run_at,
        result as last_run_result,
        error as last_run_error
    from task_run not indexed
    group by task_id
    having max(created_at)
    order by created_at desc
) r on r.task_id=t.task_id
where r.last_run_result='failure'
order by r.last_run_at desc
limit 1)sql";

// Puts the same two questions to the application's reads and to the grouping queries above, and
// returns both answers as JSON text. Comparing text covers nulls, the order of the list and the
// order of the members in one step.
class LastRuns : public Queries {
  protected:
    void exec(const std::string& sql) {
        auto s = app.system_db_conn();
        ASSERT_TRUE(s);
        // sqlite3_exec runs all statements of the string in turn and stops at the first error. A
        // failed assertion here leaves only this helper, not the test that called it.
        ASSERT_EQ(sqlite3_exec(s->raw(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // Both replies from the reads and from the grouping over every run.
    std::pair<std::string, std::string> replies() {
        auto m = app.read_metrics();
        // Two empty texts can never equal the grouping's answer, which is at least "[]" and
        // "null", so a failed read shows up as a difference.
        if (!m) return {};
        return {to_json_text(app.read_tasks()).value(), to_json_text(m->last_task_failure).value()};
    }
    std::pair<std::string, std::string> grouped() {
        auto s = app.system_db_conn();
        auto failures = s->find_records_with<TaskSummaryError>(kLastFailureByGrouping, {});
        std::optional<TaskSummaryError> failure;
        // No row leaves the optional empty and is written as null, the form the metrics use for no
        // failure.
        if (!failures.empty()) failure = failures.front();
        return {to_json_text(s->find_records_with<TaskSummaryRecord>(kTasksByGrouping, {})).value(),
                to_json_text(failure).value()};
    }
};

// Only the failure reply is spelled out for each case; the list of tasks is checked against the
// grouping alone.
struct TieCase {
    const char* name;
    const char* rows;          // tasks and runs, in the order they are stored
    const char* last_failure;  // the failure reply, as JSON
};

// Each case's runs are stored out of time order, their ids never in rowid
// order, so that neither decides in place of the order they were stored in.
const TieCase kTieCases[] = {
    {"runs of one task sharing its latest time stamp: the first stored counts",
     "insert into task values ('a', 'A', 'x', '[]', 'q');"
     "insert into task_run values ('r9', 'a', 200, 'stopped', 1, 'success', 1, '');"
     "insert into task_run values ('r8', 'a', 300, 'stopped', 2, 'failure', 2, 'first');"
     "insert into task_run values ('r7', 'a', 300, 'stopped', 3, 'success', 3, '');"
     "insert into task_run values ('r6', 'a', 100, 'stopped', 4, 'failure', 4, 'old');",
     R"({"task_id":"a","last_run_at":300,"last_run_error":"first"})"},
    {"a success stored first among equal latest runs hides a failure",
     "insert into task values ('a', 'A', 'x', '[]', 'q');"
     "insert into task_run values ('r9', 'a', 300, 'stopped', 1, 'success', 7, '');"
     "insert into task_run values ('r1', 'a', 300, 'stopped', 2, 'failure', 8, 'later');",
     "null"},
    {"the first stored of equal runs after an earlier one was deleted",
     "insert into task values ('a', 'A', 'x', '[]', 'q');"
     "insert into task_run values ('r5', 'a', 300, 'stopped', 1, 'success', 1, '');"
     "insert into task_run values ('r4', 'a', 300, 'stopped', 1, 'failure', 2, 'second');"
     "insert into task_run values ('r3', 'a', 300, 'stopped', 1, 'failure', 3, 'third');"
     "delete from task_run where task_run_id = 'r5';",
     R"({"task_id":"a","last_run_at":300,"last_run_error":"second"})"},
    {"tasks whose last failures share the latest time stamp: the greatest id in bytes",
     "insert into task values ('t10', 'B', 'x', '[]', 'q');"
     "insert into task values ('t9', 'A', 'x', '[]', 'q');"
     "insert into task values ('T2', 'C', 'x', '[]', 'q');"
     "insert into task values ('t1', 'A', 'x', '[]', 'q');"
     "insert into task values ('quiet', 'A', 'x', '[]', 'q');"
     "insert into task_run values ('r1', 't1', 500, 'stopped', 1, 'failure', 1, 'one');"
     "insert into task_run values ('r2', 'T2', 500, 'stopped', 1, 'failure', 1, 'two');"
     "insert into task_run values ('r3', 't9', 500, 'stopped', 1, 'failure', 1, 'nine');"
     "insert into task_run values ('r4', 't10', 500, 'stopped', 1, 'failure', 1, 'ten');"
     "insert into task_run values ('r5', 't9', 400, 'stopped', 1, 'success', 1, '');",
     R"({"task_id":"t9","last_run_at":500,"last_run_error":"nine"})"},
    {"a failure at the same time stamp of a task that is gone does not count",
     "insert into task values ('a', 'A', 'x', '[]', 'q');"
     "insert into task_run values ('r1', 'a', 500, 'stopped', 1, 'failure', 1, 'kept');"
     "insert into task_run values ('r2', 'zz', 500, 'stopped', 1, 'failure', 1, 'gone');"
     "insert into task_run values ('r3', 'zz', 600, 'stopped', 1, 'failure', 1, 'gone');",
     R"({"task_id":"a","last_run_at":500,"last_run_error":"kept"})"},
    {"a last run stamped 0 counts as no run",
     "insert into task values ('a', 'A', 'x', '[]', 'q');"
     "insert into task values ('b', 'B', 'x', '[]', 'q');"
     "insert into task values ('c', 'C', 'x', '[]', 'q');"
     "insert into task_run values ('r1', 'a', 0, 'stopped', 1, 'failure', 1, 'zero');"
     "insert into task_run values ('r2', 'a', 0, 'stopped', 1, 'success', 1, '');"
     "insert into task_run values ('r3', 'b', 7, 'stopped', 1, 'success', 1, '');"
     "insert into task_run values ('r4', 'b', 0, 'stopped', 1, 'failure', 1, 'zero');",
     "null"},
    {"equal titles keep the order the tasks were stored in, runs or none",
     "insert into task values ('b', 'Same', 'x', '[]', 'q');"
     "insert into task values ('a', 'Same', 'x', '[]', 'q');"
     "insert into task values ('c', 'Same', 'x', '[]', 'q');"
     "insert into task values ('d', 'same', 'x', '[]', 'q');"
     "insert into task_run values ('r1', 'a', 9, 'stopped', 1, 'failure', 1, 'a');"
     "insert into task_run values ('r2', 'c', 9, 'stopped', 1, 'failure', 1, 'c');",
     R"({"task_id":"c","last_run_at":9,"last_run_error":"c"})"},
};

// In the first case r8 and r7 share the stamp 300 and r8 was stored first, so its failure "first"
// is the answer. Where several tasks failed at 500, the ids sort in bytes as T2, t1, t10, t9, and
// t9 wins.
TEST_F(LastRuns, TiesAnswerAsTheGroupingOverEveryRunDid) {
    for (const auto& c : kTieCases) {
        SCOPED_TRACE(c.name);
        // All cases share one database, so rows left from the case before would join in the ties.
        exec("delete from task; delete from task_run;");
        exec(c.rows);
        const auto [tasks, failure] = replies();
        // Checked against the written text before the grouping, so a mistake common to both
        // queries would still be seen.
        EXPECT_EQ(failure, c.last_failure);
        const auto [tasks_grouped, failure_grouped] = grouped();
        EXPECT_EQ(tasks, tasks_grouped);
        EXPECT_EQ(failure, failure_grouped);
    }
}

// Small databases of few time stamps, so that nearly every run ties with
// another of its task or of another task; some without the runs' index, as
// a database is where its making failed.
TEST_F(LastRuns, RandomDatabasesOfManyTiesAnswerAsTheGroupingDid) {
    // The fixed seed makes a failing round come back when the test is run again.
    std::mt19937 random(20251217);
    // Gives 0 to n - 1, so n must be at least 1. The plain remainder is used because the results
    // of the standard distributions differ between libraries.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* results[] = {"failure", "success", ""};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Rounds 7, 15, 23 and so on go without the index, 50 of the 400.
        const bool indexed = round % 8 != 7;
        std::string fill = "begin; delete from task; delete from task_run;";
        // The database lives on from round to round, so each round states which index it wants
        // instead of relying on the one before.
        fill += indexed ? "create index if not exists task_run_task_id_created_at on task_run "
                          "(task_id, created_at desc);"
                        : "drop index if exists task_run_task_id_created_at;";
        // From 0 to 11 tasks, so an empty list is covered as well.
        const int tasks = pick(12);
        std::vector<std::string> ids;
        // Ids come from a range of 30 and may repeat; "insert or ignore" then skips the second
        // task instead of failing the whole batch.
        for (int i = 0; i < tasks; ++i) ids.push_back("t" + std::to_string(pick(30)));
        // Never stored as a task, since the loop below ends before it: its runs belong to no task.
        // It also keeps the list from being empty, so there is an id to pick when tasks is 0.
        ids.emplace_back("gone");
        for (int i = 0; i < tasks; ++i) {
            fill += "insert or ignore into task values ('" + ids[i] + "', '" + "AaB"[pick(3)] +
                    "', 'x', '[]', 'q');";
        }
        const int runs = pick(60);
        // From 1 to 4, and the stamps drawn below run from 0 to this number. At most five
        // different values for up to 59 runs force the ties, and 0 brings in runs that count as
        // none.
        const int stamps = 1 + pick(4);
        for (int i = 0; i < runs; ++i) {
            // The loop counter goes into both the row count and the error text. Runs that tie in
            // time still differ there, so picking the wrong one changes the reply.
            fill += "insert or ignore into task_run values ('r" + std::to_string(pick(1000)) +
                    "', '" + ids[pick(static_cast<int>(ids.size()))] + "', " +
                    std::to_string(pick(stamps + 1)) + ", 'stopped', " + std::to_string(pick(9)) +
                    ", '" + results[pick(3)] + "', " + std::to_string(i) + ", 'e" +
                    std::to_string(i) + "');";
        }
        // Leaves gaps in the rowids in about half of the rounds, and sometimes removes the first
        // stored of several equal runs.
        if (pick(2) == 0) fill += "delete from task_run where rowid % 5 = 2;";
        exec(fill + "commit;");
        // Stops at the first round that differs, whose number the trace gives.
        ASSERT_EQ(replies(), grouped());
    }
}

// Home's figures are read again whenever the database may have changed
// since the last read: by this process, by another connection of it, by
// another program, or by a file put in its place.
TEST_F(Queries, MetricsFollowEveryChangeSinceTheLastRead) {
    namespace fs = std::filesystem;
    // The file the application itself opens, needed here to change it from outside.
    const std::string path = dir.file("system.sqlite");
    // The failed run each change adds, its error text its id.
    const auto insert_failed_run = [&](const std::string& id) {
        // The counter is raised before each change, so every new run is stamped later than those
        // before it and has to become the last failure: the first change uses +1002, the next
        // +1004.
        return "insert into task_run values ('" + id + "', 't1', " +
               std::to_string(kT0 + 1000 + n_) + ", 'stopped', 1, 'failure', 0, '" + id + "')";
    };
    // A copy of the database with one run more, in a file of its own.
    const std::string copy = dir.file("copy.sqlite");
    const auto copy_with_run = [&](const std::string& id) {
        // The case that writes in place leaves its copy behind; where there is none, remove does
        // nothing.
        fs::remove(copy);
        {
            // Both connections end with this block, before the copy is renamed or read as a plain
            // file.
            auto db = testing::open_plain(copy);
            auto source = testing::open_plain(path);
            sqlite3_backup* b = sqlite3_backup_init(db.raw(), "main", source.raw(), "main");
            ASSERT_NE(b, nullptr);
            // A step of -1 copies all pages at once. The backup has to be finished before the run
            // is inserted into the copy.
            ASSERT_EQ(sqlite3_backup_step(b, -1), SQLITE_DONE);
            ASSERT_EQ(sqlite3_backup_finish(b), SQLITE_OK);
            ASSERT_TRUE(db.exec(insert_failed_run(id)));
        }
    };
    struct Change {
        const char* what;
        std::function<void(const std::string& id)> add_failed_run;
    };
    // The ways differ in what can be noticed afterwards: a rename puts another file under the same
    // path, while writing in place keeps the file and swaps its contents.
    const Change changes[] = {
        {"this process writes",
         [&](const std::string& id) { run("t1", kT0 + 1000 + n_, "failure", 1, id); }},
        {"another connection of this process commits",
         [&](const std::string& id) {
             auto db = testing::open_plain(path);
             ASSERT_TRUE(db.exec(insert_failed_run(id)));
         }},
        {"another program commits",
         [&](const std::string& id) {
             // Needs the sqlite3 program on the search path. The statement holds only single
             // quotes, so it can stand in double quotes for the shell.
             const std::string command = "sqlite3 '" + path + "' \"" + insert_failed_run(id) + "\"";
             ASSERT_EQ(std::system(command.c_str()), 0);
         }},
        {"a copy is renamed over the file",
         [&](const std::string& id) {
             copy_with_run(id);
             // The copy lies in the same folder, so the rename stays within one file system and
             // replaces the old file in one step.
             fs::rename(copy, path);
         }},
        {"a copy is written over the file in place",
         [&](const std::string& id) {
             copy_with_run(id);
             testing::write_file(path, testing::read_file(copy));
         }},
    };
    task("t1", "one");
    run("t1", kT0, "success", 10);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        auto before = app.read_metrics();
        ASSERT_TRUE(before);
        // A second read with nothing changed must agree with the first. It also makes sure that
        // anything kept from a read is in place before the change, which then has to be noticed.
        ASSERT_EQ(app.read_metrics()->total_task_runs, before->total_task_runs);
        const std::string id = "changed-" + std::to_string(++n_);
        change.add_failed_run(id);
        auto after = app.read_metrics();
        ASSERT_TRUE(after);
        // Counted against the read just before, because the runs of the earlier changes stay in
        // the database and in each copy of it.
        EXPECT_EQ(after->total_task_runs, before->total_task_runs + 1);
        ASSERT_TRUE(after->last_task_failure);
        EXPECT_EQ(after->last_task_failure->last_run_error, id);
    }
}

TEST_F(Queries, ClearsEmptyTheirTablesAndJournalIt) {
    task("t1", "one");
    run("t1", kT0, "success", 1);
    auto s = app.system_db_conn();
    ASSERT_TRUE(s->insert_record("connection", ConnectionRecord{"c1", "x", "C", ""}));
    ASSERT_TRUE(app.clear_tasks());
    EXPECT_TRUE(app.read_tasks().empty());
    // Clearing the tasks takes their runs along, while the connection stays until its own clear.
    EXPECT_EQ(app.read_metrics()->total_task_runs, 0u);
    EXPECT_EQ(app.read_connections().size(), 1u);
    ASSERT_TRUE(app.clear_connections());
    EXPECT_TRUE(app.read_connections().empty());
    auto page = app.read_events(UINT64_MAX >> 1, 0, 10);
    // Two entries and no more: each clear writes one, and the second leaves the first in place.
    ASSERT_EQ(page->items.size(), 2u);
    // Both clears may fall into the same millisecond, so the kinds are compared as a set and not
    // in order.
    std::set<std::string> kinds{page->items[0].event_type, page->items[1].event_type};
    EXPECT_EQ(kinds, (std::set<std::string>{"tasks_clear", "connections_clear"}));
}

}  // namespace
}  // namespace quorvel
