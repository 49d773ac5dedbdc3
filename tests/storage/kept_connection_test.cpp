// A storage dropped after an operation keeps its connection for the next
// one. Whatever happens to the database in between, the next operation
// sees it as a new connection would, and the WAL is left empty as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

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
             {
                 auto storage = open_storage(other);
                 ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"marker", "other"}));
             }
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
        // Its frames are checkpointed first: left in the WAL, they would be
        // read into the new file whatever became of the connection.
        {"renamed over after it wrote",
         [](SystemStorage& storage, const std::string& other, const std::string& path) {
             ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"late", "write"}));
             query_rows(storage.raw(), "pragma wal_checkpoint(truncate)");
             fs::rename(other, path);
         }},
    };
    for (const During& during : cases) {
        SCOPED_TRACE(during.what);
        testing::TempDir dir;
        const std::string path = dir.file("system.sqlite");
        const std::string other = dir.file("other.sqlite");
        {
            auto storage = open_storage(other);
            ASSERT_TRUE(storage.insert_record("setup", SetupRecord{"marker", "other"}));
        }
        make_read_database(path);
        {
            auto storage = open_storage(path);
            during.run(storage, other, path);
        }
        auto storage = open_storage(path);
        EXPECT_EQ(marker(storage), (Rows{{"other"}}));
        EXPECT_EQ(query_rows(storage.raw(), "pragma integrity_check"), (Rows{{"ok"}}));
    }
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

}  // namespace
}  // namespace quorvel
