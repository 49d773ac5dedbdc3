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
// nothing when it does not parse or nests deeper than max_depth.
std::optional<Json> parse_json(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// Compact JSON text. Invalid UTF-8 in strings is replaced, never thrown.
std::string dump_compact(const Json& value);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD, as a lossy decoder does.
std::string repair_utf8(std::string_view bytes);

}  // namespace util
}  // namespace quorvel
