// Feeds the command bridge's argument decoding: "NAME\nARGS", a command name
// and the JSON text of its arguments as the page sends them (no newline: no
// arguments, which the bridge reads as an empty object). The name is looked
// up in the real command table and the command decodes the arguments; the
// checks are those of command_check.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command_check.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    Json args = Json::object();
    if (newline != std::string_view::npos) {
        auto parsed = util::parse_json(input.substr(newline + 1));
        if (!parsed) return 0;
        args = std::move(*parsed);
    }
    fuzz::check_call(input.substr(0, newline), args);
    return 0;
}
