// A storage dropped after an operation keeps its connection for the next
// one. Whatever happens to the database in between, the next operation
// sees it as a new connection would, and the WAL is left empty as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "storage_fixture.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::open_storage;
using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

Rows marker(SystemStorage& storage) {
    return query_rows(storage.raw(), "select value from setup where setup_id = 'marker'");
}

Rows table_count(SystemStorage& storage) {
    return query_rows(storage.raw(), "select count(*) from sqlite_master where type = 'table'");
}

// A database with the marker "first", read once more so that its last
// storage was dropped after a read and its connection is kept.
void make_read_database(const std::string& path) {
    {
        auto storage = open_storage(path);
        ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"marker", "first"}));
    }
    auto storage = open_storage(path);
    ASSERT_EQ(marker(storage), (Rows{{"first"}}));
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Writes the bytes of one file over another, as cp does: the same inode.
void copy_in_place(const std::string& from, const std::string& to) {
    const ino_t before = inode_of(to);
    testing::write_file(to, testing::read_file(from));
    ASSERT_EQ(inode_of(to), before);
}

struct Change {
    const char* what;
    std::function<void(const testing::TempDir& dir, const std::string& path)> make;
    Rows marker_after;
    const char* tables_after;
};

TEST(KeptConnection, TheNextOperationSeesTheDatabaseAsItIsNow) {
    const Change changes[] = {
        {"another connection commits",
         [](const testing::TempDir&, const std::string& path) {
             auto db = testing::open_plain(path);
             ASSERT_TRUE(db.exec("update setup set value = 'committed' where setup_id = 'marker'"));
         },
         {{"committed"}},
         "9"},
        {"the file is replaced by another database",
         [](const testing::TempDir& dir, const std::string& path) {
             const std::string other = dir.file("other.sqlite");
             testing::make_marked_database(other, "other");
             fs::rename(other, path);
         },
         {{"other"}},
         "9"},
        {"the file is removed",
         [](const testing::TempDir&, const std::string& path) { fs::remove(path); },
         {},
         "9"},
        {"the file is copied over in place by a changed copy of it",
         [](const testing::TempDir& dir, const std::string& path) {
             const std::string copy = dir.file("copy.sqlite");
             fs::copy_file(path, copy);
             {
                 auto db = testing::open_plain(copy);
                 ASSERT_TRUE(
                     db.exec("update setup set value = 'copied' where setup_id = 'marker'"));
             }
             copy_in_place(copy, path);
         },
         {{"copied"}},
         "9"},
        {"the file is emptied in place",
         [](const testing::TempDir&, const std::string& path) { fs::resize_file(path, 0); },
         {},
         "9"},
        {"the file is replaced by a database of other tables",
         [](const testing::TempDir& dir, const std::string& path) {
             const std::string other = dir.file("notes.sqlite");
             {
                 auto db = testing::open_plain(other);
                 ASSERT_TRUE(db.exec("create table notes(body text)"));
             }
             fs::rename(other, path);
         },
         {},
         "1"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        testing::TempDir dir;
        const std::string path = dir.file("system.sqlite");
        make_read_database(path);
        change.make(dir, path);
        auto storage = open_storage(path);
        EXPECT_EQ(table_count(storage), (Rows{{change.tables_after}}));
        if (std::string(change.tables_after) == "9") {
            EXPECT_EQ(marker(storage), change.marker_after);
            EXPECT_EQ(query_rows(storage.raw(), "pragma integrity_check"), (Rows{{"ok"}}));
        }
    }
}

// A storage dropped inside a transaction holds an old snapshot of the
// database: it is not kept, and the next operation reads the newest one.
TEST(KeptConnection, AStorageLeftInATransactionIsNotKept) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    make_read_database(path);
    {
        auto storage = open_storage(path);
        ASSERT_TRUE(storage.raw() != nullptr);
        query_rows(storage.raw(), "begin");
        ASSERT_EQ(marker(storage), (Rows{{"first"}}));
    }
    {
        auto db = testing::open_plain(path);
        ASSERT_TRUE(db.exec("update setup set value = 'later' where setup_id = 'marker'"));
    }
    auto storage = open_storage(path);
    EXPECT_EQ(marker(storage), (Rows{{"later"}}));
}

// The file changed by another while a storage is open: the storage's
// connection may hold pages of the old file, or be of the file renamed
// away, so it is not kept, and the next storage reads the new file.
TEST(KeptConnection, AStorageWhoseFileChangedDuringItsOperationIsNotKept) {
    struct During {
        const char* what;
        std::function<void(SystemStorage& storage, const std::string& other,
                           const std::string& path)>
            run;
    };
    const During cases[] = {
        {"copied over in place while it only read",
         [](SystemStorage& storage, const std::string& other, const std::string& path) {
             ASSERT_EQ(marker(storage), (Rows{{"first"}}));
             copy_in_place(other, path);
         }},
        // Its frames, left in the WAL that goes by the path's name, would be
        // read as the new file's.
        {"renamed over after it wrote",
         [](SystemStorage& storage, const std::string& other, const std::string& path) {
             ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"late", "write"}));
             fs::rename(other, path);
         }},
        {"removed after it wrote, another file made in its place",
         [](SystemStorage& storage, const std::string& other, const std::string& path) {
             ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"late", "write"}));
             fs::remove(path);
             fs::copy_file(other, path);
         }},
    };
    for (const During& during : cases) {
        SCOPED_TRACE(during.what);
        testing::TempDir dir;
        const std::string path = dir.file("system.sqlite");
        const std::string other = dir.file("other.sqlite");
        testing::make_marked_database(other, "other");
        make_read_database(path);
        {
            auto storage = open_storage(path);
            during.run(storage, other, path);
        }
        EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
        auto storage = open_storage(path);
        EXPECT_EQ(marker(storage), (Rows{{"other"}}));
        EXPECT_EQ(query_rows(storage.raw(), "pragma integrity_check"), (Rows{{"ok"}}));
        EXPECT_EQ(query_rows(storage.raw(), "select count(*) from setup where setup_id = 'late'"),
                  (Rows{{"0"}}));
    }
}

