// The menu's predefined items that act on one window: the editing commands
// on its page (undo, redo, cut, copy, paste, select all) and close,
// minimize and maximize on the window itself. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace quorvel::shell {

// False for an action that is not one of these.
bool perform_window_action(GtkWindow* window, WebKitWebView* view, std::string_view action);

}  // namespace quorvel::shell
