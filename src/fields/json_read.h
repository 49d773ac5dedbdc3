// Reading values from JSON, with the texts the page is shown unchanged:
//   "missing field `k`", "duplicate field `k`",
//   "invalid type: <found>, expected <wanted>"   (found: null, boolean `true`,
//        integer `5`, floating point `3.5`, string "x", sequence, map),
//   "invalid value: integer `-1`, expected u64",
//   "invalid length <n>, expected struct <Name> with <k> elements",
//   "invalid length <n>, expected fewer elements in array"   (a record), or
//   "invalid length <n>, expected <k> elements in sequence"  (a tagged variant).
// A record (a NamedRecord of fields/field.h) reads from an object by key
// (unknown keys ignored, members read in document order, missing keys
// checked afterwards in field order) or from an array holding the values in
// field order. The first failure anywhere fails the whole value; nested
// failures are not prefixed with a path. Texts, flags, unsigned numbers,
// optionals (null is absent), lists and ordered maps of these read too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "error/app_error.h"
#include "fields/field.h"
#include "util/json.h"
#include "util/json_decode.h"
#include "util/ordered_map.h"

namespace quorvel {

using util::describe_json;
using util::invalid_type;

// How an array with more values than the record has fields is refused.
enum class ArrayForm {
    Record,         // "fewer elements in array"
    TaggedVariant,  // "<k> elements in sequence"; the values follow the tag
};

template <class T>
struct JsonReader;

template <class T>
TextResult<T> read_json(const Json& j) {
    return JsonReader<T>::read(j);
}

template <NamedRecord C>
TextResult<C> read_record(const Json& j, ArrayForm form = ArrayForm::Record);

template <class T>
struct JsonReader {
    static_assert(NamedRecord<T>, "only records with a name read from JSON");
    static TextResult<T> read(const Json& j) { return read_record<T>(j); }
};

template <>
struct JsonReader<std::string> {
    static TextResult<std::string> read(const Json& j) { return util::decode_text(j); }
};

template <>
struct JsonReader<bool> {
    static TextResult<bool> read(const Json& j) { return util::decode_bool(j); }
};

template <>
struct JsonReader<std::uint64_t> {
    static TextResult<std::uint64_t> read(const Json& j) { return util::decode_u64(j); }
};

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

// Members keep the document's order; a key given twice keeps its first
// place and takes the later value.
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

namespace json_read_detail {

std::string length_text(std::size_t found, std::string_view name, std::size_t fields);
std::string surplus_text(std::size_t found, std::size_t fields, ArrayForm form);

template <class C, class F>
void read_member(C& out, const F& f, const Json& value, std::string& error) {
    using M = std::remove_cvref_t<decltype(out.*(f.member))>;
    auto v = JsonReader<M>::read(value);
    if (!v) {
        error = v.error();
    } else {
        out.*(f.member) = std::move(*v);
    }
}

template <class C, class... F>
std::string read_object(C& out, const Json& j, const F&... fields) {
    constexpr std::size_t kCount = sizeof...(F);
    std::string error;
    bool seen[kCount] = {};
    for (auto it = j.begin(); it != j.end() && error.empty(); ++it) {
        const std::string& key = it.key();
        std::size_t index = 0;
        (
            [&] {
                const std::size_t i = index++;
                if (!error.empty()) return;
                if (key != fields.name && (fields.alias.empty() || key != fields.alias)) return;
                if (seen[i]) {
                    error = "duplicate field `" + std::string(fields.name) + "`";
                    return;
                }
                seen[i] = true;
                read_member(out, fields, it.value(), error);
            }(),
            ...);
    }
    std::size_t index = 0;
    (
        [&] {
            const std::size_t i = index++;
            if (error.empty() && !seen[i] && fields.presence == Presence::Required) {
                error = "missing field `" + std::string(fields.name) + "`";
            }
        }(),
        ...);
    return error;
}

// The values are j[first], j[first + 1], ...
template <class C, class... F>
std::string read_array(C& out, const Json& j, std::size_t first, std::string_view name,
                       ArrayForm form, const F&... fields) {
    constexpr std::size_t kCount = sizeof...(F);
    const std::size_t size = j.size() - first;
    std::string error;
    std::size_t index = 0;
    (
        [&] {
            const std::size_t i = index++;
            if (!error.empty()) return;
            if (i >= size) {
                if (fields.presence != Presence::Defaulted) {
                    error = length_text(size, name, kCount);
                }
                return;
            }
            read_member(out, fields, j[first + i], error);
        }(),
        ...);
    if (error.empty() && size > kCount) error = surplus_text(size, kCount, form);
    return error;
}

}  // namespace json_read_detail

template <NamedRecord C>
TextResult<C> read_record(const Json& j, ArrayForm form) {
    C out{};
    std::string error;
    const std::string_view name = C::kName;
    if (j.is_object()) {
        error = std::apply(
            [&](const auto&... f) { return json_read_detail::read_object(out, j, f...); },
            C::fields());
    } else if (j.is_array()) {
        const std::size_t first = form == ArrayForm::TaggedVariant ? 1 : 0;
        error = std::apply(
            [&](const auto&... f) {
                return json_read_detail::read_array(out, j, first, name, form, f...);
            },
            C::fields());
    } else {
        error = invalid_type(j, "struct " + std::string(name));
    }
    if (!error.empty()) return fail_text(std::move(error));
    return out;
}

}  // namespace quorvel
