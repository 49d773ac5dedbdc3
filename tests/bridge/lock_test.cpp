// The state lock as commands see it: one holder at a time, in dispatch
// order, waiting without a thread, and no wait for lock-free commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "support/dispatch_fixture.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Test commands beside the real table: "probe" records the order in which
// lock holders ran and whether two ever overlapped; "hold" keeps the lock
// until released.
struct Probes {
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::latch release{1};
    std::atomic<bool> holding{false};

    CommandTable table() {
        CommandTable t;
        t["probe"] = {
            true, [this](const Args& a) -> TextResult<Body> {
                auto n = a.unsigned_int("n");
                if (!n) return fail_text(n.error());
                return Body([this, n = static_cast<int>(*n)](const CommandContext&, AppState*) {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    std::this_thread::sleep_for(200us);
                    {
                        std::lock_guard<std::mutex> lk(m);
                        order.push_back(n);
                    }
                    inside.fetch_sub(1);
                    return Reply::unit();
                });
            }};
        t["hold"] = {true, [this](const Args&) -> TextResult<Body> {
                         return Body([this](const CommandContext&, AppState*) {
                             holding = true;
                             release.wait();
                             holding = false;
                             return Reply::unit();
                         });
                     }};
        return t;
    }
};

TEST(StateLock, HoldersNeverOverlapAndRunInDispatchOrder) {
    Probes probes;
    testing::DispatchFixture f(probes.table());
    f.start();
    std::atomic<int> answered{0};
    for (int i = 0; i < 200; ++i) {
        f.dispatcher->dispatch("probe", Json{{"n", i}}, [&](Reply) { ++answered; });
    }
    while (answered < 200) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(probes.overlapped);
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = i;
    EXPECT_EQ(probes.order, expected);
}

TEST(StateLock, LockFreeCommandsDoNotWaitAndWaitersHoldNoThread) {
    Probes probes;
    testing::DispatchFixture f(probes.table());
    f.start();
    std::atomic<bool> held_done{false};
    f.dispatcher->dispatch("hold", Json::object(), [&](Reply) { held_done = true; });
    while (!probes.holding) std::this_thread::sleep_for(1ms);

    // A hundred lock-takers queue up behind the holder; the pool has 8 threads.
    std::atomic<int> setups{0};
    for (int i = 0; i < 100; ++i) {
        f.dispatcher->dispatch("get_setup", Json::object(), [&](Reply r) {
            EXPECT_TRUE(r.ok);
            ++setups;
        });
    }
    // A lock-free command still finds a thread and answers while the lock is held.
    auto tasks = f.call("get_tasks");
    ASSERT_TRUE(tasks);
    EXPECT_TRUE(tasks->ok);
    EXPECT_TRUE(probes.holding);
    EXPECT_EQ(setups, 0);

    probes.release.count_down();
    while (setups < 100) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(held_done);
}

// add_record takes the lock to copy the password in; update_record does not.
TEST(StateLock, AddRecordWaitsAndUpdateRecordDoesNot) {
    Probes probes;
    testing::DispatchFixture f(probes.table());
    f.start();
    std::atomic<bool> added{false};
    f.dispatcher->dispatch("hold", Json::object(), [](Reply) {});
    while (!probes.holding) std::this_thread::sleep_for(1ms);
    f.dispatcher->dispatch("add_record",
                           Json{{"record",
                                 {{"record_type", "task"},
                                  {"title", "T"},
                                  {"sql_query", "q"},
                                  {"connections", Json::array()},
                                  {"target_table", "t"}}}},
                           [&](Reply r) {
                               EXPECT_TRUE(r.ok);
                               added = true;
                           });
    auto update =
        f.call("update_record",
               Json{{"record", {{"record_type", "task"}, {"task_id", "none"}, {"title", "x"}}}});
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->ok);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(added);
    EXPECT_EQ(f.ok("get_tasks"), Json::array());
    probes.release.count_down();
    while (!added) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(f.ok("get_tasks").size(), 1u);
}

}  // namespace
}  // namespace quorvel
