// The shell as the back end sees it: the application data folder, events
// broadcast to every window, and windows by label. The GTK shell implements
// it for the desktop; quorvel-call and the tests have shells without windows.
//
// Threads. A handle is cheap to copy, and every call may arrive on any
// thread: the main thread (start-up, menu and window handlers), a worker of
// the pool (command bodies, some while they hold the state lock), or a task
// run's own thread (app_data_dir only, today). An implementation that must
// touch its toolkit on one thread posts the work there:
//   - app_data_dir needs no toolkit and answers at once;
//   - broadcast_event may be posted and return before delivery (a download
//     sends one per chunk; the events keep their order);
//   - clear_website_data and update_route may be posted and return before
//     they are done;
//   - open_window, close_window and has_window answer a fact about the
//     windows, so a caller off the main thread waits for the main loop's
//     answer. That wait is safe because the main thread never waits for
//     the state lock or a worker. On the main thread they run directly.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace quorvel {

// The description of a window to open. The sizes are the page's: the web
// view's, in logical pixels; whatever the window adds around it (a menu
// bar) comes on top of them.
struct WindowConfig {
    std::string page = "index.html";  // the page file the window loads
    std::string label;
    std::string route;
    std::string title;
    std::optional<std::string> parent;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    bool resizable = true;
    bool title_visible = true;

    static WindowConfig new_(std::string label) {
        WindowConfig c;
        c.label = std::move(label);
        return c;
    }
    WindowConfig set_route(std::string r) && {
        route = std::move(r);
        return std::move(*this);
    }
};

class Shell {
  public:
    virtual ~Shell() = default;

    // The per-user application data folder, or nothing when it cannot be
    // determined. Neither it nor anything under it is created here.
    virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

    // Sends an event to every window; failures to deliver are not reported.
    virtual void broadcast_event(std::string_view name, const Json& payload) = 0;

    // True when a window with the label exists (it is brought to the front);
    // false when a new one was created from the description.
    virtual bool open_window(const WindowConfig& config) = 0;
    // Closes the window with the label; false when there is none.
    virtual bool close_window(std::string_view label) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    // Removes all website data (local storage included) stored for the
    // window's web view; nothing when there is no such window.
    virtual void clear_website_data(std::string_view label) = 0;
    // Moves the main window's page to the route (the address's fragment)
    // without reloading it; nothing without a main window. May be posted.
    virtual void update_route(std::string_view route) = 0;
};

using AppHandle = std::shared_ptr<Shell>;

// The per-user data folder of the application on this platform:
// $XDG_DATA_HOME (or ~/.local/share) joined with the application id.
std::optional<std::filesystem::path> default_app_data_dir();

inline constexpr std::string_view kAppIdentifier = "com.pellimore.quorvel";

}  // namespace quorvel
