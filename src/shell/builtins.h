// The shell's own commands that the page calls as "plugin:FAMILY|COMMAND",
// each checked against the permission table by the calling window's label
// first. Implemented: window show, start_dragging, internal_toggle_maximize;
// event listen, unlisten, emit; opener open_url (http and https only) and
// reveal_item_in_dir; app version (the package version of the context). A granted command this
// shell does not implement answers that it is not supported. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "bridge/reply.h"
#include "util/json.h"

namespace quorvel::shell {

struct BuiltinContext {
    GtkWindow* window;
    std::string label;
    // The last press on the page, which a drag starts from.
    guint press_button;
    gdouble press_x;
    gdouble press_y;
    guint32 press_time;
    std::string_view app_version;  // the package's, not the application's
};

using EmitToAll = std::function<void(std::string_view event, const Json& payload)>;

Reply call_builtin(const BuiltinContext& ctx, const std::string& name, const Json& args,
                   const EmitToAll& emit);

}  // namespace quorvel::shell
