// Which of the shell's own commands each window's page may call. The page
// addresses them as "plugin:FAMILY|COMMAND" ("plugin:window|show"); the
// grants are data, by window label, and anything not granted is refused.
// The application's own commands ("get_tasks") are not subject to this
// table: the bridge answers them for every page it serves.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "error/app_error.h"

namespace quorvel::permissions {

enum class CallKind { Application, BuiltIn };

// BuiltIn for every name that starts with "plugin:", well formed or not.
CallKind call_kind(std::string_view command_name);

struct BuiltInCommand {
    std::string_view family;
    std::string_view command;
};

// "plugin:FAMILY|COMMAND" with a non-empty family and a non-empty command
// holding no further "|"; the views point into command_name.
TextResult<BuiltInCommand> parse_built_in(std::string_view command_name);

bool is_granted(std::string_view window_label, std::string_view family, std::string_view command);

// What the bridge asks before it runs a call from a window: an application
// command always passes here; a built-in one must parse and be granted.
bool may_call(std::string_view window_label, std::string_view command_name);

// Whether opener's open_url may open the address from the window: granted,
// and matched by a pattern of its scope.
bool may_open_url(std::string_view window_label, std::string_view url);

// A scope pattern against an address: "*" stands for any run of characters
// ("/" included), everything else for itself.
bool scope_pattern_matches(std::string_view pattern, std::string_view url);

// The table itself: one grant a family, for the windows it names.
struct Grant {
    std::string_view family;
    std::span<const std::string_view> windows;
    std::span<const std::string_view> commands;
};
std::span<const Grant> grants();

// The patterns open_url's addresses must match.
std::span<const std::string_view> open_url_scope();

// How many commands the window is granted, over every family.
std::size_t granted_count(std::string_view window_label);

}  // namespace quorvel::permissions
