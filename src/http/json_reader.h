// The reader that turns a service answer's JSON into records, with error
// texts that reach the page unchanged:
//   "missing field `k`", "duplicate field `k`",
//   "invalid type: <found>, expected <wanted>"   (found: null, boolean `true`,
//        integer `5`, floating point `3.5`, string "x", sequence, map),
//   "invalid value: integer `-1`, expected u64",
//   "invalid length <n>, expected struct <Name> with <k> elements",
//   "invalid length <n>, expected fewer elements in array".
// A record reads from an object by key (unknown keys ignored, members read in
// document order, missing keys checked afterwards in field order) or from an
// array holding the values in field order. The first failure anywhere fails
// the whole value; nested failures are not prefixed with a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "util/json.h"
#include "util/json_decode.h"
#include "util/ordered_map.h"

namespace quorvel::http {

// How the reader names a value it did not expect, and
// "invalid type: <describe_json(found)>, expected <wanted>": the wording the
// command arguments use as well.
using util::describe_json;
using util::invalid_type;

// Reads a T. Records provide `static TextResult<T> from_json(const Json&)`;
// texts, flags, unsigned numbers, optionals, lists and ordered maps of those
// are read here.
template <class T>
struct JsonReader {
    static TextResult<T> read(const Json& j) { return T::from_json(j); }
};

template <class T>
TextResult<T> read_json(const Json& j) {
    return JsonReader<T>::read(j);
}

template <>
struct JsonReader<std::string> {
    static TextResult<std::string> read(const Json& j) {
        if (!j.is_string()) return fail_text(invalid_type(j, "a string"));
        return j.get<std::string>();
    }
};

template <>
struct JsonReader<bool> {
    static TextResult<bool> read(const Json& j) {
        if (!j.is_boolean()) return fail_text(invalid_type(j, "a boolean"));
        return j.get<bool>();
    }
};

template <>
struct JsonReader<std::uint64_t> {
    static TextResult<std::uint64_t> read(const Json& j);
};

// Null reads as absent.
template <class T>
struct JsonReader<std::optional<T>> {
    static TextResult<std::optional<T>> read(const Json& j) {
        if (j.is_null()) return std::optional<T>();
        auto v = JsonReader<T>::read(j);
        if (!v) return fail_text(v.error());
        return std::optional<T>(std::move(*v));
    }
};

template <class T>
struct JsonReader<std::vector<T>> {
    static TextResult<std::vector<T>> read(const Json& j) {
        if (!j.is_array()) return fail_text(invalid_type(j, "a sequence"));
        std::vector<T> out;
        out.reserve(j.size());
        for (const auto& item : j) {
            auto v = JsonReader<T>::read(item);
            if (!v) return fail_text(v.error());
            out.push_back(std::move(*v));
        }
        return out;
    }
};

// Members keep the document's order.
template <class T>
struct JsonReader<util::OrderedMap<T>> {
    static TextResult<util::OrderedMap<T>> read(const Json& j) {
        if (!j.is_object()) return fail_text(invalid_type(j, "a map"));
        util::OrderedMap<T> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto v = JsonReader<T>::read(it.value());
            if (!v) return fail_text(v.error());
            out.insert(it.key(), std::move(*v));
        }
        return out;
    }
};

// ---- records ----

enum class Presence {
    Required,   // missing key or array element fails
    Optional,   // missing key reads as the empty value; the array form needs it
    Defaulted,  // missing key or trailing array element reads as the empty value
};

template <class C, class M>
struct StructField {
    std::string_view key;
    M C::*member;
    Presence presence = Presence::Required;
    std::string_view alias = {};  // a second key read as this field
};

template <class C, class M>
constexpr StructField<C, M> json_member(std::string_view key, M C::*m,
                                        Presence presence = Presence::Required,
                                        std::string_view alias = {}) {
    return {key, m, presence, alias};
}

namespace reader_detail {
std::string length_text(std::size_t found, std::string_view name, std::size_t fields);
std::string too_long_text(std::size_t found);
}  // namespace reader_detail

// Reads the record C named `name` (as in "struct ApiLatest") from its fields.
template <class C, class... F>
TextResult<C> read_struct(std::string_view name, const Json& j, const F&... fields) {
    constexpr std::size_t kCount = sizeof...(F);
    C out{};
    std::string error;

    if (j.is_object()) {
        bool seen[kCount] = {};
        for (auto it = j.begin(); it != j.end() && error.empty(); ++it) {
            const std::string& key = it.key();
            std::size_t index = 0;
            (
                [&] {
                    const std::size_t i = index++;
                    if (!error.empty()) return;
                    if (key != fields.key && (fields.alias.empty() || key != fields.alias)) return;
                    if (seen[i]) {
                        error = "duplicate field `" + std::string(fields.key) + "`";
                        return;
                    }
                    seen[i] = true;
                    using M = std::remove_cvref_t<decltype(out.*(fields.member))>;
                    auto v = JsonReader<M>::read(it.value());
                    if (!v) {
                        error = v.error();
                    } else {
                        out.*(fields.member) = std::move(*v);
                    }
                }(),
                ...);
        }
        std::size_t index = 0;
        (
            [&] {
                const std::size_t i = index++;
                if (error.empty() && !seen[i] && fields.presence == Presence::Required) {
                    error = "missing field `" + std::string(fields.key) + "`";
                }
            }(),
            ...);
    } else if (j.is_array()) {
        const std::size_t size = j.size();
        std::size_t index = 0;
        (
            [&] {
                const std::size_t i = index++;
                if (!error.empty()) return;
                if (i >= size) {
                    if (fields.presence != Presence::Defaulted) {
                        error = reader_detail::length_text(size, name, kCount);
                    }
                    return;
                }
                using M = std::remove_cvref_t<decltype(out.*(fields.member))>;
                auto v = JsonReader<M>::read(j[i]);
                if (!v) {
                    error = v.error();
                } else {
                    out.*(fields.member) = std::move(*v);
                }
            }(),
            ...);
        if (error.empty() && size > kCount) error = reader_detail::too_long_text(size);
    } else {
        error = invalid_type(j, "struct " + std::string(name));
    }

    if (!error.empty()) return fail_text(std::move(error));
    return out;
}

}  // namespace quorvel::http
