#include "util/input.h"

#include <cstdint>

namespace quorvel {

namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Decodes the code point starting at i (well-formed UTF-8 assumed; a stray
// byte counts as itself and is never white space).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 1;
    if (i + n > s.size()) n = 1;
    len = n;
    if (n == 1) return c;
    std::uint32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// Start of the code point that ends just before position end.
std::size_t start_before(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string trim_unicode_space(std::string_view value) {
    std::size_t begin = 0;
    while (begin < value.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(value, begin, len))) break;
        begin += len;
    }
    std::size_t end = value.size();
    while (end > begin) {
        const std::size_t start = start_before(value, end);
        std::size_t len = 0;
        const std::uint32_t cp = decode_at(value, start, len);
        if (start + len != end || !is_white_space(cp)) break;
        end = start;
    }
    return std::string(value.substr(begin, end - begin));
}

AppResult<std::string> input_require_str(std::string_view value, std::string_view label) {
    std::string trimmed = trim_unicode_space(value);
    if (trimmed.empty()) {
        return fail(AppError::validation(std::string(label), std::string(label) + " is required"));
    }
    return trimmed;
}

}  // namespace quorvel
