// An append ended by a failed allocation, at every allocation it makes in
// turn: each ending leaves no transaction open and the table as it was, and
// afterwards no writer is still counted as holding the lock, so a writer
// kept waiting by another program's lock gives up after the busy time-out
// instead of waiting for good.
//
// This executable replaces operator new: on the thread that arms it, the
// Nth allocation from then on throws std::bad_alloc, once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include "dashboard/sqlite_dashboard.h"
#include "dashboard_fixture.h"
#include "support/testing.h"

namespace {

thread_local long allocations_before_failure = -1;  // -1: none fails

}  // namespace

void* operator new(std::size_t size) {
    if (allocations_before_failure >= 0) {
        const bool fails = allocations_before_failure == 0;
        --allocations_before_failure;
        if (fails) throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// The replacements pair malloc with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}

namespace quorvel {
namespace {

using testing::memory_workspace;
using testing::scalar;

TEST(AppendAllocationFailure, EveryEndingLeavesNoTransactionAndNoWriterCounted) {
    testing::TempDir dir;
    const std::string file = dir.file("tasks.sqlite");
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.attach_db("data", file));
    ASSERT_TRUE(ws.append_to_table("data", "t", "select 1 as k, 'a' as v"));

    int thrown = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        bool threw = false;
        allocations_before_failure = n;
        try {
            (void)ws.append_to_table("data", "t", "select 2 as k, 'b' as v");
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool reached = allocations_before_failure < 0;
        allocations_before_failure = -1;
        if (!reached) break;  // the append made fewer allocations than n
        if (threw) {
            ++thrown;
            // Nothing left open: a new transaction can begin, and the table
            // is as it was before the append.
            ASSERT_TRUE(ws.query("begin immediate")) << "a transaction was left open";
            ASSERT_TRUE(ws.query("rollback"));
            EXPECT_EQ(scalar(ws, "select count(*) from data.t where k = 2"), Json(0));
        }
        ASSERT_TRUE(ws.query("delete from data.t where k = 2"));
    }
    EXPECT_GT(thrown, 0);

    // Another program holds the write lock and nothing moves: the append
    // gives up after its busy time-out.
    auto holder = sql::Database::open(file, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->exec("begin immediate"));
    auto waiting = std::async(std::launch::async, [&ws] {
        return ws.append_to_table("data", "t", "select 3 as k, 'c' as v").has_value();
    });
    const bool ended = waiting.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    (void)holder->exec("rollback");
    EXPECT_TRUE(ended) << "the append still waits on a lock nobody moves";
    EXPECT_FALSE(waiting.get());
}

}  // namespace
}  // namespace quorvel
