// Reading one call from a page. The page's bridge script sends, beside the
// call's number, the text of {"cmd": NAME, "args": {...}}; whatever a script
// in the page sends instead is read here too, and every failure is the text
// the call is rejected with, so that no call is left without an answer.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"
#include "util/json.h"

namespace quorvel {

struct BridgeCall {
    std::string cmd;
    Json args = Json::object();  // as sent; no arguments read as {}
};

TextResult<BridgeCall> read_bridge_call(std::string_view text);

}  // namespace quorvel
