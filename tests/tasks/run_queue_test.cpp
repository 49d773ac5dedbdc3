// The run queue on its own: how many jobs work at once, in which order the
// others get their turn, and what happens when no worker thread can be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvane/run_queue.h"
#include "support/fault_env.h"
#include "util/diagnostic.h"

namespace quorvel {
namespace {

using corvane::RunQueue;
using std::chrono::seconds;

// Jobs that note when they start and then wait until the test opens the gate.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int running = 0;
    int most_at_once = 0;
    std::vector<int> started;

    std::function<void()> job(int n) {
        return [this, n] {
            std::unique_lock<std::mutex> lk(m);
            started.push_back(n);
            most_at_once = std::max(most_at_once, ++running);
            cv.notify_all();
            cv.wait(lk, [this] { return open; });
            --running;
        };
    }
    bool wait_started(std::size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, seconds(10), [&] { return started.size() >= n; });
    }
    void let_go() {
        std::lock_guard<std::mutex> lk(m);
        open = true;
        cv.notify_all();
    }
};

TEST(RunQueue, AtMostTheBoundWorkAndTheOthersWaitTheirTurnInOrder) {
    Env& env = *Env::default_env();
    {
        RunQueue queue(3);
        Gate gate;
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.submit(env, gate.job(i)));
        ASSERT_TRUE(gate.wait_started(3));
        // Time for a fourth to start, were the bound not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            std::lock_guard<std::mutex> lk(gate.m);
            EXPECT_EQ(gate.started.size(), 3u);
            std::vector<int> first = gate.started;
            std::sort(first.begin(), first.end());
            EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
        }
        gate.let_go();
        queue.wait_idle();
        EXPECT_EQ(gate.most_at_once, 3);
        EXPECT_EQ(gate.started.size(), 10u);
    }
    {
        // One at a time, the order is exactly the order of submission.
        RunQueue queue(1);
        std::mutex m;
        std::vector<int> order;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(queue.submit(env, [&, i] {
                std::lock_guard<std::mutex> lk(m);
                order.push_back(i);
            }));
        }
        queue.wait_idle();
        std::vector<int> expected(50);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order, expected);
    }
}

TEST(RunQueue, AJobIsRefusedOnlyWhenNoWorkerIsThereToTakeIt) {
    using Op = testing::FaultEnv::Op;
    std::vector<int> ran;

    testing::FaultEnv refusing;
    refusing.fail(Op::start_thread, "", EAGAIN);
    RunQueue alone(4);
    EXPECT_FALSE(alone.submit(refusing, [&] { ran.push_back(-1); }));
    alone.wait_idle();  // nothing is left waiting for the dropped job
    EXPECT_TRUE(ran.empty());

    // A worker already started (held by the Env, as a slow thread start
    // would be) takes the jobs queued while no further worker can start.
    testing::FaultEnv holding;
    holding.hold_threads();
    RunQueue queue(4);
    EXPECT_TRUE(queue.submit(holding, [&] { ran.push_back(0); }));
    holding.fail(Op::start_thread, "", EAGAIN);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(queue.submit(holding, [&, i] {
            if (i == 2) throw std::runtime_error("thrown by a job");
            ran.push_back(i);
        }));
    }
    std::vector<std::string> lines;
    auto before = util::set_diagnostic_sink([&](std::string_view l) { lines.emplace_back(l); });
    holding.release_threads();
    util::set_diagnostic_sink(before);
    queue.wait_idle();
    // A job that throws ends there; the worker goes on with the next.
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(lines, (std::vector<std::string>{"a task run ended with an exception"}));
}

}  // namespace
}  // namespace quorvel
