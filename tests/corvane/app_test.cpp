// The application object's paths and database, and the form-value check.
#include <gtest/gtest.h>

#include "corvane/corvane_app.h"
#include "support/fake_shell.h"
#include "support/testing.h"
#include "util/input.h"

namespace quorvel {
namespace {

// Builds the application object over a fake shell whose data folder is real, blocked, gone or
// absent, and checks how paths, folders and the database turn out. Resolving a path only joins
// names and touches no file; prepare_app and system_db_conn are the calls that create something.
TEST(CorvaneApp, ResolvesPathsUnderTheDataFolder) {
    testing::TempDir dir;
    CorvaneApp app(testing::fake_shell(dir.path()));
    EXPECT_EQ(app.resolve_path_str("system.sqlite").value(), dir.file("system.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "system.sqlite"));

    CorvaneApp lost(testing::fake_shell(std::nullopt));
    EXPECT_EQ(lost.resolve_path_str("data").error(), AppError::unspecified());
}

TEST(CorvaneApp, PrepareAppMakesTheThreeFoldersAndStopsAtTheFirstFailure) {
    testing::TempDir dir;
    CorvaneApp app(testing::fake_shell(dir.path()));
    // Makes data, download and sqlite in that order, which the blocked case below depends on.
    ASSERT_TRUE(app.prepare_app());
    for (const char* f : {"data", "download", "sqlite"})
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / f)) << f;
    EXPECT_TRUE(app.prepare_app());  // all there: nothing to do

    // A file where the download folder should be: data is made, sqlite is
    // not tried.
    testing::TempDir other;
    testing::write_file(other.path() / "download", "not a folder");
    CorvaneApp blocked(testing::fake_shell(other.path()));
    // The failure undoes nothing: the data folder made before it stays, and so does the file in
    // the way.
    EXPECT_FALSE(blocked.prepare_app());
    EXPECT_TRUE(std::filesystem::is_directory(other.path() / "data"));
    EXPECT_TRUE(std::filesystem::is_regular_file(other.path() / "download"));
    EXPECT_FALSE(std::filesystem::exists(other.path() / "sqlite"));

    // One level only: a data folder that is gone is not made again.
    EXPECT_FALSE(CorvaneApp(testing::fake_shell(dir.path() / "gone")).prepare_app());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
    EXPECT_FALSE(CorvaneApp(testing::fake_shell(std::nullopt)).prepare_app());
}

TEST(CorvaneApp, SystemDatabaseIsCreatedInTheDataFolder) {
    testing::TempDir dir;
    CorvaneApp app(testing::fake_shell(dir.path()));
    auto storage = app.system_db_conn();
    ASSERT_TRUE(storage);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "system.sqlite"));
}

// No data folder is an error rather than a database that vanishes with
// everything written to it.
TEST(CorvaneApp, NoDataFolderIsAnErrorNotATemporaryDatabase) {
    CorvaneApp app(testing::fake_shell(std::nullopt));
    auto storage = app.system_db_conn();
    ASSERT_FALSE(storage);
    EXPECT_EQ(storage.error().kind(), AppError::Kind::Message);
    // Pins only that there is some text to show, not its wording.
    EXPECT_FALSE(storage.error().display().empty());
}

TEST(CorvaneApp, AnUnopenableDatabaseAnswersSqlitesMessage) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "system.sqlite");
    CorvaneApp app(testing::fake_shell(dir.path()));
    auto storage = app.system_db_conn();
    ASSERT_FALSE(storage);
    // SQLite's own text for a file it cannot open is passed on unchanged.
    EXPECT_EQ(storage.error(), AppError::message("unable to open database file"));
}

TEST(CorvaneApp, DefaultDataFolderFollowsXdg) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before the first setenv, which may invalidate the pointer getenv returned. An unset
    // variable and an empty one both give "" here, so the restore at the end tests the pointer to
    // tell them apart.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-here", 1);
    EXPECT_EQ(default_app_data_dir().value(), "/tmp/xdg-here/com.pellimore.quorvel");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const char* home = std::getenv("HOME");
    // The fallback is checked only where HOME is an absolute path. A relative XDG_DATA_HOME is
    // ignored, so the folder then comes from HOME.
    if (home && *home == '/') {
        EXPECT_EQ(default_app_data_dir().value(),
                  std::filesystem::path(home) / ".local/share/com.pellimore.quorvel");
    }
    // The environment belongs to the whole process, so later tests would otherwise see the value
    // set here.
    if (old) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST(InputRequire, TrimsUnicodeWhiteSpace) {
    // White space is given as UTF-8 bytes. The no-break space is a literal of its own because a
    // hex escape takes every hex digit after it: "\xa0a" would be read as one number. White space
    // inside a text, as in "a b", is kept.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"  My task  ", "My task"},
        {"\t\nword\r\n", "word"},
        {"\xc2\xa0"
         "a b\xe3\x80\x80",
         "a b"},                             // no-break space, ideographic space
        {"\xe2\x80\x83x\xe2\x80\xa8", "x"},  // em space, line separator
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"\xe2\x80\x8bzero", "\xe2\x80\x8bzero"},  // zero width space is no White_Space
    };
    for (const auto& [in, out] : kept) EXPECT_EQ(input_require_str(in, "Name").value(), out) << in;

    for (const std::string empty : {"", "   ", " \t\r\n", "\xc2\xa0\xc2\xa0", "\xe3\x80\x80"}) {
        // A text that is nothing but white space counts as missing.
        auto r = input_require_str(empty, "Name");
        ASSERT_FALSE(r);
        // The second argument serves twice, as the field the error belongs to and as the first
        // word of its message.
        EXPECT_EQ(r.error(), AppError::validation("Name", "Name is required"));
        EXPECT_EQ(r.error().display(), "Name is required");
    }
}

}  // namespace
}  // namespace quorvel
