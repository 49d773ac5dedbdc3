// Records (fields/field.h) in SQL: the two conversions a stored record needs.
//   - to_named_params: one ":field" parameter per field, bound by its kind
//     (text as TEXT, unsigned and flags as INTEGER, absent optionals as NULL,
//     lists and JSON values as compact JSON TEXT), optionally limited to a
//     list of field names but always in field order;
//   - RowReader: a row read into the record by column name; columns that no
//     field names are passed over, a second column of one name or a missing
//     required field fails the row, and so does invalid UTF-8 in any column.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "fields/field.h"
#include "storage/sqlite.h"
#include "util/json.h"
#include "util/json_column.h"

namespace quorvel {

namespace record_detail {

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
                        if (missing.empty() && !set[index] && !is_optional_v<M>) {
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
