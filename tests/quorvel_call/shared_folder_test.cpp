// Several quorvel-call processes on one data folder, as a script run beside
// the open application makes them, while another program replaces the
// system database between their commands. Each process's next command
// reads the file as it is then, and no process leaves the frames of its
// writes in the WAL once its commands are done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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

// What the file holds once every process has ended.
void expect_stored(const fs::path& db, const Titles& tasks) {
    auto conn = testing::open_plain(db.string());
    EXPECT_EQ(testing::query_rows(conn.raw(), "pragma integrity_check"),
              (std::vector<std::vector<std::string>>{{"ok"}}));
    std::vector<std::vector<std::string>> rows;
    for (const auto& t : tasks) rows.push_back({t});
    EXPECT_EQ(testing::query_rows(conn.raw(), "select title from task order by title"), rows);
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

}  // namespace
}  // namespace quorvel
