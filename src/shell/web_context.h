// The one web context of the application's windows: its website data (local
// storage included) under the data folder's "webview", or kept in memory
// when there is no data folder; the application's scheme; WebKit's sandbox
// around every web process; and, for the tests, automation, whose sessions
// drive the main window's web view. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace quorvel::shell {

struct WebContextOptions {
    std::optional<std::filesystem::path> data_dir;
    bool automation = false;
    // The web view an automation session drives (the main window's), or
    // null; called on the main thread as long as the context lives.
    std::function<WebKitWebView*()> automation_view;
};

// A new context; the caller owns its reference.
WebKitWebContext* make_web_context(WebContextOptions options);

}  // namespace quorvel::shell
