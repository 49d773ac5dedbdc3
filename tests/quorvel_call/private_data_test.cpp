// The data folder is the user's alone: quorvel-call, started as the
// application starts, leaves its folders 0700 and its databases 0600 under
// the common umask 022, narrows what an earlier start left wider, and writes
// the files of a download 0600 under any umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/call_process.h"
#include "support/service_stand_in.h"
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
template <mode_t Mask>
class WithUmask : public ::testing::Test {
  protected:
    void SetUp() override { old_ = ::umask(Mask); }
    void TearDown() override { ::umask(old_); }

  private:
    mode_t old_ = 0;
};
using CommonUmask = WithUmask<022>;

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

// With no umask at all, what the program writes itself is still the user's
// alone: a downloaded archive (the temporary file it was written as, renamed)
// and the library installed from it.
using NoUmask = WithUmask<0>;

TEST_F(NoUmask, ADownloadedArchiveAndItsInstalledLibraryArePrivate) {
    testing::TempDir catalogue;
    testing::write_file(catalogue.path() / "probe.json",
                        R"({"extension_id": "probe", "title": "Probe", "file_name": "probe",
                            "setup_func": "probe_setup",
                            "archive_files": {"probe.dylib": ")" QUORVEL_BINARY_DIR
                        R"(/extensions/probe.dylib"}})");
    testing::ServiceOptions options;
    options.extensions_dir = catalogue.path();
    testing::ServiceStandIn service(options);
    testing::TempDir home;
    const auto out = testing::run_call(
        home.path(),
        "get_extensions {\"refresh\":true}\ndownload_extension {\"extension_id\":\"probe\"}\n",
        {{"QUORVEL_SERVICE_URL", service.base_url()}, {"NO_PROXY", "127.0.0.1,localhost"}});
    ASSERT_EQ(testing::reply_of(out, 2).first, "ok") << testing::reply_of(out, 2).second;

    const fs::path folder = testing::app_folder(home.path());
    EXPECT_EQ(mode_of(folder / "download/probe-1.0.0.zip"), 0600);
    EXPECT_EQ(mode_of(folder / "sqlite/probe.dylib"), 0600);
    EXPECT_EQ(mode_of(folder / "system.sqlite"), 0600);
}

}  // namespace
}  // namespace quorvel
