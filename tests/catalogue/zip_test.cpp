// Installing from archives made by real tools: every compression method the
// reader knows installs the library byte for byte; damaged, foreign and
// incomplete archives answer their texts and leave what was installed; a
// library past its bound is cut off before it reaches the disk.
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/catalogue_fixture.h"
#include "support/fault_env.h"

namespace quorvel {
namespace {

using testing::Rows;
namespace fs = std::filesystem;

// Every case gets a data folder from place(), with a row for probe, an older library where the new
// one belongs and an archive to install from. install_extension then runs, and the test reads back
// the library, the row, the journal and the listing of sqlite/. A success must change the first
// three, a failure none of them, and in both cases the folder must hold the library alone. The
// older library has a text of its own, so a replaced file can be told from an untouched one. The
// last test adds a disk that runs full, to show how many bytes were written before the refusal.
const std::string kOldLibrary = "the library installed before\n";

class ZipInstall : public testing::CatalogueTest {
  protected:
    // A data folder of its own per case: the probe row (not installed), an
    // earlier library in sqlite/, and the archive made by `make` at the
    // download path of version 1.0.0.
    struct Place {
        fs::path folder;
        CorvaneApp app;
        fs::path archive() const { return folder / "download" / "probe-1.0.0.zip"; }
        fs::path library() const { return folder / "sqlite" / "probe.dylib"; }
        // The query goes through this Place's own app, so it sees the database of this case's
        // folder.
        Rows rows(const std::string& sql) const {
            auto s = app.system_db_conn();
            return testing::query_rows(s->raw(), sql);
        }
    };
    // The name must be new within the test: create_directories accepts an existing folder, and a
    // second call would insert the same row into the same database. Callers append a counter for
    // this.
    Place place(const std::string& name, const std::function<void(const fs::path&)>& make) {
        const fs::path folder = home.path() / name;
        // Both folders must exist before the library is written and before make puts its archive
        // into download/.
        fs::create_directories(folder / "download");
        fs::create_directories(folder / "sqlite");
        Place p{folder, CorvaneApp(testing::fake_shell(folder))};
        auto s = p.app.system_db_conn();
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a Place. The test s && keeps a failed connection from being
        // dereferenced.
        EXPECT_TRUE(s && s->insert_record("extension", testing::extension_row("probe", 1, "1.0.0",
                                                                              "Probe", false)));
        testing::write_file(p.library(), kOldLibrary);
        // An empty function leaves download/ without an archive, which the missing-file case
        // needs; calling it would throw std::bad_function_call.
        if (make) make(p.archive());
        return p;
    }
    // The files the archives are made of, in a folder of their own.
    fs::path parts() {
        const fs::path dir = home.path() / "parts";
        // Made once per home folder. copy_file without options fails when its target exists, so a
        // second call must skip the block.
        if (!fs::exists(dir)) {
            fs::create_directories(dir / "lib");
            fs::copy_file(testing::probe_path(), dir / "probe.dylib");
            // The copies under lib/ and as other.dylib hold the same bytes as probe.dylib, so when
            // an archive with only one of them is refused, the entry's name is the reason.
            fs::copy_file(testing::probe_path(), dir / "lib" / "probe.dylib");
            fs::copy_file(testing::probe_path(), dir / "other.dylib");
            testing::write_file(dir / "README.txt", std::string(10000, 'r'));
        }
        return dir;
    }
    // directory_iterator gives no fixed order, so comparing the result with a list is reliable
    // only while one name is expected.
    std::vector<std::string> sqlite_folder(const Place& p) {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(p.folder / "sqlite")) {
            names.push_back(item.path().filename().string());
        }
        return names;
    }
    // A failed install: the earlier library stays alone in sqlite/, the row
    // says not installed and the journal says nothing.
    void expect_nothing_installed(const Place& p) {
        EXPECT_EQ(testing::read_file(p.library()), kOldLibrary);
        // A temporary or half-written file left in the folder would show up here as a second name.
        EXPECT_EQ(sqlite_folder(p), (std::vector<std::string>{"probe.dylib"}));
        EXPECT_EQ(p.rows("select is_installed from extension"), (Rows{{"0"}}));
        EXPECT_TRUE(p.rows("select * from event").empty());
    }
};

TEST_F(ZipInstall, ArchivesOfEveryMethodInstall) {
    const fs::path d = parts();
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"zip command, deflate, other entries first",
         [&](const fs::path& out) {
             // The archive holds lib/probe.dylib as well as the top-level probe.dylib. Both have
             // the same bytes, so this case does not tell which was taken; the sub-folder case
             // among the failures covers that.
             testing::tool_zip(out, d, {"README.txt", "lib", "probe.dylib"}, "-r");
         }},
        {"zip command, stored",
         [&](const fs::path& out) { testing::tool_zip(out, d, {"probe.dylib"}, "-0"); }},
        {"zipfile stored",
         [&](const fs::path& out) {
             testing::python_zip(out, "stored", {{"probe.dylib", d / "probe.dylib"}});
         }},
        {"zipfile deflate",
         [&](const fs::path& out) {
             testing::python_zip(
                 out, "deflate",
                 {{"README.txt", d / "README.txt"}, {"probe.dylib", d / "probe.dylib"}});
         }},
        {"zipfile bzip2",
         [&](const fs::path& out) {
             testing::python_zip(out, "bzip2", {{"probe.dylib", d / "probe.dylib"}});
         }},
        {"zipfile lzma",
         [&](const fs::path& out) {
             testing::python_zip(out, "lzma", {{"probe.dylib", d / "probe.dylib"}});
         }},
        {"zstd (method 93)",
         [&](const fs::path& out) {
             testing::raw_zip(out, "probe.dylib", 93, d / "probe.dylib", "--zstd");
         }},
    };
    int n = 0;
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        // ok0, ok1 and so on give each method its own database and older library, so no result can
        // come from an earlier case.
        auto p = place("ok" + std::to_string(n++), make);
        auto r = p.app.install_extension("probe");
        // The streamed text is evaluated only when the assertion fails, so error() is not read
        // from a successful result.
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(testing::read_file(p.library()), testing::probe_library());
        EXPECT_EQ(p.rows("select is_installed from extension"), (Rows{{"1"}}));
        // The single expected row also shows that one install writes exactly one journal entry.
        EXPECT_EQ(p.rows("select event_type, event_data from event"),
                  (Rows{{"extension_install", R"({"extension_id":"probe","version":"1.0.0"})"}}));
        EXPECT_EQ(sqlite_folder(p), (std::vector<std::string>{"probe.dylib"}));
    }
}

