// Records described by their fields. A record type lists its fields once,
// in declaration order, with a static fields() function; from that list this
// header derives the three conversions every record needs:
//   - to_named_params: one ":field" parameter per field, bound by its kind
//     (text as TEXT, unsigned and flags as INTEGER, absent optionals as NULL,
//     lists and JSON values as compact JSON TEXT), optionally limited to a
//     list of field names but always in field order;
//   - RowReader: a row read into the record by column name; columns that no
//     field names are passed over, a second column of one name or a missing
//     required field fails the row, and so does invalid UTF-8 in any column;
//   - to_json: a JSON object with the keys in field order.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "storage/sqlite.h"
#include "util/json.h"
#include "util/json_column.h"
#include "util/ordered_map.h"

namespace quorvel {

template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member};
}

template <class R>
concept Record = requires {
    R::fields();
};

namespace record_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_ordered_map : std::false_type {};
template <class T>
struct is_ordered_map<util::OrderedMap<T>> : std::true_type {};

// ---- binding a field as a parameter ----

inline TextResult<sql::Value> bind_value(const std::string& v) {
    return sql::Value(v);
}
inline TextResult<sql::Value> bind_value(bool v) {
    return sql::Value(std::int64_t{v ? 1 : 0});
}
inline TextResult<sql::Value> bind_value(std::uint64_t v) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail_text("integer " + std::to_string(v) +
                         " is too large to be stored as a signed 64-bit integer");
    }
    return sql::Value(static_cast<std::int64_t>(v));
}
inline TextResult<sql::Value> bind_value(const std::vector<std::string>& v) {
    return util::encode_json_str_list_column(v);
}
inline TextResult<sql::Value> bind_value(const Json& v) {
    return util::encode_json_column(v);
}
template <class T>
TextResult<sql::Value> bind_value(const std::optional<T>& v) {
    if (!v) return sql::Value(std::monostate{});
    return bind_value(*v);
}

// ---- reading a field from a column ----

inline std::string type_failure(int type, const char* expected) {
    return std::string("invalid type: ") + util::storage_class_name(type) + ", expected " +
           expected;
}

inline TextResult<void> read_value(sqlite3_stmt* row, int i, std::string& out) {
    const int type = sqlite3_column_type(row, i);
    if (type != SQLITE_TEXT) return fail_text(type_failure(type, "text"));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, i));
    out.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(row, i)));
    return {};
}
inline TextResult<void> read_value(sqlite3_stmt* row, int i, std::uint64_t& out) {
    const int type = sqlite3_column_type(row, i);
    if (type != SQLITE_INTEGER) return fail_text(type_failure(type, "unsigned integer"));
    const std::int64_t v = sqlite3_column_int64(row, i);
    if (v < 0) return fail_text("invalid value: " + std::to_string(v) + ", expected u64");
    out = static_cast<std::uint64_t>(v);
    return {};
}
inline TextResult<void> read_value(sqlite3_stmt* row, int i, bool& out) {
    const int type = sqlite3_column_type(row, i);
    if (type == SQLITE_INTEGER) {
        out = sqlite3_column_int64(row, i) != 0;
    } else if (type == SQLITE_FLOAT) {
        out = sqlite3_column_double(row, i) != 0.0;
    } else {
        return fail_text(type_failure(type, "bool"));
    }
    return {};
}
inline TextResult<void> read_value(sqlite3_stmt* row, int i, std::vector<std::string>& out) {
    auto list = util::decode_json_str_list_column(row, i);
    if (!list) return fail_text(list.error());
    out = std::move(*list);
    return {};
}
inline TextResult<void> read_value(sqlite3_stmt* row, int i, Json& out) {
    auto value = util::decode_json_column(row, i);
    if (!value) return fail_text(value.error());
    out = std::move(*value);
    return {};
}
template <class T>
TextResult<void> read_value(sqlite3_stmt* row, int i, std::optional<T>& out) {
    if (sqlite3_column_type(row, i) == SQLITE_NULL) {
        out.reset();
        return {};
    }
    T inner{};
    if (auto r = read_value(row, i, inner); !r) return r;
    out = std::move(inner);
    return {};
}

