// Service-supplied names never become paths outside the data folders, and
// an archive path that is a folder is an input/output failure.
#include <gtest/gtest.h>

#include "corvane/corvane_app.h"
#include "extension/zip_install.h"
#include "support/fake_shell.h"
#include "support/testing.h"

namespace quorvel {
namespace {

// The first test writes a row straight into the database, so the bad name is met when it is read
// back, then follows it through the lookup and the install target before trying the name check by
// itself. The second needs no app and calls the extraction directly.
TEST(ExtensionPaths, NamesThatAreNoPlainNamesGiveNoPaths) {
    testing::TempDir dir;
    CorvaneApp app(testing::fake_shell(dir.path()));
    auto storage = app.system_db_conn();
    ExtensionRecord row{.extension_id = "x",
                        .revision = 1,
                        .version = "1.0",
                        .title = "X",
                        .file_name = "../../outside"};
    ASSERT_TRUE(storage->insert_record("extension", row));
    auto entry = app.fetch_extension("x");
    ASSERT_TRUE(entry);
    // The lookup still succeeds for such a row, with an empty path and no library; the install
    // target is where the bad name becomes an error.
    EXPECT_EQ(entry->download_path, "");
    EXPECT_FALSE(entry->file_buf);
    EXPECT_EQ(app.install_target("x").error().display(),
              "Extension x has a file name or version that is not a plain name");
    for (const char* name : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_FALSE(is_plain_name(name)) << name;
    // The explicit length 3 keeps the NUL and the b in the view; without it the view would end at
    // "a".
    EXPECT_FALSE(is_plain_name(std::string_view("a\0b", 3)));
    EXPECT_TRUE(is_plain_name("demo-1.2.0"));
}

TEST(ExtensionPaths, AFolderInPlaceOfTheArchiveIsAnInputOutputFailure) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "demo-1.0.zip");
    auto r = extract_zip_entry(dir.file("demo-1.0.zip"), "demo.dylib", dir.file("demo.dylib"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "i/o error: Is a directory");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "demo.dylib"));
}

}  // namespace
}  // namespace quorvel
