// The data folder is the user's alone: quorvel-call, started as the
// application starts, leaves its folders 0700 and its databases 0600 under
// the common umask 022, and narrows what an earlier start left wider.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/call_process.h"
#include "support/testing.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The mode bits of a path, or -1 when it is missing.
int mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// The umask of the process, and so of every quorvel-call it starts.
class CommonUmask : public ::testing::Test {
  protected:
    void SetUp() override { old_ = ::umask(022); }
    void TearDown() override { ::umask(old_); }

  private:
    mode_t old_ = 0;
};

TEST_F(CommonUmask, AFreshStartMakesEveryFolderAndDatabasePrivate) {
    testing::TempDir home;
    const fs::path folder = testing::app_folder(home.path());
    testing::CallSession call(home.path());
    ASSERT_EQ(call.call(R"(set_secret_key {"secret_key":"pw"})").first, "ok");
    // The tasks editor keeps the tasks database open, with its -wal and -shm.
    auto id = call.call(R"(open_editor {"editor_type":"tasks","connections":[],"sql_query":""})");
    ASSERT_EQ(id.first, "ok") << id.second;
    auto made = call.call(R"(editor_query {"editor_id":)" + id.second +
                          R"j(,"sql_query":"create table t(a)"})j");
    ASSERT_EQ(made.first, "ok") << made.second;

    for (const char* f : {"", "data", "download", "sqlite"}) {
        EXPECT_EQ(mode_of(folder / f), 0700) << "folder " << f;
    }
    for (const char* f : {"system.sqlite", "data/tasks.sqlite", "data/tasks.sqlite-wal",
                          "data/tasks.sqlite-shm", "instance.lock"}) {
        EXPECT_EQ(mode_of(folder / f), 0600) << f;
    }
    EXPECT_EQ(call.finish(), 0);
}

TEST_F(CommonUmask, WhatAnEarlierStartLeftWiderIsNarrowed) {
    testing::TempDir home;
    const fs::path folder = testing::app_folder(home.path());
    for (const char* f : {"", "data", "download", "sqlite"}) {
        fs::create_directories(folder / f);
        fs::permissions(folder / f, fs::perms(0755));
    }
    // Empty files count as new databases; the lock is made by whoever
    // comes first, and kept.
    for (const char* f : {"system.sqlite", "data/tasks.sqlite", "instance.lock"}) {
        testing::write_file(folder / f, "");
        fs::permissions(folder / f, fs::perms(0666));
    }
    // A folder narrower than private stays as the user made it.
    fs::permissions(folder / "download", fs::perms(0500));

    const auto out = testing::run_call(home.path(), "get_setup\n");
    EXPECT_EQ(testing::reply_of(out, 1).first, "ok");
    for (const char* f : {"", "data", "sqlite"}) {
        EXPECT_EQ(mode_of(folder / f), 0700) << "folder " << f;
    }
    EXPECT_EQ(mode_of(folder / "download"), 0500);
    for (const char* f : {"system.sqlite", "data/tasks.sqlite", "instance.lock"}) {
        EXPECT_EQ(mode_of(folder / f), 0600) << f;
    }
    fs::permissions(folder / "download", fs::perms(0700));
}

}  // namespace
}  // namespace quorvel
