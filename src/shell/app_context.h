// The application context: everything the shell knows of the application
// before a window opens, compiled in and fixed for the run. The package
// information, the page files with their script hashes, the permission
// table and the default window icon. Built once at start-up, on a thread
// of its own with an 8 MiB stack (the main thread's stack is not spent on
// it), and handed to the shell.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pages/page_files.h"
#include "permissions/permissions.h"

namespace quorvel::shell {

struct AppContext {
    std::string_view package_name;
    std::string_view package_version;  // what the page's app version answers
    std::span<const pages::PageFile> pages;
    std::span<const std::string_view> script_hashes;
    std::span<const permissions::Grant> grants;
    std::span<const unsigned char> window_icon;  // 32 x 32, RGBA
};

AppContext build_context();

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// build_context on its own thread, waited for. Without the thread, nothing
// and the reason in `error`.
std::optional<AppContext> build_context_on_thread(std::string& error);

}  // namespace quorvel::shell
