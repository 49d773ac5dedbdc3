// Decoding command arguments from JSON with the failure texts the page
// knows: "invalid type: <what was given>, expected <what was wanted>",
// "invalid value: ...", "missing field `x`", "invalid length ...".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "util/json.h"
#include "util/ordered_map.h"

namespace quorvel::util {

// How a given value is described: null, boolean `true`, integer `5`,
// floating point `2.5`, string "x", sequence, map.
std::string describe_json(const Json& value);

std::string invalid_type(const Json& value, std::string_view expected);

TextResult<std::string> decode_text(const Json& value);
TextResult<std::uint64_t> decode_u64(const Json& value);
TextResult<bool> decode_bool(const Json& value);
TextResult<std::vector<std::string>> decode_text_list(const Json& value);
TextResult<OrderedMap<std::string>> decode_text_map(const Json& value);

}  // namespace quorvel::util
