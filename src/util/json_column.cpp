/*
 * Converts between SQLite TEXT columns and JSON. Reading checks the storage class, takes a view of
 * the column's bytes and parses it at once; writing goes through dump_compact. The view points
 * into memory SQLite owns, so it must be used before the statement is stepped, reset or finalized.
 */
#include "util/json_column.h"

namespace quorvel::util {

namespace {

TextResult<std::string_view> text_of(sqlite3_stmt* row, int index) {
    // The type is asked first because sqlite3_column_text may convert another storage class, after
    // which the reported type is no longer defined.
    const int type = sqlite3_column_type(row, index);
    if (type != SQLITE_TEXT) {
        return fail_text(std::string("invalid type: ") + storage_class_name(type) +
                         ", expected text");
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
    // Asked after the text, so this counts the bytes of the UTF-8 form just fetched, including any
    // after an embedded NUL.
    const int n = sqlite3_column_bytes(row, index);
    return std::string_view(p ? p : "", static_cast<std::size_t>(n));
}

}  // namespace

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return "null";
    }
}

TextResult<Json> decode_json_column(sqlite3_stmt* row, int index) {
    auto text = text_of(row, index);
    if (!text) return fail_text(text.error());
    auto value = parse_json(*text);
    // From here on, a stored JSON null and text that does not parse look the same to the caller.
    return value ? std::move(*value) : Json(nullptr);
}

std::vector<std::string> parse_json_str_list(std::string_view text) {
    auto value = parse_json(text);
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    out.reserve(value->size());
    for (auto& item : *value) {
        // One item of another type voids the whole list: ["a", 1] gives an empty list, not one
        // holding "a".
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

TextResult<std::vector<std::string>> decode_json_str_list_column(sqlite3_stmt* row, int index) {
    auto text = text_of(row, index);
    if (!text) return fail_text(text.error());
    return parse_json_str_list(*text);
}

std::string json_str_list_text(const std::vector<std::string>& list) {
    Json array = Json::array();
    for (const auto& s : list) array.push_back(s);
    return dump_compact(array);
}

sql::Value encode_json_column(const Json& value) {
    return dump_compact(value);
}

sql::Value encode_json_str_list_column(const std::vector<std::string>& list) {
    return json_str_list_text(list);
}

}  // namespace quorvel::util
