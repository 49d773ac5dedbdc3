// The script every page of the application gets before its own scripts run:
// the page's end of the bridge (window.__quorvel). The page's library
// (ui/src/shell/bridge.js) is written over it. It is injected by the shell,
// not served, so the pages' content security policy does not apply to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::shell {

// Replies larger than this go to the page beside the script that settles
// their call rather than inside it: the text then crosses to the page once,
// as it is, and is read as JSON, not compiled as script.
inline constexpr std::size_t kInlineReplyLimit = 256 * 1024;

// The script for one window: token is the window's secret, which every call
// carries, so that the shell answers the script it gave to the window's top
// frame and nothing else that reaches the message handler.
std::string bridge_script(std::string_view token);

}  // namespace quorvel::shell
