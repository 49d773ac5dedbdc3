// What the bridge harnesses check of one call once its name and arguments
// are known: the command table's `prepare` for that name (the body it
// answers never runs) and the record decoders of add, update and remove,
// fed the arguments and their `record` member so that every record variant
// is reached from any name. Nothing may throw; decoding is deterministic; a
// rejection is "invalid args `KEY` for command `NAME`: ..." naming the
// command, or the empty text that editor_query answers for empty SQL, and
// passes check_message (fuzz_check.h), as the record decoders' texts do.
#pragma once

#include <string>
#include <string_view>

#include "commands/commands.h"
#include "fuzz_check.h"
#include "record_args/record_args.h"
#include "util/json.h"

namespace quorvel::fuzz {

inline const CommandTable& command_table() {
    static const CommandTable t = commands::make_command_table();
    return t;
}

inline bool is_argument_rejection(const std::string& text, std::string_view name) {
    if (name == "editor_query" && text.empty()) return true;
    return text.starts_with("invalid args `") &&
           text.find("` for command `" + std::string(name) + "`: ") != std::string::npos;
}

template <class Decode>
void decode_twice(Decode decode, const Json& value) {
    auto first = decode(value);
    auto second = decode(value);
    FUZZ_CHECK(first.has_value() == second.has_value());
    if (!first) {
        FUZZ_CHECK(first.error() == second.error());
        check_message(first.error());
    }
}

inline void decode_records(const Json& value) {
    decode_twice(&decode_record_insert, value);
    decode_twice(&decode_record_update, value);
    decode_twice(&decode_record_remove, value);
}

inline void check_call(std::string_view name, const Json& args) {
    decode_records(args);
    if (args.is_object()) {
        if (auto it = args.find("record"); it != args.end()) decode_records(*it);
    }

    auto command = command_table().find(name);
    if (command == command_table().end()) return;
    const Args reader(command->first, args);
    auto first = command->second.prepare(reader);
    auto second = command->second.prepare(reader);
    FUZZ_CHECK(first.has_value() == second.has_value());
    if (!first) {
        FUZZ_CHECK(first.error() == second.error());
        FUZZ_CHECK(is_argument_rejection(first.error(), name));
        check_message(first.error());
    }
}

}  // namespace quorvel::fuzz