TEST_F(ZipInstall, FailuresAnswerTheirTextAndLeaveTheInstalledLibrary) {
    const fs::path d = parts();
    // A well-formed archive that the truncated case starts from, so that the cut is the only thing
    // wrong with it.
    auto good = [&](const fs::path& out) {
        testing::python_zip(out, "deflate",
                            {{"README.txt", d / "README.txt"}, {"probe.dylib", d / "probe.dylib"}});
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* text;  // the whole text, or its beginning when it ends in ": "
    };
    const Case cases[] = {
        {"truncated",
         [&](const fs::path& out) {
             good(out);
             const std::string whole = testing::read_file(out);
             // A Zip file keeps its central directory at the end, so dropping the second half
             // removes the index of entries.
             testing::write_file(out, whole.substr(0, whole.size() / 2));
         },
         "invalid Zip archive: "},
        {"wrong checksum",
         [&](const fs::path& out) {
             // One byte of a stored entry changed: only its CRC-32 tells.
             testing::tool_zip(out, d, {"probe.dylib"}, "-0");
             std::string bytes = testing::read_file(out);
             // Reads a little-endian 16-bit number: the bytes 0x0B 0x00 give 11. The cast to
             // unsigned char comes first because a plain char of 0x80 or more may be negative and
             // would spread its sign over the upper bits.
             const auto u16 = [&](std::size_t at) {
                 return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
                        static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
             };
             // A local file header has 30 fixed bytes, with the name length at offset 26 and the
             // extra field length at 28. The name probe.dylib takes 11 bytes, so with 28 extra
             // bytes, for example, the data would start at 69. The header is taken to be at offset
             // 0, as the archive has one entry.
             const std::size_t data_start = 30 + u16(26) + u16(28);
             // XOR with a value other than zero always changes the byte. The library must be
             // longer than 1000 bytes, or the change would hit the central directory or lie past
             // the end.
             bytes[data_start + 1000] = static_cast<char>(bytes[data_start + 1000] ^ 0x55);
             testing::write_file(out, bytes);
         },
         "invalid Zip archive: "},
        {"entry missing",
         [&](const fs::path& out) {
             testing::python_zip(out, "deflate", {{"other.dylib", d / "other.dylib"}});
         },
         "specified file not found in archive"},
        {"entry only in a sub-folder",
         [&](const fs::path& out) { testing::tool_zip(out, d, {"lib"}, "-r"); },
         "specified file not found in archive"},
        {"no archive at all",
         [&](const fs::path& out) { testing::write_file(out, "<html>Not found</html>"); },
         "invalid Zip archive: "},
        {"empty file", [&](const fs::path& out) { testing::write_file(out, ""); },
         "invalid Zip archive: "},
        {"archive file missing", nullptr, "No such file or directory"},
        {"encrypted entry",
         [&](const fs::path& out) { testing::tool_zip(out, d, {"probe.dylib"}, "-P secret"); },
         "unsupported Zip archive: "},
        {"library entry is a symbolic link",
         [&](const fs::path& out) {
             // The link needs the name probe.dylib inside the archive, and parts() already has a
             // regular file of that name, so it gets a folder of its own.
             const fs::path links = d.parent_path() / "links";
             fs::create_directories(links);
             // is_symlink looks at the link itself, not at its target; create_symlink would throw
             // if the link were already there.
             if (!fs::is_symlink(links / "probe.dylib")) {
                 fs::create_symlink(d / "probe.dylib", links / "probe.dylib");
             }
             // The option -y stores the link as a link. Without it zip follows the link and packs
             // the library itself, and the install would succeed.
             testing::tool_zip(out, links, {"probe.dylib"}, "-y");
         },
         "invalid Zip archive: probe.dylib is not a regular file"},
        {"compression method the reader lacks",
         [&](const fs::path& out) { testing::raw_zip(out, "probe.dylib", 97, d / "probe.dylib"); },
         "unsupported Zip archive: "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = place("bad" + std::to_string(n++), c.make);
        auto r = p.app.install_extension("probe");
        ASSERT_FALSE(r);
        const std::string text = r.error().display();
        const std::string want = c.text;
        // A text ending in ": " is compared as a beginning, since the rest is worded by the Zip
        // reader. Any other text must match in full, like the one for the symbolic link.
        if (want.ends_with(": ")) {
            EXPECT_EQ(text.rfind(want, 0), 0u) << text;
            // "invalid Zip archive: " has 21 characters, so an answer of just that length, with no
            // detail after it, fails.
            EXPECT_GT(text.size(), want.size()) << "the reader's detail follows";
        } else {
            EXPECT_EQ(text, want);
        }
        expect_nothing_installed(p);
    }
}

// Two bounds are tried: the app's limit on a library's size and the size the entry itself
// declares. The room on the disk is set so that writing even one byte too many gives a different
// error text.
TEST_F(ZipInstall, ALibraryPastItsBoundIsCutOffBeforeItReachesTheDisk) {
    // Megabytes of zeros deflate to a few kilobytes: an archive bomb in small.
    const fs::path zeros = home.path() / "zeros.dylib";
    // 3 << 20 is 3145728 bytes, three times the 1 MiB limit of the first case and far above the
    // 4096 bytes declared in the second.
    testing::write_file(zeros, std::string(std::size_t{3} << 20, '\0'));
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::uint64_t limit;
        std::uint64_t room;  // what the disk takes before it is full
        std::string text;
    };
    // In the first case the declared 3 MiB already exceeds the limit, so with room for 0 bytes the
    // refusal must come before any write. In the second the limit is kMaxLibraryBytes and the
    // declared size is what stops it: 4096 bytes fit on the disk, and byte 4097 must not be
    // written.
    const Case cases[] = {
        {"larger than the bound, as declared",
         [&](const fs::path& out) {
             testing::python_zip(out, "deflate", {{"probe.dylib", zeros}});
         },
         std::uint64_t{1} << 20, 0, "unsupported Zip archive: probe.dylib is larger than 1 MiB"},
        {"inflating past what its headers declare",
         [&](const fs::path& out) {
             testing::run_command(testing::shell_word(testing::python()) + " " +
                                  testing::shell_word(testing::zipper()) + " understated " +
                                  testing::shell_word(out.string()) + " probe.dylib " +
                                  testing::shell_word(zeros.string()) + " 4096");
         },
         kMaxLibraryBytes, 4096,
         "invalid Zip archive: probe.dylib holds more than the 4096 bytes it declares"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = place("bound" + std::to_string(n++), c.make);
        // A disk with room for the bound alone: a byte past it fails as
        // "No space left on device" instead of the bound's own text.
        auto env = std::make_shared<testing::FaultEnv>();
        // The fault covers only writes under sqlite/, so it does not touch the archive in
        // download/. It is set up after place() has written the older library there.
        env->fail(testing::FaultEnv::Op::write, (p.folder / "sqlite").string(), ENOSPC, c.room);
        // A second app on the same folder carries the faulty disk. It finds the row that p.app
        // inserted, and p.app later reads the outcome without the fault.
        CorvaneApp app(testing::fake_shell(p.folder), env);
        // The limit belongs to this app object and must be set before the install starts.
        app.max_library_bytes = c.limit;
        auto r = app.install_extension("probe");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.text);
        expect_nothing_installed(p);
    }
}

}  // namespace
}  // namespace quorvel