// ---- writing a field to JSON ----

template <class T>
TextResult<Json> json_value(const T& v) {
    if constexpr (is_optional<T>::value) {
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
        // JSON has no infinities or NaN: those are written as null.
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

}  // namespace record_detail

// Named parameters of the record, all fields or those named in `only`.
template <Record R>
TextResult<sql::NamedParams> to_named_params(const R& record,
                                             const std::vector<std::string>* only = nullptr) {
    sql::NamedParams params;
    TextResult<void> status;
    const auto wanted = [&](std::string_view name) {
        if (only == nullptr) return true;
        for (const auto& n : *only) {
            if (n == name) return true;
        }
        return false;
    };
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    if (!status || !wanted(f.name)) return;
                    auto v = record_detail::bind_value(record.*(f.member));
                    if (!v) {
                        status = fail_text(v.error());
                        return;
                    }
                    params.push_back({":" + std::string(f.name), std::move(*v)});
                }(),
                ...);
        },
        R::fields());
    if (!status) return fail_text(status.error());
    return params;
}

// The record (or any value of the shapes above) as JSON.
template <class T>
TextResult<Json> to_json(const T& value) {
    return record_detail::json_value(value);
}

// Compact JSON text of the value.
template <class T>
TextResult<std::string> to_json_text(const T& value) {
    auto j = to_json(value);
    if (!j) return fail_text(j.error());
    return util::dump_compact(*j);
}

// Reads rows of one statement into records of type R by column name. The
// column-to-field matching is worked out once, from the statement's names.
template <Record R>
class RowReader {
  public:
    static constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(R::fields())>;

    explicit RowReader(const std::vector<std::string>& column_names) : names_(column_names) {
        field_of_.reserve(column_names.size());
        for (const auto& name : column_names) {
            int found = -1;
            int index = 0;
            std::apply(
                [&](const auto&... f) { ((f.name == name ? found = index : 0, ++index), ...); },
                R::fields());
            field_of_.push_back(found);
        }
    }

    TextResult<R> read(sqlite3_stmt* row) const {
        R record{};
        bool set[kFieldCount] = {};
        for (std::size_t col = 0; col < field_of_.size(); ++col) {
            const int c = static_cast<int>(col);
            if (sqlite3_column_type(row, c) == SQLITE_TEXT) {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, c));
                const auto n = static_cast<std::size_t>(sqlite3_column_bytes(row, c));
                if (!util::is_valid_utf8(std::string_view(p ? p : "", n))) {
                    return fail_text("invalid UTF-8 in column `" + names_[col] + "`");
                }
            }
            const int f = field_of_[col];
            if (f < 0) continue;
            if (set[f]) return fail_text("duplicate field `" + names_[col] + "`");
            set[f] = true;
            if (auto r = read_field(row, c, f, record); !r) {
                return fail_text("column `" + names_[col] + "`: " + r.error());
            }
        }
        std::string missing;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        using M = std::remove_cvref_t<decltype(record.*(f.member))>;
                        if (missing.empty() && !set[index] &&
                            !record_detail::is_optional<M>::value) {
                            missing = std::string(f.name);
                        }
                        ++index;
                    }(),
                    ...);
            },
            R::fields());
        if (!missing.empty()) return fail_text("missing field `" + missing + "`");
        return record;
    }

  private:
    static TextResult<void> read_field(sqlite3_stmt* row, int col, int wanted, R& record) {
        TextResult<void> result;
        int index = 0;
        std::apply(
            [&](const auto&... f) {
                ((index++ == wanted
                      ? (void)(result = record_detail::read_value(row, col, record.*(f.member)))
                      : (void)0),
                 ...);
            },
            R::fields());
        return result;
    }

    std::vector<std::string> names_;
    std::vector<int> field_of_;
};

}  // namespace quorvel
