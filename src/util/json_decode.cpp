/*
 * Takes typed values out of parsed JSON and words the failure when a value does not fit. Each
 * decoder tests the type before calling get, which would otherwise throw or convert. The list and
 * map decoders pass their items through decode_text and stop at the first failure, so a caller
 * gets the whole collection or one message.
 */
#include "util/json_decode.h"

#include <charconv>
#include <cmath>

#include "util/clip.h"

namespace quorvel::util {

namespace {

// A float as it is shown to people: the shortest digits that read back to
// the same value, written out without an exponent, always with a decimal
// point ("1000.0", "0.001", "18446744073709552000.0").
std::string float_text(double v) {
    // NaN and infinity are handled first because their text has no exponent, and the steps below
    // rely on finding an "e".
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // The scientific form has exactly one digit before its point, so the position of the decimal
    // point follows from the exponent alone.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);  // [-]d[.ddd]e[+-]xx
    std::string out;
    std::size_t i = 0;
    if (sci[0] == '-') {
        out += '-';
        i = 1;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t k = i; k < e; ++k) {
        if (sci[k] != '.') digits += sci[k];
    }
    // stoi reads the sign and leading zeros: "+03" gives 3, "-03" gives -3.
    const int exponent = std::stoi(sci.substr(e + 1));
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        // 0.001 is "1e-03": point is -2, so two zeros go between "0." and the digit 1.
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1000 is "1e+03": one digit and point 4, so three zeros are added before ".0". Zero is
        // "0e+00" and gives "0.0".
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        // 12.5 is "1.25e+01": point 2 splits the digits 125 into "12" and "5".
        out += digits.substr(0, point) + "." + digits.substr(point);
    }
    return out;
}

// A string as the reader's messages show it: in double quotes, with the
// escapes \" \\ \t \r \n \0 and \u{..} for other control characters;
// a long one is clipped after the quote's closing mark.
std::string quote_text(std::string_view whole) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string clipped = clip_text(whole);
    const bool cut = clipped.size() != whole.size();
    // The ellipsis comes off here and returns after the closing quote, so it does not read as part
    // of the value. The literal's size is its byte count, which is what resize needs.
    if (cut) clipped.resize(clipped.size() - std::string_view("…").size());
    std::string out = "\"";
    for (char ch : clipped) {
        // Unsigned, so that the bytes of multi-byte UTF-8 are copied unchanged; as negative chars
        // they would pass the test for c < 0x20 below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 0x10) out += kHex[c >> 4];
                    out += kHex[c & 0x0f];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    return out + (cut ? "\"…" : "\"");
}

}  // namespace

std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        // The parser stores non-negative integers as unsigned, so this case keeps values above the
        // signed 64-bit range exact.
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + quote_text(v.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

TextResult<std::string> decode_text(const Json& v) {
    if (!v.is_string()) return fail_text(invalid_type(v, "a string"));
    return v.get<std::string>();
}

TextResult<std::uint64_t> decode_u64(const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // This test also holds for unsigned values, but those have already returned; what remains is
    // stored as signed, either negative or built from a signed C++ integer.
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= 0) return static_cast<std::uint64_t>(i);
        // The type fits and only the range does not, hence the other wording: -1 gives "invalid
        // value: integer `-1`, expected u64".
        return fail_text("invalid value: " + describe_json(v) + ", expected u64");
    }
    // A float is refused even when it is whole: 5.0 is reported as "floating point `5.0`".
    return fail_text(invalid_type(v, "u64"));
}

TextResult<bool> decode_bool(const Json& v) {
    if (!v.is_boolean()) return fail_text(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

TextResult<std::vector<std::string>> decode_text_list(const Json& v) {
    if (!v.is_array()) return fail_text(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto s = decode_text(item);
        // The message describes the item alone; its position in the list is not given.
        if (!s) return fail_text(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

TextResult<OrderedMap<std::string>> decode_text_map(const Json& v) {
    if (!v.is_object()) return fail_text(invalid_type(v, "a map"));
    OrderedMap<std::string> out;
    // Json keeps insertion order, so members are visited, and the first bad one reported, in that
    // order.
    for (const auto& [key, item] : v.items()) {
        auto s = decode_text(item);
        if (!s) return fail_text(s.error());
        out.insert(key, std::move(*s));
    }
    return out;
}

}  // namespace quorvel::util
