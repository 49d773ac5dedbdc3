// JSON strings written straight into memory, escaped byte for byte as the
// JSON library's compact dump escapes them (quote, backslash and controls;
// \b \f \n \r \t by name, other controls as \u00xx; everything else, UTF-8
// included, as itself), for writers that make large texts without a
// document and must agree with the document's text.
//
// The writer checks no bounds: the caller makes json_string_room(n) bytes
// of room first. The text must be valid UTF-8 (the library replaces what is
// not; callers repair it or leave it to the library).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvel::util {

// The most bytes a string of n bytes takes: every byte as \u00XX, and quotes.
constexpr std::size_t json_string_room(std::size_t n) {
    return n * 6 + 2;
}

namespace json_text_detail {

// Bytes that a JSON string must escape: controls, quote and backslash.
inline constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// True when one of the eight bytes is a control, a quote or a backslash.
// Each test is exact for the word as a whole (a byte below 0x20; a byte
// equal to the quote; to the backslash), which is all the caller needs.
inline bool word_needs_escape(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    return (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

// The escape of one byte that needs it, as the JSON library writes it.
char* write_escape(unsigned char c, char* p);

// Copies n bytes; short texts, the usual ones, without a call.
inline char* copy_bytes(const char* src, std::size_t n, char* p) {
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(p, &a, 8);
        std::memcpy(p + n - 8, &b, 8);
    } else {
        std::memcpy(p, src, n);
    }
    return p + n;
}

}  // namespace json_text_detail

// Writes s as a quoted JSON string at p; answers the end of what it wrote.
// Clean runs are found eight bytes at a time and copied whole.
inline char* write_json_string(std::string_view s, char* p) {
    using namespace json_text_detail;
    *p++ = '"';
    const char* const src = s.data();
    const std::size_t n = s.size();
    // The common case: nothing to escape, seen a word at a time (the last
    // word overlapping the one before it) and copied whole.
    if (n >= 8) {
        bool clean = true;
        std::uint64_t word;
        for (std::size_t i = 0; i + 8 < n && clean; i += 8) {
            std::memcpy(&word, src + i, 8);
            clean = !word_needs_escape(word);
        }
        std::memcpy(&word, src + n - 8, 8);
        if (clean && !word_needs_escape(word)) {
            p = copy_bytes(src, n, p);
            *p++ = '"';
            return p;
        }
    }
    std::size_t run = 0;  // the start of the bytes not copied yet
    std::size_t i = 0;
    const auto escape_from = [&](std::size_t end) {
        for (; i < end; ++i) {
            const auto c = static_cast<unsigned char>(src[i]);
            if (!kNeedsEscape[c]) continue;
            p = copy_bytes(src + run, i - run, p);
            run = i + 1;
            p = write_escape(c, p);
        }
    };
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        if (word_needs_escape(word)) {
            escape_from(i + 8);
        } else {
            i += 8;
        }
    }
    escape_from(n);
    p = copy_bytes(src + run, n - run, p);
    *p++ = '"';
    return p;
}

}  // namespace quorvel::util
