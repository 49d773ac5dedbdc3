/*
 * Builds the application context, either directly or on a short-lived thread with a stack size of
 * its own. The second way blocks the caller until that thread ends, and reports failure through an
 * empty result and the error text.
 */
#include "shell/app_context.h"

#include <pthread.h>

#include <cstring>

#include "shell/window_icon.h"

namespace quorvel::shell {

AppContext build_context() {
    return AppContext{
        "0.1.0",
        std::span<const unsigned char>(kWindowIconRgba, kWindowIconBytes),
    };
}

std::optional<AppContext> build_context_on_thread(std::string& error) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
    std::optional<AppContext> context;
    pthread_t thread{};
    // rc carries the first failure: if the stack size is refused no thread is started, and both
    // cases share the message below.
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attr,
            [](void* out) -> void* {
                *static_cast<std::optional<AppContext>*>(out) = build_context();
                return nullptr;
            },
            &context);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        error = std::string("failed to spawn the thread with an 8 MiB stack: ") + std::strerror(rc);
        return std::nullopt;
    }
    // The thread writes into the local context through a pointer, so it must have ended before
    // context is read or goes out of scope.
    pthread_join(thread, nullptr);
    return context;
}

}  // namespace quorvel::shell
