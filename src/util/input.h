// Checking form values that must not be empty.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"

namespace quorvel {

// The value without Unicode White_Space at either end, or a Validation
// error whose text is label + " is required" when nothing remains.
AppResult<std::string> input_require_str(std::string_view value, std::string_view label);

// The value with Unicode White_Space removed from both ends.
std::string trim_unicode_space(std::string_view value);

}  // namespace quorvel
