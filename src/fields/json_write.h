// Writing values as JSON: a record (fields/field.h) as an object with its
// keys in field order, and the shapes its members take: texts, numbers,
// flags, optionals (absent is null), lists, ordered maps (members in
// insertion order), JSON values and paths (which must be UTF-8). A double
// that is not finite is written as null.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <type_traits>

#include "error/app_error.h"
#include "fields/field.h"
#include "util/json.h"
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

}  // namespace json_write_detail

// The record (or any value of the shapes above) as JSON.
template <class T>
TextResult<Json> to_json(const T& value) {
    return json_write_detail::json_value(value);
}

// Compact JSON text of the value.
template <class T>
TextResult<std::string> to_json_text(const T& value) {
    auto j = to_json(value);
    if (!j) return fail_text(j.error());
    return util::dump_compact(*j);
}

}  // namespace quorvel
