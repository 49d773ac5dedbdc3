// JSON values with insertion-ordered objects, and the two ways the program
// reads and writes them: parsing untrusted text with a nesting limit, and the
// compact form (no white space, minimal escaping, UTF-8 written as itself).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

using Json = nlohmann::ordered_json;

namespace util {

// Deeper text is treated like any other text that does not parse.
inline constexpr std::size_t kJsonMaxDepth = 128;

// The whole text as one JSON value (white space around it allowed), or
// nothing when it does not parse or nests deeper than max_depth. A leading
// byte-order mark is no JSON: such text does not parse. A key given twice
// in one object keeps its last value.
std::optional<Json> parse_json(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// parse_json, but an object keeps every member as written, a key given twice
// included, so that a reader can refuse the repetition. Only for values that
// are read member by member (the service's answers): lookups by key see the
// first member alone.
std::optional<Json> parse_json_all_members(std::string_view text,
                                           std::size_t max_depth = kJsonMaxDepth);

// Compact JSON text. Invalid UTF-8 in strings is replaced, never thrown.
std::string dump_compact(const Json& value);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD, as a lossy decoder does.
std::string repair_utf8(std::string_view bytes);

}  // namespace util
}  // namespace quorvel