// A larger database copied over the file in place while another program
// keeps it open since before the last write: the WAL index that program
// holds gives the page count of that write, the old file's, and an
// operation reading through it fails. Its connection is not kept, so once
// that program is gone the next operation reads the whole file.
TEST(KeptConnection, AStorageWhoseOperationFailedIsNotKept) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    const std::string larger = dir.file("larger.sqlite");
    {
        auto storage = open_storage(larger);
        ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"marker", "larger"}));
        ASSERT_TRUE(storage.raw() != nullptr);
        query_rows(storage.raw(),
                   "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                   "insert into setup select 'row ' || i, hex(randomblob(100)) from n");
    }
    const std::string count = "select count(*) from setup";
    const Rows larger_count = query_rows(testing::open_plain(larger).raw(), count);
    make_read_database(path);
    {
        auto holder = testing::open_plain(path);
        ASSERT_NE(query_rows(holder.raw(), count), larger_count);
        {
            auto storage = open_storage(path);
            ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"second", "write"}));
        }
        copy_in_place(larger, path);
        // The word of the change is in before the operation begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto storage = open_storage(path);
        ASSERT_FALSE(storage.query_records<CountValue>(count, {}))
            << "the index of the old file was not in the way";
    }
    auto storage = open_storage(path);
    EXPECT_EQ(query_rows(storage.raw(), count), larger_count);
    EXPECT_EQ(query_rows(storage.raw(), "pragma integrity_check"), (Rows{{"ok"}}));
}

// The system database as a symbolic link to a file elsewhere: SQLite keeps
// the WAL beside that file, and that WAL is left empty; a file renamed over
// the one it leads to is read as it is now.
TEST(KeptConnection, ALinkStandsForTheFileItLeadsTo) {
    testing::TempDir dir;
    fs::create_directory(dir.path() / "elsewhere");
    const std::string target = dir.file("elsewhere/kept.sqlite");
    const std::string link = dir.file("system.sqlite");
    fs::create_symlink("elsewhere/kept.sqlite", link);
    make_read_database(link);
    ASSERT_TRUE(fs::exists(target));
    {
        auto storage = open_storage(link);
        ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"second", "write"}));
    }
    EXPECT_EQ(fs::file_size(target + "-wal"), 0u);
    EXPECT_FALSE(fs::exists(link + "-wal"));

    const std::string other = dir.file("elsewhere/other.sqlite");
    testing::make_marked_database(other, "other");
    fs::rename(other, target);
    auto storage = open_storage(link);
    EXPECT_EQ(marker(storage), (Rows{{"other"}}));
}

// Writes leave the WAL empty even while another connection stays open,
// whose presence keeps SQLite from checkpointing when the writer closes:
// no frame can outlive a database file replaced after it.
TEST(KeptConnection, AWriteLeavesTheWalEmptyWhileAnotherConnectionIsOpen) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    make_read_database(path);
    auto other = testing::open_plain(path);
    ASSERT_EQ(query_rows(other.raw(), "select count(*) from setup where setup_id = 'marker'"),
              (Rows{{"1"}}));
    for (const char* value : {"second", "third"}) {
        {
            auto storage = open_storage(path);
            ASSERT_TRUE(storage.insert_record("setup", SetupRecord{value, value}));
        }
        EXPECT_EQ(fs::file_size(path + "-wal"), 0u) << value;
    }
    EXPECT_EQ(query_rows(other.raw(),
                         "select count(*) from setup where setup_id in "
                         "('second', 'third')"),
              (Rows{{"2"}}));
}

// Another connection's commit leaves frames in the WAL while a kept
// connection is open. The next storage to be dropped checkpoints them and
// empties the WAL.
TEST(KeptConnection, AStorageDroppedWithFramesInTheWalEmptiesIt) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    make_read_database(path);
    // An idle reader of another program keeps the writer below from being
    // the last connection, whose close would empty the WAL itself (the kept
    // connection may be closed by then, on word of the first write).
    auto reader = testing::open_plain(path);
    ASSERT_TRUE(reader.exec("select count(*) from setup"));
    {
        auto db = testing::open_plain(path);
        ASSERT_TRUE(db.exec("update setup set value = 'written' where setup_id = 'marker'"));
    }
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    {
        auto storage = open_storage(path);
        EXPECT_EQ(marker(storage), (Rows{{"written"}}));
    }
    EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
}

// A storage's read mark stays while nothing is committed, and moves with a
// commit of its own connection or of any other.
TEST(ReadMark, MovesWithEveryCommitAndOnlyThen) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    make_read_database(path);
    auto storage = open_storage(path);
    const auto first = storage.read_mark();
    ASSERT_TRUE(first);
    ASSERT_EQ(marker(storage), (Rows{{"first"}}));
    EXPECT_EQ(storage.read_mark(), first);

    ASSERT_TRUE(storage.update_record("setup", SetupRecord{"marker", "own"}, {"value"}));
    const auto own = storage.read_mark();
    EXPECT_NE(own, first);

    {
        auto db = testing::open_plain(path);
        ASSERT_TRUE(db.exec("update setup set value = 'other' where setup_id = 'marker'"));
    }
    const auto other = storage.read_mark();
    EXPECT_NE(other, own);
    EXPECT_EQ(storage.read_mark(), other);

    EXPECT_FALSE(open_storage("").read_mark());
}

}  // namespace
}  // namespace quorvel
