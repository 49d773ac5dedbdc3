/*
 * Parses the text, then checks its shape step by step, each step relying on the one before; the
 * first that fails gives the rejection.
 */
#include "bridge/bridge_message.h"

namespace quorvel {

TextResult<BridgeCall> read_bridge_call(std::string_view text) {
    auto message = util::parse_json(text);
    if (!message) {
        return fail_text("The call could not be read: its text is not JSON, or nests deeper than " +
                         std::to_string(util::kJsonMaxDepth) + " levels");
    }
    if (!message->is_object()) return fail_text("The call could not be read: it is not an object");
    const auto cmd = message->find("cmd");
    if (cmd == message->end() || !cmd->is_string()) {
        return fail_text("The call could not be read: it names no command");
    }
    BridgeCall call{cmd->get<std::string>()};
    // Taken whatever its type: an explicit null replaces the default {}, and Args::find sees no
    // key in either.
    if (auto args = message->find("args"); args != message->end()) call.args = std::move(*args);
    return call;
}

}  // namespace quorvel
