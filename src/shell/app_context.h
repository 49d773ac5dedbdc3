// The application context: what the shell is handed of the application
// before a window opens, compiled in and fixed for the run: the package
// version and the default window icon. (The page files and the permission
// table are compiled in too; the shell reads them where they are, through
// pages/ and permissions/.) Built once at start-up, on a thread of its own
// with an 8 MiB stack (the main thread's stack is not spent on it).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::shell {

struct AppContext {
    std::string_view package_version;            // what the page's app version answers
    std::span<const unsigned char> window_icon;  // 32 x 32, RGBA
};

AppContext build_context();

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// build_context on its own thread, waited for. Without the thread, nothing
// and the reason in `error`.
std::optional<AppContext> build_context_on_thread(std::string& error);

}  // namespace quorvel::shell
