// RunQueue: the task runs of a process, worked at most `bound` at a time, in
// the order they were queued; the others wait their turn holding nothing but
// their inputs (no thread, no open file). A burst of runs therefore costs a
// few threads and their connections, however large it is.
//
// Workers are threads started through an Env, so that a test can refuse or
// hold them. A worker takes jobs from the front until none is left, then
// ends; a new one starts when a job is queued while fewer than `bound` work.
//
// A job must not throw: one that does is ended there with a diagnostic line,
// and the worker goes on with the next.
//
// Threads: every member may be called from any thread at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/env.h"

namespace quorvel::corvane {

class RunQueue {
  public:
    explicit RunQueue(std::size_t bound);
    RunQueue(const RunQueue&) = delete;
    RunQueue& operator=(const RunQueue&) = delete;

    // The process's queue, bounded by the machine's cores (never fewer than
    // two, so that one long run does not hold back every other). Never
    // destroyed: a worker may still be ending while static objects go.
    static RunQueue& for_process();

    // Queues the job behind those queued before it. False when no worker is
    // there to take it and none can be started: the job is then dropped
    // unrun. A job queued while workers work is taken by one of them even
    // when a further worker cannot be started.
    bool submit(Env& env, std::function<void()> job);

    // Blocks until every job queued before or during the wait has ended and
    // every worker is gone.
    void wait_idle();

  private:
    struct Job {
        std::uint64_t number;
        std::function<void()> body;
    };

    void work();

    const std::size_t bound_;
    std::mutex m_;
    std::condition_variable idle_;
    std::deque<Job> pending_;
    std::size_t workers_ = 0;  // started or being started, not yet ended
    std::uint64_t next_number_ = 0;
};

}  // namespace quorvel::corvane
