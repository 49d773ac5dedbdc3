// A result's rows as JSON text, written through any of the cursors of
// dashboard/text_cursors.h: each row an array, values in column order, as
// the page reads them. Numbers are spelled as std::to_chars spells them
// (the shortest text that reads back; an integral double keeps ".0", so it
// reads back as a double), texts escaped as the JSON library escapes them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "dashboard/query_rows.h"
#include "util/json_text.h"

namespace quorvel::dashboard {

// The most bytes a number takes.
inline constexpr std::size_t kNumberRoom = 32;

template <class Int>
char* write_integer(Int v, char* p) {
    return std::to_chars(p, p + kNumberRoom, v).ptr;
}

// The doubles most results hold, such as 12.5 or 250000.1, written without
// the general shortest-digits search: the same text std::to_chars writes,
// or nullptr when v is not of that kind. For 0.1 <= |v| and f fraction
// digits with |v| * 10^f below 2^50, at most one decimal of f digits reads
// back as v (they lie further apart than v's neighbours), the rounded
// product finds it when there is one, and m / 10^f, one correctly rounded
// division of two exact numbers, tells whether it reads back as v. The
// smallest f that does gives the shortest form, and in this range to_chars
// writes it in fixed notation.
inline char* write_short_decimal(double v, char* p) {
    static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    constexpr double kLimit = 0x1p50;
    constexpr int kDigits = 20;  // of any 64-bit unsigned integer
    const double a = std::fabs(v);
    if (!(a >= 0.1) || a >= kLimit) return nullptr;
    if (static_cast<double>(static_cast<std::int64_t>(a)) == a) return nullptr;  // integral
    for (std::size_t f = 1; f < std::size(kPow10); ++f) {
        const double scaled = a * kPow10[f];
        if (scaled >= kLimit) return nullptr;
        // Rounded half up (a half way product is no match either way); the
        // difference is exact, both being below 2^50.
        auto m = static_cast<std::int64_t>(scaled);
        if (scaled - static_cast<double>(m) >= 0.5) ++m;
        if (static_cast<double>(m) / kPow10[f] != a) continue;
        // m has no trailing zero (a smaller f would have matched); it has
        // more digits than the fraction, or exactly as many when a < 1.
        const auto digits = static_cast<std::uint64_t>(m);
        if (v < 0) *p++ = '-';
        if (a < 1) {
            *p++ = '0';
            *p++ = '.';
            return std::to_chars(p, p + kDigits, digits).ptr;
        }
        char* const end = std::to_chars(p, p + kDigits, digits).ptr;
        char* const point = end - f;
        std::memmove(point + 1, point, f);
        *point = '.';
        return end + 1;
    }
    return nullptr;
}

// The shortest text that reads back as the same double; integral values
// keep a fraction so that they read back as doubles too.
inline char* write_double(double v, char* p) {
    if (!std::isfinite(v)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    if (char* end = write_short_decimal(v, p)) return end;
    char* const end = std::to_chars(p, p + kNumberRoom - 2, v).ptr;
    for (char* q = p; q < end; ++q) {
        if (*q == '.' || *q == 'e') return end;
    }
    end[0] = '.';
    end[1] = '0';
    return end + 2;
}

// Rows first to last (first a row start the stream indexes) as JSON arrays,
// each but the result's first row preceded by a comma. The cursor into the
// output lives in locals: stores through it could otherwise alias the
// writer's own fields and make every value reload them.
template <class Out>
void write_rows(const QueryRows& rows, Out& w, std::size_t first, std::size_t last) {
    if (first >= last) return;
    QueryRows::Cursor cursor = rows.cursor_at(first);
    const std::size_t width = rows.width();
    char* p = w.room(0);
    char* end = w.limit();
    for (std::size_t r = first; r < last; ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            const QueryValue v = cursor.next();
            // The value at its longest, and ",[" before it or "]" after.
            const std::size_t need =
                (v.kind == QueryValue::Kind::Text ? util::json_string_room(v.text.size())
                                                  : kNumberRoom) +
                3;
            if (need > static_cast<std::size_t>(end - p)) {
                w.advance(p);
                p = w.room(need);
                end = w.limit();
            }
            if (c != 0) {
                *p++ = ',';
            } else {
                if (r != 0) *p++ = ',';
                *p++ = '[';
            }
            switch (v.kind) {
                case QueryValue::Kind::Null:
                    std::memcpy(p, "null", 4);
                    p += 4;
                    break;
                case QueryValue::Kind::Int:
                    p = write_integer(v.int_value, p);
                    break;
                case QueryValue::Kind::Real:
                    p = write_double(v.real_value, p);
                    break;
                case QueryValue::Kind::Text:
                    // Stored texts are valid UTF-8 already.
                    p = util::write_json_string(v.text, p);
                    break;
            }
        }
        *p++ = ']';
    }
    w.advance(p);
}

// Room for rows first to last in the usual case: texts with their quotes,
// numbers at their longest, separators (the result's averages, so a part
// of unusual rows grows its string instead).
std::size_t rows_estimate(const QueryRows& rows, std::size_t first, std::size_t last);

}  // namespace quorvel::dashboard
