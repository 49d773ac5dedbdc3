// Running work on the GTK main thread from any thread. GTK and WebKit may be
// touched only there; the back end calls the shell from pool workers and run
// threads.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace quorvel::shell {

inline bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

// Queues the work on the main loop and returns at once.
inline void post_to_main(std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs the work on the main thread and answers its result. Off the main
// thread the caller waits; the main thread never waits for a worker, so
// this cannot deadlock.
template <class T>
T run_on_main(std::function<T()> work) {
    if (on_main_thread()) return work();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post_to_main([promise, work = std::move(work)] { promise->set_value(work()); });
    return future.get();
}

}  // namespace quorvel::shell
