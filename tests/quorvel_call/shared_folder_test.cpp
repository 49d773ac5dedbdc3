// Several quorvel-call processes on one data folder, as a script run beside
// the open application makes them, while another program replaces the
// system database between their commands or during a task run. Each
// process's next command reads the file as it is then, and no process
// leaves the frames of its writes in the WAL once its commands are done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/call_process.h"
#include "support/testing.h"
#include "util/json.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::CallSession;
using Titles = std::vector<std::string>;

fs::path system_db(const testing::TempDir& data) {
    return testing::app_folder(data.path()) / "system.sqlite";
}

std::string add_task(const std::string& title) {
    return R"(add_record {"record":["task",")" + title + R"(","select 1 as id",[],"t"]})";
}

// "Prefix 001" to "Prefix <count>", in the order of their text.
Titles titles(const std::string& prefix, int count) {
    Titles out;
    for (int i = 1; i <= count; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%03d", i);
        out.push_back(prefix + " " + n);
    }
    return out;
}

// Both lists in one, sorted.
Titles joined(Titles a, const Titles& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// A data folder whose database holds these tasks, left by a process that
// has ended.
void make_folder(const testing::TempDir& data, const Titles& tasks) {
    std::string script = "set_secret_key {\"secret_key\":\"pw\"}\n";
    for (const auto& t : tasks) script += add_task(t) + "\n";
    const auto out = testing::run_call(data.path(), script);
    ASSERT_EQ(out.size(), tasks.size() + 1);
    for (std::size_t n = 1; n <= out.size(); ++n) {
        ASSERT_EQ(testing::reply_of(out, n).first, "ok") << out[n - 1];
    }
}

// The titles of the tasks this process answers, sorted; the error's text
// in their place when it fails.
Titles task_titles(CallSession& call) {
    const auto reply = call.call("get_tasks");
    if (reply.first != "ok") return {"get_tasks: " + reply.second};
    Titles out;
    for (const auto& task : Json::parse(reply.second)) out.push_back(task.at("title"));
    std::sort(out.begin(), out.end());
    return out;
}

std::uintmax_t wal_bytes(const fs::path& db) {
    std::error_code ec;
    const auto size = fs::file_size(db.string() + "-wal", ec);
    return ec ? 0 : size;
}

using Rows = std::vector<std::vector<std::string>>;

// What the file holds once every process has ended.
void expect_stored(const fs::path& db, const Titles& tasks) {
    auto conn = testing::open_plain(db.string());
    EXPECT_EQ(testing::query_rows(conn.raw(), "pragma integrity_check"), (Rows{{"ok"}}));
    Rows rows;
    for (const auto& t : tasks) rows.push_back({t});
    EXPECT_EQ(testing::query_rows(conn.raw(), "select title from task order by title"), rows);
}

// The journal's entries, each one's id and type.
Rows journal(const fs::path& db) {
    auto conn = testing::open_plain(db.string());
    return testing::query_rows(conn.raw(), "select event_id, event_type from event order by 1");
}

// Whether every row of `part` is in `whole` (both sorted).
bool holds_all(const Rows& whole, const Rows& part) {
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// The backups written over the file: one as large as the file, and one
// larger, which a WAL index left open from the old file would cut short.
constexpr int kBackups[] = {50, 150};

// A backup written over the file in place (as cp and rsync --inplace do:
// same device, inode and mode) while a process that has read it and one
// that has written to it keep running: both read the backup, and a write
// adds to it.
TEST(SharedFolder, AFileCopiedOverInPlaceIsReadAsItIsNow) {
    for (const int backup : kBackups) {
        SCOPED_TRACE(backup);
        testing::TempDir data, saved;
        make_folder(saved, titles("Backup", backup));
        make_folder(data, titles("Live", 2));
        const fs::path db = system_db(data);
        CallSession reader(data.path()), beside(data.path());
        ASSERT_EQ(task_titles(reader), titles("Live", 2));
        ASSERT_EQ(beside.call(add_task("Live 003")).first, "ok");
        for (int round = 0; round < 2; ++round) {  // each process reads more than once
            ASSERT_EQ(task_titles(reader), titles("Live", 3));
            ASSERT_EQ(task_titles(beside), titles("Live", 3));
        }

        struct stat before {};
        ASSERT_EQ(::stat(db.c_str(), &before), 0);
        testing::write_file(db, testing::read_file(system_db(saved)));
        struct stat after {};
        ASSERT_EQ(::stat(db.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);

        EXPECT_EQ(task_titles(reader), titles("Backup", backup));
        ASSERT_EQ(reader.call(add_task("Added")).first, "ok");
        const Titles expected = joined(titles("Backup", backup), {"Added"});
        EXPECT_EQ(task_titles(reader), expected);
        EXPECT_EQ(task_titles(beside), expected);
        EXPECT_EQ(wal_bytes(db), 0u);
        EXPECT_EQ(reader.finish(), 0);
        EXPECT_EQ(beside.finish(), 0);
        expect_stored(db, expected);
    }
}

// A process that has read keeps running while a second one writes and
// ends; a backup is then renamed over the file. The writer left no frame
// behind, so a third process reads the backup exactly and its write keeps
// the backup's rows; the first reads the same.
TEST(SharedFolder, AFileRenamedOverAfterAnotherProcessWroteIsReadAsItIsNow) {
    for (const int backup : kBackups) {
        SCOPED_TRACE(backup);
        testing::TempDir data, saved;
        make_folder(saved, titles("Backup", backup));
        make_folder(data, titles("Live", 1));
        const fs::path db = system_db(data);
        CallSession reader(data.path());
        ASSERT_EQ(task_titles(reader), titles("Live", 1));
        {
            CallSession writer(data.path());
            for (const auto& t : titles("Written", 30)) {
                ASSERT_EQ(writer.call(add_task(t)).first, "ok");
            }
            EXPECT_EQ(wal_bytes(db), 0u) << "the writer's commands are done";
            EXPECT_EQ(writer.finish(), 0);
        }
        EXPECT_EQ(wal_bytes(db), 0u);

        fs::rename(system_db(saved), db);
        CallSession third(data.path());
        EXPECT_EQ(task_titles(third), titles("Backup", backup));
        ASSERT_EQ(third.call(add_task("Added")).first, "ok");
        const Titles expected = joined(titles("Backup", backup), {"Added"});
        EXPECT_EQ(task_titles(third), expected);
        EXPECT_EQ(task_titles(reader), expected);
        EXPECT_EQ(third.finish(), 0);
        EXPECT_EQ(reader.finish(), 0);
        expect_stored(db, expected);
    }
}

// Two processes writing at the same time, each reading after each write:
// every read holds the process's own writes and never fewer tasks than the
// read before, and once both are done the WAL is empty.
TEST(SharedFolder, TwoWritersAtOnceSeeEveryWrite) {
    testing::TempDir data;
    make_folder(data, {});
    constexpr int kWrites = 20;
    CallSession first(data.path()), second(data.path());
    const auto write_and_read = [](CallSession* call, const std::string& prefix, Titles* errors) {
        const Titles own = titles(prefix, kWrites);
        std::size_t seen = 0;
        for (int i = 0; i < kWrites; ++i) {
            if (call->call(add_task(own[i])).first != "ok") {
                errors->push_back(own[i] + " not added");
                continue;
            }
            const Titles now = task_titles(*call);
            for (int j = 0; j <= i; ++j) {
                if (!std::binary_search(now.begin(), now.end(), own[j])) {
                    errors->push_back("after " + own[i] + ", " + own[j] + " unseen");
                }
            }
            if (now.size() < seen) errors->push_back("after " + own[i] + ", fewer tasks");
            seen = now.size();
        }
    };
    Titles first_errors, second_errors;
    std::thread a(write_and_read, &first, "First", &first_errors);
    std::thread b(write_and_read, &second, "Second", &second_errors);
    a.join();
    b.join();
    EXPECT_EQ(first_errors, Titles{});
    EXPECT_EQ(second_errors, Titles{});
    const Titles all = joined(titles("First", kWrites), titles("Second", kWrites));
    EXPECT_EQ(task_titles(first), all);
    EXPECT_EQ(task_titles(second), all);
    EXPECT_EQ(wal_bytes(system_db(data)), 0u);
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    expect_stored(system_db(data), all);
}

// A backup of the system database: its tasks, sorted, and its journal.
struct Backup {
    testing::TempDir data;
    Titles tasks;
    Rows events;
    fs::path file() const { return system_db(data); }
};

// A backup of that many tasks, each with its journal entry. Past the first
// fifty they are added in one statement, since a command each would take
// seconds.
void make_backup(Backup& backup, int tasks) {
    const int by_command = std::min(tasks, 50);
    ASSERT_NO_FATAL_FAILURE(make_folder(backup.data, titles("Backup", by_command)));
    backup.tasks = titles("Backup", by_command);
    if (tasks > by_command) {
        auto conn = testing::open_plain(backup.file().string());
        const std::string counted =
            "with recursive n(i) as (select " + std::to_string(by_command + 1) +
            " union all select i + 1 from n where i < " + std::to_string(tasks) + ") ";
        ASSERT_TRUE(conn.exec(counted +
                              "insert into task select printf('bulk%06d', i), "
                              "printf('Backup %04d', i), 't', '[]', 'select 1 as id' from n"));
        ASSERT_TRUE(conn.exec(counted +
                              "insert into event select printf('bulk%06d', i), 1, "
                              "'task_insert', json_object('task_id', printf('bulk%06d', i)) "
                              "from n"));
        ASSERT_TRUE(conn.exec("pragma wal_checkpoint(truncate)"));
        for (int i = by_command + 1; i <= tasks; ++i) {
            char title[32];
            std::snprintf(title, sizeof title, "Backup %04d", i);
            backup.tasks.push_back(title);
        }
        std::sort(backup.tasks.begin(), backup.tasks.end());
    }
    backup.events = journal(backup.file());
    ASSERT_EQ(wal_bytes(backup.file()), 0u);
}

// The tasks database held for writing by another program: a run's append
// waits on it, as on a long query, until it is let go.
class TasksDatabaseHeld {
  public:
    explicit TasksDatabaseHeld(const testing::TempDir& data)
        : db_(testing::open_plain(
              (testing::app_folder(data.path()) / "data" / "tasks.sqlite").string())) {
        testing::query_rows(db_.raw(), "pragma journal_mode = wal");
        testing::query_rows(db_.raw(), "begin immediate");
    }
    void let_go() { testing::query_rows(db_.raw(), "commit"); }

  private:
    sql::Database db_;
};

// Starts a run of a new task (its record, a task that selects one row by
// default) in this process; the run's id, or the failure.
std::string start_run(
    CallSession& call,
    std::string_view task = R"(["task","Live run","select 1 as id",[],"run_target"])") {
    const auto task_id = call.call("add_record {\"record\":" + std::string(task) + "}");
    if (task_id.first != "ok") return "add_record: " + task_id.second;
    const auto run = call.call("run_task {\"task_id\":" + task_id.second + "}");
    if (run.first != "ok") return "run_task: " + run.second;
    return Json::parse(run.second).at("task_run_id");
}

// Waits until the journal this process reads holds a run's end; when none
// comes within the bound, the last answer read.
std::optional<std::string> wait_for_run_end(CallSession& call) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string last;
    while (std::chrono::steady_clock::now() < until) {
        const auto page =
            call.call(R"(get_events {"before_at":99999999999999,"offset":0,"limit":5})");
        last = page.first + " " + page.second;
        if (page.first == "ok") {
            const Json parsed = Json::parse(page.second);
            for (const auto& item : parsed.at("items")) {
                const std::string type = item.at("event_type");
                if (type == "task_run_success" || type == "task_run_failure") return std::nullopt;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

struct Replacement {
    const char* what;
    void (*put)(const fs::path& backup, const fs::path& db);
};

const Replacement kReplacements[] = {
    {"renamed over",
     [](const fs::path& backup, const fs::path& db) {
         const fs::path beside = db.string() + ".restoring";
         fs::copy_file(backup, beside);
         fs::rename(beside, db);
     }},
    {"copied over in place",
     [](const fs::path& backup, const fs::path& db) {
         testing::write_file(db, testing::read_file(backup));
     }},
};

// A backup put over the file while a task run of this process waits on its
// query (the run of the recipe filed: a long query, a backup put back 1.5 s
// later). The file keeps every row of the backup, its journal included,
// and passes the integrity check; the process reads the whole backup at its
// next command, and its next write lands; the WAL is left empty. (The run's
// own end may land in the backup: its journal entries, an update of a run
// the backup does not hold.)
TEST(SharedFolder, ABackupPutOverTheFileDuringATaskRunIsKeptWhole) {
    for (const int size : {50, 2000}) {
        Backup backup;
        ASSERT_NO_FATAL_FAILURE(make_backup(backup, size));
        for (const Replacement& replacement : kReplacements) {
            SCOPED_TRACE(std::to_string(size) + " tasks " + replacement.what);
            testing::TempDir data;
            ASSERT_NO_FATAL_FAILURE(make_folder(data, titles("Live", 2)));
            const fs::path db = system_db(data);
            CallSession call(data.path());
            TasksDatabaseHeld held(data);
            ASSERT_EQ(task_titles(call), titles("Live", 2));
            const std::string run = start_run(call);
            ASSERT_EQ(run.size(), 10u) << run;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            replacement.put(backup.file(), db);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.let_go();
            EXPECT_EQ(wait_for_run_end(call), std::nullopt);

            EXPECT_EQ(task_titles(call), backup.tasks);
            EXPECT_EQ(call.call(add_task("Added")).first, "ok");
            const Titles expected = joined(backup.tasks, {"Added"});
            EXPECT_EQ(task_titles(call), expected);
            EXPECT_EQ(call.finish(), 0);
            EXPECT_EQ(wal_bytes(db), 0u);
            expect_stored(db, expected);
            EXPECT_TRUE(holds_all(journal(db), backup.events));
        }
    }
}

// A backup put back through SQLite's backup API (the sqlite3 tool's
// .restore, as the README says) while one process writes and another's
// task run waits: the backup's rows are all there, and so is every write
// made after the restore; the run ends and its process reads the file.
TEST(SharedFolder, ABackupRestoredThroughTheBackupApiLosesNothing) {
    Backup backup;
    ASSERT_NO_FATAL_FAILURE(make_backup(backup, 200));
    testing::TempDir data;
    ASSERT_NO_FATAL_FAILURE(make_folder(data, titles("Live", 2)));
    const fs::path db = system_db(data);
    CallSession runner(data.path()), writer(data.path());
    TasksDatabaseHeld held(data);
    const std::string run = start_run(runner);
    ASSERT_EQ(run.size(), 10u) << run;

    std::atomic<bool> restored{false}, stop{false};
    Titles after_restore, failed;
    std::thread writes([&] {
        for (int i = 1; !stop.load(); ++i) {
            const bool after = restored.load();
            char title[32];
            std::snprintf(title, sizeof title, "Written %04d", i);
            if (writer.call(add_task(title)).first != "ok") {
                failed.emplace_back(title);
            } else if (after) {
                after_restore.emplace_back(title);
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The README's command.
    const std::string command =
        "sqlite3 '" + db.string() + "' '.timeout 5000' '.restore " + backup.file().string() + "'";
    const int status = std::system(command.c_str());
    restored.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop.store(true);
    writes.join();
    held.let_go();
    EXPECT_EQ(wait_for_run_end(runner), std::nullopt);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(failed, Titles{});
    EXPECT_GT(after_restore.size(), 0u);

    const Titles expected = joined(backup.tasks, after_restore);
    const Titles seen = task_titles(runner);
    EXPECT_TRUE(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()));
    for (const auto& title : seen) {  // the rest: writes made during the restore
        EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), title) ||
                    title.starts_with("Written "))
            << title;
    }
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(runner.finish(), 0);
    EXPECT_EQ(wal_bytes(db), 0u);
    expect_stored(db, seen);
    EXPECT_TRUE(holds_all(journal(db), backup.events));
}

// Home's figures as one process answers them: the number of runs and the
// latest failure's text ("" for none); the error's text when it fails.
std::pair<std::uint64_t, std::string> home_figures(CallSession& call) {
    const auto reply = call.call("get_metrics");
    if (reply.first != "ok") return {0, "get_metrics: " + reply.second};
    const Json metrics = Json::parse(reply.second);
    const Json& failure = metrics.at("last_task_failure");
    return {metrics.at("total_task_runs").get<std::uint64_t>(),
            failure.is_null() ? "" : failure.at("last_run_error").get<std::string>()};
}

// Runs a new task whose query fails, in this process, to its end; "" or
// what went wrong.
std::string run_failing_task(CallSession& call) {
    const std::string id =
        start_run(call, R"(["task","Failing","select * from nowhere",[],"failing"])");
    if (id.size() != 10) return id;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const auto row = call.call(R"(get_task_run {"task_run_id":")" + id + R"("})");
        if (row.first == "ok" && Json::parse(row.second).at("status") != "started") return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the run did not end";
}

// Home's figures, which a process keeps while nothing was written, follow
// another process's run, a backup renamed over or copied over the file, and
// a backup put over it during this process's own task run.
TEST(SharedFolder, HomeFiguresFollowAnotherProcessAndTheFilePutOver) {
    Backup backup;
    ASSERT_NO_FATAL_FAILURE(make_backup(backup, 50));
    testing::TempDir data;
    ASSERT_NO_FATAL_FAILURE(make_folder(data, titles("Live", 2)));
    const fs::path db = system_db(data);
    CallSession reader(data.path()), other(data.path());
    const std::pair<std::uint64_t, std::string> none{0, ""}, failed{1, "no such table: nowhere"};
    ASSERT_EQ(home_figures(reader), none);
    ASSERT_EQ(home_figures(reader), none);

    for (const Replacement& replacement : kReplacements) {
        SCOPED_TRACE(replacement.what);
        ASSERT_EQ(run_failing_task(other), "");
        EXPECT_EQ(home_figures(reader), failed);
        EXPECT_EQ(home_figures(reader), failed);
        replacement.put(backup.file(), db);
        EXPECT_EQ(home_figures(reader), none);
        EXPECT_EQ(home_figures(other), none);
    }

    {
        SCOPED_TRACE("renamed over during a run");
        TasksDatabaseHeld held(data);
        const std::string run = start_run(reader);
        ASSERT_EQ(run.size(), 10u) << run;
        EXPECT_EQ(home_figures(reader).first, 1u);
        kReplacements[0].put(backup.file(), db);
        held.let_go();
        EXPECT_EQ(wait_for_run_end(reader), std::nullopt);
        EXPECT_EQ(home_figures(reader), none);
    }
    EXPECT_EQ(reader.finish(), 0);
    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(wal_bytes(db), 0u);
    expect_stored(db, backup.tasks);
}

// A system database that is a symbolic link to a file elsewhere: SQLite
// keeps the WAL beside the file, and that is the WAL left empty.
TEST(SharedFolder, ASystemDatabaseThatIsALinkLeavesItsWalEmpty) {
    testing::TempDir data, elsewhere;
    ASSERT_NO_FATAL_FAILURE(make_folder(data, titles("Live", 1)));
    const fs::path db = system_db(data);
    const fs::path target = elsewhere.path() / "kept.sqlite";
    fs::rename(db, target);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(db.string() + suffix);
    fs::create_symlink(target, db);
    CallSession call(data.path());
    for (const auto& t : titles("Written", 5)) ASSERT_EQ(call.call(add_task(t)).first, "ok");
    EXPECT_EQ(wal_bytes(target), 0u) << "while the process runs";
    EXPECT_EQ(task_titles(call), joined(titles("Live", 1), titles("Written", 5)));
    EXPECT_EQ(call.finish(), 0);
    EXPECT_EQ(wal_bytes(target), 0u);
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    expect_stored(target, joined(titles("Live", 1), titles("Written", 5)));
}

}  // namespace
}  // namespace quorvel
