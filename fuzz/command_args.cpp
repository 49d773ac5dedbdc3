// Feeds the command bridge's argument decoding: "NAME\nARGS", a command name
// and the JSON text of its arguments as the page sends them (no newline: no
// arguments, which the shell reads as an empty object). The name is looked up
// in the real command table and the command's `prepare` decodes the
// arguments; the bodies it answers never run. The record decoders (add,
// update and remove of a record) are also fed the arguments and their
// `record` member directly, so that their variants are reached from any name.
//
// Checks: nothing throws; decoding is deterministic; a rejection is the text
// "invalid args `KEY` for command `NAME`: ..." naming the command, or the
// empty text that editor_query answers for empty SQL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "fuzz_check.h"
#include "record_args/record_args.h"
#include "util/json.h"

namespace {

using namespace quorvel;

const CommandTable& table() {
    static const CommandTable t = commands::make_command_table();
    return t;
}

bool is_argument_rejection(const std::string& text, std::string_view name) {
    if (name == "editor_query" && text.empty()) return true;
    return text.starts_with("invalid args `") &&
           text.find("` for command `" + std::string(name) + "`: ") != std::string::npos;
}

template <class Decode>
void decode_twice(Decode decode, const Json& value) {
    auto first = decode(value);
    auto second = decode(value);
    FUZZ_CHECK(first.has_value() == second.has_value());
    if (!first) FUZZ_CHECK(first.error() == second.error());
}

void decode_records(const Json& value) {
    decode_twice(&decode_record_insert, value);
    decode_twice(&decode_record_update, value);
    decode_twice(&decode_record_remove, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    Json args = Json::object();
    if (newline != std::string_view::npos) {
        auto parsed = util::parse_json(input.substr(newline + 1));
        if (!parsed) return 0;
        args = std::move(*parsed);
    }

    decode_records(args);
    if (args.is_object()) {
        if (auto it = args.find("record"); it != args.end()) decode_records(*it);
    }

    auto command = table().find(name);
    if (command == table().end()) return 0;
    const Args reader(command->first, args);
    auto first = command->second.prepare(reader);
    auto second = command->second.prepare(reader);
    FUZZ_CHECK(first.has_value() == second.has_value());
    if (!first) {
        FUZZ_CHECK(first.error() == second.error());
        FUZZ_CHECK(is_argument_rejection(first.error(), name));
    }
    return 0;
}
