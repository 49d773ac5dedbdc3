/*
 * Looks the action up in a table of editing commands, which WebKit runs on the page, then among
 * three actions that GTK performs on the window. An action found in neither place touches nothing
 * and gives false.
 */
#include "shell/window_actions.h"

#include "menu/app_menu.h"
#include "shell/window_look.h"

namespace quorvel::shell {

namespace {

namespace p = menu::predefined;

struct Editing {
    std::string_view action;
    const char* command;
};
constexpr Editing kEditing[] = {
    {p::kUndo, WEBKIT_EDITING_COMMAND_UNDO},   {p::kRedo, WEBKIT_EDITING_COMMAND_REDO},
    {p::kCut, WEBKIT_EDITING_COMMAND_CUT},     {p::kCopy, WEBKIT_EDITING_COMMAND_COPY},
    {p::kPaste, WEBKIT_EDITING_COMMAND_PASTE}, {p::kSelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

}  // namespace

bool perform_window_action(GtkWindow* window, WebKitWebView* view, std::string_view action) {
    for (const Editing& e : kEditing) {
        if (e.action == action) {
            // True says only that the action was recognised: the call returns nothing, so a
            // command without effect looks the same.
            webkit_web_view_execute_editing_command(view, e.command);
            return true;
        }
    }
    if (action == p::kCloseWindow) {
        // Asks for a close as the window manager would, so a delete-event handler can still refuse
        // it.
        gtk_window_close(window);
    } else if (action == p::kMinimize) {
        gtk_window_iconify(window);
    } else if (action == p::kMaximize) {
        toggle_maximize(window);
    } else {
        return false;
    }
    return true;
}

}  // namespace quorvel::shell
