// One window of the application: a GTK window around its web view, known by
// its label, with the page's bridge. Only the application's own pages load
// in it (the web is for open_url); it remembers the last press on its page
// (a drag the page starts begins there) and its size and place while it is
// neither maximized nor full screen. Its focus changes and its end go to
// the shell's hooks. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/shell.h"
#include "platform/window_state.h"
#include "shell/bridge.h"

namespace quorvel::shell {

struct ShellWindow;

struct WindowHooks {
    std::function<void(ShellWindow&)> focus_changed;  // gained or lost
    // The window is going; the shell forgets it here, and it is gone after.
    std::function<void(ShellWindow&)> destroyed;
};

struct ShellWindow {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<WindowBridge> bridge;
    // The last press on the page, for a drag that the page starts.
    guint press_button = 0;
    gdouble press_x = 0;
    gdouble press_y = 0;
    guint32 press_time = 0;
    // The size and place it has when neither maximized nor full screen,
    // which is what is remembered of it.
    WindowState normal;
    const WindowHooks* hooks = nullptr;
};

// Builds the window, hidden, with its look (window_look.h) and a web view of
// the context over the content manager, whose bridge it keeps; the hooks
// must outlive it. Nothing is loaded yet.
std::unique_ptr<ShellWindow> build_shell_window(GtkApplication* application,
                                                WebKitWebContext* context,
                                                WebKitUserContentManager* content,
                                                std::shared_ptr<WindowBridge> bridge,
                                                const WindowConfig& config, bool automation,
                                                const WindowHooks& hooks);

// Loads the description's page and route from the application's scheme.
void load_page(ShellWindow& window, const WindowConfig& config);

}  // namespace quorvel::shell
