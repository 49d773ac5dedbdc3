// A writer that meets another connection's write lock waits the five-second
// busy time-out and then fails with SQLite's busy message.
#include <gtest/gtest.h>

#include <chrono>

#include "storage_fixture.h"

namespace quorvel {
namespace {

TEST(StorageBusy, BlockedWriteFailsAfterTheBusyTimeout) {
    testing::TempDir dir;
    const std::string path = dir.file("system.sqlite");
    auto writer = testing::open_storage(path);
    auto blocker = testing::open_plain(path);
    ASSERT_TRUE(blocker.exec("begin immediate"));
    ASSERT_TRUE(blocker.exec("insert into setup values ('held', 'x')"));

    const auto start = std::chrono::steady_clock::now();
    auto r = writer.insert_record("setup", SetupRecord{"k", "v"});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "database is locked");
    EXPECT_GE(waited, std::chrono::milliseconds(4500));

    // The batch operations roll back and stay usable afterwards.
    auto batch = writer.insert_records({{"setup", SetupRecord{"k2", "v"}}});
    EXPECT_EQ(batch.error().display(), "database is locked");
    ASSERT_TRUE(blocker.exec("rollback"));
    EXPECT_TRUE(writer.insert_records({{"setup", SetupRecord{"k2", "v"}}}));
}

}  // namespace
}  // namespace quorvel
