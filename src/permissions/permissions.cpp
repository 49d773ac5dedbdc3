/*
 * Decides from constant tables whether a page may make a call, so nothing here changes at run
 * time. A name is sorted by its prefix first: an application command passes at once, while a
 * built-in one is split into family and command and looked up together with the window's label. A
 * name that cannot be split is refused like one that is not granted. Opening an address takes a
 * further test of its own, the opener grant first and then the scope patterns.
 */
#include "permissions/permissions.h"

#include <algorithm>
#include <string>

#include "util/clip.h"

namespace quorvel::permissions {
namespace {

constexpr std::string_view kPrefix = "plugin:";

// Labels are compared whole, and every grant below uses one of these two lists, so a window with
// any other label is granted no built-in command.
constexpr std::string_view kBothWindows[] = {"main", "editor"};
constexpr std::string_view kMainWindow[] = {"main"};

constexpr std::string_view kApp[] = {
    "bundle_type", "identifier",          "name", "register_listener", "remove_listener",
    "version",     "default_window_icon",
};

constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};

constexpr std::string_view kMenu[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

constexpr std::string_view kPath[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};

constexpr std::string_view kResources[] = {"close"};

constexpr std::string_view kTray[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

constexpr std::string_view kWebview[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

// Reads of the window's state, plus the few acts the page's own title bar
// needs (show, dragging, maximising); nothing that sets a title, resizes or
// closes.
constexpr std::string_view kWindow[] = {
    "available_monitors",
    "current_monitor",
    "cursor_position",
    "get_all_windows",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "scale_factor",
    "show",
    "start_dragging",
    "theme",
    "title",
};

// Granted to "main" alone, so may_open_url answers false for "editor" before it tries a pattern.
constexpr std::string_view kOpener[] = {"open_url", "reveal_item_in_dir"};

// With "*" as the one pattern every address matches, even an empty one, so the window's grant
// settles the answer.
constexpr std::string_view kOpenUrlScope[] = {"*"};

// The shell keeps window state itself; the page is given none of it.
constexpr Grant kGrants[] = {
    {"app", kBothWindows, kApp},        {"event", kBothWindows, kEvent},
    {"image", kBothWindows, kImage},    {"menu", kBothWindows, kMenu},
    {"path", kBothWindows, kPath},      {"resources", kBothWindows, kResources},
    {"tray", kBothWindows, kTray},      {"webview", kBothWindows, kWebview},
    {"window", kBothWindows, kWindow},  {"opener", kMainWindow, kOpener},
    {"window-state", kBothWindows, {}},
};

template <class Range>
bool contains(const Range& range, std::string_view value) {
    // A linear search for an exact, case-sensitive match, so the tables need no order (kWebview is
    // not sorted). An empty range answers false, which is how the empty "window-state" entry
    // grants nothing.
    return std::find(range.begin(), range.end(), value) != range.end();
}

}  // namespace

CallKind call_kind(std::string_view command_name) {
    // The prefix alone decides: a bare "plugin:" is BuiltIn and is refused later, when it fails to
    // parse.
    return command_name.starts_with(kPrefix) ? CallKind::BuiltIn : CallKind::Application;
}

TextResult<BuiltInCommand> parse_built_in(std::string_view command_name) {
    auto malformed = [&] {
        return fail_text("malformed built-in command name `" + util::clip_text(command_name) + "`");
    };
    // Must come before substr, which would throw on a name shorter than the prefix and cut into
    // any other name.
    if (!command_name.starts_with(kPrefix)) return malformed();
    std::string_view rest = command_name.substr(kPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return malformed();
    // For "plugin:window|show", rest is "window|show" and bar is 6, giving "window" and "show".
    BuiltInCommand parsed{rest.substr(0, bar), rest.substr(bar + 1)};
    if (parsed.family.empty() || parsed.command.empty()) return malformed();
    // Only the command needs this search, since the family ends at the first bar. "plugin:a|b|c"
    // leaves "b|c" here and is refused.
    if (parsed.command.find('|') != std::string_view::npos) return malformed();
    return parsed;
}

bool is_granted(std::string_view window_label, std::string_view family, std::string_view command) {
    for (const Grant& grant : kGrants) {
        // Window, family and command must all match within the same entry. A miss goes on to the
        // next one, so a second entry for a family would add to the first.
        if (grant.family == family && contains(grant.windows, window_label) &&
            contains(grant.commands, command)) {
            return true;
        }
    }
    return false;
}

bool may_call(std::string_view window_label, std::string_view command_name) {
    if (call_kind(command_name) == CallKind::Application) return true;
    auto parsed = parse_built_in(command_name);
    // The failure's text is dropped here; the caller learns only that the call is refused.
    return parsed && is_granted(window_label, parsed->family, parsed->command);
}

bool may_open_url(std::string_view window_label, std::string_view url) {
    if (!is_granted(window_label, "opener", "open_url")) return false;
    return std::any_of(
        std::begin(kOpenUrlScope), std::end(kOpenUrlScope),
        [&](std::string_view pattern) { return scope_pattern_matches(pattern, url); });
}

// For "a*c" against "abcc", the star first takes nothing, then "b", then "bc" after the pattern
// runs out one character early, and the last "c" matches.
bool scope_pattern_matches(std::string_view pattern, std::string_view url) {
    // Greedy with one point of return: on a mismatch the last "*" takes one
    // more character. At worst pattern × address steps, and never recursive.
    std::size_t p = 0, u = 0;
    std::size_t star = std::string_view::npos, star_u = 0;
    while (u < url.size()) {
        // Tested before the literal comparison, so that a "*" in the address cannot use up the
        // pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_u = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            // Going back to the last star is enough: what stands before it has already matched at
            // its earliest place, and a later star can take up whatever an earlier one would have.
            p = star + 1;
            u = ++star_u;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars may match nothing, so "ab*" accepts "ab", but any other remainder fails:
    // "abc" does not.
    return p == pattern.size();
}

// The span views static storage, so it stays valid for as long as the program runs.
std::span<const Grant> grants() {
    return kGrants;
}

std::span<const std::string_view> open_url_scope() {
    return kOpenUrlScope;
}

// Adds up table sizes without looking for duplicates, so a command listed twice would count twice.
// "editor" gets two fewer than "main", the opener's two, and an unknown label gets 0.
std::size_t granted_count(std::string_view window_label) {
    std::size_t count = 0;
    for (const Grant& grant : kGrants) {
        if (contains(grant.windows, window_label)) count += grant.commands.size();
    }
    return count;
}

}  // namespace quorvel::permissions
