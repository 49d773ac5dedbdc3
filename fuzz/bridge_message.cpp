// Feeds the reading of a call's message text from the page
// ({"id":N,"cmd":"...","args":{...}}, or anything a script could send) by
// read_bridge_call, and every call it reads on to the command's argument
// decoding, as the bridge hands it on (the checks of command_check.h).
//
// Checks besides: nothing throws; a message that is refused is refused with
// a text saying that the call could not be read; a call read, written again
// as {"cmd":...,"args":...} and read once more is the same call (its
// arguments after one such round when a number too large for a double was
// written as null).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/bridge_message.h"
#include "command_check.h"
#include "json_values.h"
#include "util/json.h"

namespace {

using namespace quorvel;

BridgeCall read_again(const BridgeCall& call) {
    auto again = read_bridge_call(util::dump_compact(Json{{"cmd", call.cmd}, {"args", call.args}}));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->cmd == call.cmd);
    return std::move(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto call = read_bridge_call(text);
    if (!call) {
        FUZZ_CHECK(call.error().starts_with("The call could not be read"));
        return 0;
    }
    const BridgeCall once = read_again(*call);
    if (fuzz::all_finite(call->args)) FUZZ_CHECK(once.args == call->args);
    FUZZ_CHECK(read_again(once).args == once.args);
    fuzz::check_call(call->cmd, call->args);
    return 0;
}
