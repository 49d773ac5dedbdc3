/*
 * Holds the menu bar as constant tables nested from kBar downwards, and turns the id of a chosen
 * item into an action. handle_menu_event looks the id up in kRoutes first, then among the event
 * ids, and reports whatever is left. The ids are matched as plain text, so one changed in a table
 * must be changed in the handler or in kRoutes too.
 */
#include "menu/app_menu.h"

#include <array>
#include <optional>

#include "corvane/app_event.h"
#include "corvane/corvane_app.h"

namespace quorvel::menu {

namespace {

using Kind = MenuEntry::Kind;

constexpr MenuEntry own(std::string_view id, std::string_view label, std::string_view accel = {}) {
    return {Kind::Own, id, label, accel, {}};
}
constexpr MenuEntry builtin(std::string_view id, std::string_view label,
                            std::string_view accel = {}) {
    return {Kind::Predefined, id, label, accel, {}};
}
// An empty entry is a separator because that is the default kind in MenuEntry.
constexpr MenuEntry separator() {
    return {};
}
// Keeps only a view of the items, so they must outlive the entry. The tables below are constants
// at namespace scope for that reason, with each one declared before the menu that holds it.
constexpr MenuEntry submenu(std::string_view label, std::span<const MenuEntry> items) {
    return {Kind::Submenu, {}, label, {}, items};
}

// Services, Hide, Hide Others and Show All have no meaning here and are
// left out of File, with the separators that set them apart.
constexpr std::array kFile = {
    own("about", "About Quorvel"),
    own("update", "Check for Updates..."),
    separator(),
    own("settings", "Settings", "<Primary>comma"),
    separator(),
    builtin(predefined::kQuit, "Quit", "<Primary>q"),
};
// The editing keys stay the page's own (the SQL editor keeps its history),
// so these items carry no accelerator.
constexpr std::array kEdit = {
    builtin(predefined::kUndo, "Undo"),
    builtin(predefined::kRedo, "Redo"),
    separator(),
    builtin(predefined::kCut, "Cut"),
    builtin(predefined::kCopy, "Copy"),
    builtin(predefined::kPaste, "Paste"),
    builtin(predefined::kSelectAll, "Select All"),
    separator(),
    own("find", "Find", "<Primary>l"),
};
constexpr std::array kZoom = {
    own("zoom_in", "Zoom In"),
    own("zoom_out", "Zoom Out"),
    separator(),
    own("zoom_reset", "Actual Size"),
};
constexpr std::array kView = {submenu("Zoom", kZoom)};
constexpr std::array kWindow = {
    builtin(predefined::kCloseWindow, "Close Window", "<Primary>w"),
    builtin(predefined::kMinimize, "Minimize"),
    builtin(predefined::kMaximize, "Maximize"),
};
constexpr std::array kHelp = {
    own("opensource", "Open Source Licenses"),
    separator(),
    own("clear", "Clear App Data"),
    own("feedback", "Give Feedback"),
};
constexpr std::array kBar = {
    submenu("File", kFile),     submenu("Edit", kEdit), submenu("View", kView),
    submenu("Window", kWindow), submenu("Help", kHelp),
};

struct Route {
    std::string_view id;
    std::string_view route;
};
// Two ids may share a route: feedback leads to the same page as about.
constexpr std::array kRoutes = {
    Route{"about", "/settings/about"},           Route{"settings", "/settings"},
    Route{"opensource", "/settings/opensource"}, Route{"clear", "/settings/clear"},
    Route{"feedback", "/settings/about"},
};

}  // namespace

std::span<const MenuEntry> menu_bar() {
    return kBar;
}

std::string menu_id_debug(std::string_view id) {
    std::string out = "MenuId(\"";
    for (const char c : id) {
        // Puts a backslash before each quote or backslash, so the id a"b prints as MenuId("a\"b").
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\")";
}

void handle_menu_event(const AppHandle& app, std::string_view id, std::FILE* out) {
    const CorvaneApp corvane(app);
    for (const Route& r : kRoutes) {
        if (r.id == id) {
            corvane.update_route(r.route);
            return;
        }
    }
    std::optional<AppEvent> event;
    if (id == "update") event = AppEvent{"update", ""};
    if (id == "find") event = AppEvent{"find", ""};
    if (id == "zoom_in") event = AppEvent::zoom(1);
    if (id == "zoom_out") event = AppEvent::zoom(-1);
    if (id == "zoom_reset") event = AppEvent::zoom(0);
    if (event) {
        // Without an app the event is dropped, but the id still counts as known and no line is
        // printed.
        if (app) app->broadcast_event(kAppEventName, event->to_json());
        return;
    }
    const std::string line = "unexpected menu event " + menu_id_debug(id) + "\n";
    std::fputs(line.c_str(), out);
    // Flushed at once, so the line does not wait in the buffer of a redirected stream.
    std::fflush(out);
}

}  // namespace quorvel::menu
