// A JSON value's numbers, as the round-trip checks need them: a number too
// large for a double parses as infinity and is written back as null, so a
// value holding one is only the same after its first round.
#pragma once

#include <cmath>

#include "util/json.h"

namespace quorvel::fuzz {

inline bool all_finite(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!all_finite(item)) return false;
        }
    }
    return true;
}

}  // namespace quorvel::fuzz
