// What a harness asserts: a broken promise prints the condition and aborts,
// which libFuzzer reports as a crash and keeps the input of. Unlike assert()
// it holds in every build type.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "util/json.h"

#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace quorvel::fuzz {

// A rejection the page shows: UTF-8, and short whatever it was given, since
// a message quotes at most 200 characters of outside text (each at most six
// bytes once escaped) among its own words.
inline void check_message(std::string_view text) {
    constexpr std::size_t kLongest = 200 * 6 + 800;
    FUZZ_CHECK(util::is_valid_utf8(text));
    FUZZ_CHECK(text.size() <= kLongest);
}

}  // namespace quorvel::fuzz
