// The asynchronous runtime: a pool of worker threads that runs command
// bodies as ordinary synchronous functions, and the FIFO asynchronous mutex
// that guards the application state. A body waiting for the mutex is a
// queued callback, not a blocked thread, and waiters are served in the order
// they asked.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace asio {
class thread_pool;
}

namespace quorvel {

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);
    // Waits until every posted job has run, then stops the threads.
    void join();

  private:
    std::unique_ptr<asio::thread_pool> pool_;
};

class AsyncMutex {
  public:
    using Post = std::function<void(std::function<void()>)>;

    // Releases the mutex when destroyed (or on release()); move-only.
    class Guard {
      public:
        Guard() = default;
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        Guard(Guard&& o) noexcept : owner_(o.owner_) { o.owner_ = nullptr; }
        Guard& operator=(Guard&& o) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }
        void release();
        bool holds() const { return owner_ != nullptr; }

      private:
        AsyncMutex* owner_ = nullptr;
    };

    // Waiters run through post (usually onto the worker pool).
    explicit AsyncMutex(Post post) : post_(std::move(post)) {}

    // Queues the waiter now; it runs through post once it holds the mutex,
    // with the guard that releases it.
    void lock(std::function<void(Guard)> waiter);

  private:
    void hand_over();

    Post post_;
    std::mutex m_;
    bool held_ = false;
    std::deque<std::function<void(Guard)>> waiters_;
};

}  // namespace quorvel
