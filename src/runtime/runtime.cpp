/*
 * Runs jobs on an asio thread pool and provides a mutex whose waiters are callbacks. lock takes a
 * free mutex or queues the waiter; releasing a Guard calls hand_over, which passes ownership to
 * the oldest waiter with held_ still true, so a newcomer cannot overtake it. Guards and posted
 * callbacks keep a plain pointer to the AsyncMutex, which must outlive them.
 */
#include "runtime/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace quorvel {

WorkerPool::WorkerPool(std::size_t threads) : pool_(std::make_unique<asio::thread_pool>(threads)) {}

WorkerPool::~WorkerPool() {
    // Joining first lets queued jobs finish; asio's own destructor would stop the pool and drop
    // them.
    join();
}

void WorkerPool::post(std::function<void()> job) {
    asio::post(*pool_, std::move(job));
}

void WorkerPool::join() {
    pool_->join();
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& o) noexcept {
    if (this != &o) {
        // Gives up the mutex held so far before taking over the other guard's, so it is not left
        // locked.
        release();
        owner_ = o.owner_;
        o.owner_ = nullptr;
    }
    return *this;
}

void AsyncMutex::Guard::release() {
    if (owner_ != nullptr) {
        AsyncMutex* owner = owner_;
        // Cleared before the hand-over, so a second release does nothing.
        owner_ = nullptr;
        owner->hand_over();
    }
}

void AsyncMutex::lock(std::function<void(Guard)> waiter) {
    {
        std::lock_guard<std::mutex> lk(m_);
        if (held_) {
            waiters_.push_back(std::move(waiter));
            return;
        }
        held_ = true;
    }
    // Posted after m_ is unlocked, so a post_ that runs the job at once can lock or release again
    // without deadlock. The Guard is made inside the job because it is move-only and std::function
    // needs a copyable callable.
    post_([this, w = std::move(waiter)]() mutable { w(Guard(this)); });
}

void AsyncMutex::hand_over() {
    std::function<void(Guard)> next;
    {
        std::lock_guard<std::mutex> lk(m_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    post_([this, w = std::move(next)]() mutable { w(Guard(this)); });
}

}  // namespace quorvel
