#include "corvane/run_queue.h"

#include <algorithm>
#include <thread>

#include "util/diagnostic.h"

namespace quorvel::corvane {

RunQueue::RunQueue(std::size_t bound) : bound_(std::max<std::size_t>(bound, 1)) {}

RunQueue& RunQueue::for_process() {
    static RunQueue* const queue = new RunQueue(std::max(2U, std::thread::hardware_concurrency()));
    return *queue;
}

bool RunQueue::submit(Env& env, std::function<void()> job) {
    std::uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lk(m_);
        number = next_number_++;
        pending_.push_back({number, std::move(job)});
        if (workers_ >= bound_) return true;
        ++workers_;
    }
    if (env.start_thread([this] { work(); })) return true;

    std::lock_guard<std::mutex> lk(m_);
    --workers_;
    // A worker still at work takes the job in its turn; with none left the
    // job is either still here, never to run, or was taken and has ended.
    if (workers_ > 0) return true;
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [number](const Job& j) { return j.number == number; });
    const bool dropped = it != pending_.end();
    if (dropped) pending_.erase(it);
    idle_.notify_all();
    return !dropped;
}

void RunQueue::wait_idle() {
    std::unique_lock<std::mutex> lk(m_);
    idle_.wait(lk, [this] { return workers_ == 0 && pending_.empty(); });
}

void RunQueue::work() {
    std::unique_lock<std::mutex> lk(m_);
    while (!pending_.empty()) {
        std::function<void()> body = std::move(pending_.front().body);
        pending_.pop_front();
        lk.unlock();
        try {
            body();
        } catch (...) {
            // Nothing may leave a thread's top; the run's own body is meant
            // to catch what it can record.
            util::diagnostic("a task run ended with an exception");
        }
        // What the job holds goes before a waiter can be told it ended.
        body = nullptr;
        lk.lock();
    }
    --workers_;
    idle_.notify_all();
}

}  // namespace quorvel::corvane
