// Writing values as JSON: a record (fields/field.h) as an object with its
// keys in field order, and the shapes its members take: texts, numbers,
// flags, optionals (absent is null), lists, ordered maps (members in
// insertion order), JSON values and paths (which must be UTF-8). A double
// that is not finite is written as null.
//
// Two forms: to_json builds the JSON document; to_json_text writes the
// compact text straight from the value, without a document, and its bytes
// are those of the document's compact text (util::dump_compact): the same
// key order, number spellings, escapes, and replacement of text that is not
// UTF-8. Both fail alike, with the first failing field's text.
#pragma once

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "error/app_error.h"
#include "fields/field.h"
#include "util/json.h"
#include "util/json_text.h"
#include "util/ordered_map.h"

namespace quorvel {

namespace json_write_detail {

template <class T>
struct is_ordered_map : std::false_type {};
template <class T>
struct is_ordered_map<util::OrderedMap<T>> : std::true_type {};

template <class T>
TextResult<Json> json_value(const T& v) {
    if constexpr (is_optional_v<T>) {
        if (!v) return Json(nullptr);
        return json_value(*v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        const std::string s = v.native();
        if (!util::is_valid_utf8(s)) return fail_text("path contains invalid UTF-8 characters");
        return Json(s);
    } else if constexpr (is_ordered_map<T>::value) {
        Json object = Json::object();
        for (const auto& [key, item] : v) {
            auto j = json_value(item);
            if (!j) return j;
            object[key] = std::move(*j);
        }
        return object;
    } else if constexpr (Record<T>) {
        Json object = Json::object();
        std::string error;
        std::apply(
            [&](const auto&... f) {
                auto put = [&](const auto& fld) {
                    if (!error.empty()) return;
                    auto j = json_value(v.*(fld.member));
                    if (!j) {
                        error = j.error();
                    } else {
                        object[std::string(fld.name)] = std::move(*j);
                    }
                };
                (put(f), ...);
            },
            T::fields());
        if (!error.empty()) return fail_text(error);
        return object;
    } else if constexpr (std::is_same_v<T, double>) {
        // JSON has no infinities or NaN.
        if (!std::isfinite(v)) return Json(nullptr);
        return Json(v);
    } else if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string> &&
                         !std::is_same_v<T, Json>) {
        Json array = Json::array();
        for (const auto& item : v) {
            auto j = json_value(item);
            if (!j) return j;
            array.push_back(std::move(*j));
        }
        return array;
    } else {
        return Json(v);
    }
}

// Appends s as a JSON string. Text that is not UTF-8 is left to the
// library, which replaces its bad sequences in its own way.
inline void append_string(std::string_view s, std::string& out) {
    if (!util::is_valid_utf8(s)) {
        out += util::dump_compact(Json(std::string(s)));
        return;
    }
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + util::json_string_room(s.size()), [&](char* p, std::size_t) {
        return static_cast<std::size_t>(util::write_json_string(s, p + at) - p);
    });
}

// The text of json_value(v), shape by shape in the same order, appended.
template <class T>
TextResult<void> write_value(const T& v, std::string& out) {
    if constexpr (is_optional_v<T>) {
        if (!v) {
            out += "null";
            return {};
        }
        return write_value(*v, out);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        const std::string s = v.native();
        if (!util::is_valid_utf8(s)) return fail_text("path contains invalid UTF-8 characters");
        append_string(s, out);
        return {};
    } else if constexpr (is_ordered_map<T>::value) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v) {
            if (!first) out += ',';
            first = false;
            append_string(key, out);
            out += ':';
            if (auto w = write_value(item, out); !w) return w;
        }
        out += '}';
        return {};
    } else if constexpr (Record<T>) {
        TextResult<void> written;
        out += '{';
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                auto put = [&](const auto& fld) {
                    if (!written) return;
                    if (!first) out += ',';
                    first = false;
                    append_string(fld.name, out);
                    out += ':';
                    written = write_value(v.*(fld.member), out);
                };
                (put(f), ...);
            },
            T::fields());
        if (!written) return written;
        out += '}';
        return {};
    } else if constexpr (std::is_same_v<T, double>) {
        // JSON has no infinities or NaN; the library spells the others.
        out += std::isfinite(v) ? util::dump_compact(Json(v)) : std::string("null");
        return {};
    } else if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string> &&
                         !std::is_same_v<T, Json>) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ',';
            first = false;
            if (auto w = write_value(item, out); !w) return w;
        }
        out += ']';
        return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_string(v, out);
        return {};
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
        return {};
    } else if constexpr (std::is_integral_v<T>) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
        return {};
    } else if constexpr (std::is_same_v<T, Json>) {
        out += util::dump_compact(v);
        return {};
    } else {
        // Any other value is written as the document would hold it.
        out += util::dump_compact(Json(v));
        return {};
    }
}

}  // namespace json_write_detail

// The record (or any value of the shapes above) as JSON.
template <class T>
TextResult<Json> to_json(const T& value) {
    return json_write_detail::json_value(value);
}

// Compact JSON text of the value, written directly.
template <class T>
TextResult<std::string> to_json_text(const T& value) {
    std::string out;
    if (auto w = json_write_detail::write_value(value, out); !w) return fail_text(w.error());
    return out;
}

}  // namespace quorvel
