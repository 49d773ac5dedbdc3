// The script every page of the application gets before its own scripts run:
// the page's end of the bridge (window.__quorvel). The page's library
// (ui/src/shell/bridge.js) is written over it. It is injected by the shell,
// not served, so the pages' content security policy does not apply to it.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// The script for one window: token is the window's secret, which every call
// carries, so that the shell answers the script it gave to the window's top
// frame and nothing else that reaches the message handler.
std::string bridge_script(std::string_view token);

}  // namespace quorvel::shell
