#include "http/json_reader.h"

namespace quorvel::http {

std::string describe_json(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + util::dump_compact(value);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

std::string invalid_type(const Json& found, std::string_view wanted) {
    return "invalid type: " + describe_json(found) + ", expected " + std::string(wanted);
}

TextResult<std::uint64_t> JsonReader<std::uint64_t>::read(const Json& j) {
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v < 0)
            return fail_text("invalid value: integer `" + std::to_string(v) + "`, expected u64");
        return static_cast<std::uint64_t>(v);
    }
    return fail_text(invalid_type(j, "u64"));
}

namespace reader_detail {

std::string length_text(std::size_t found, std::string_view name, std::size_t fields) {
    return "invalid length " + std::to_string(found) + ", expected struct " + std::string(name) +
           " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

std::string too_long_text(std::size_t found) {
    return "invalid length " + std::to_string(found) + ", expected fewer elements in array";
}

}  // namespace reader_detail
}  // namespace quorvel::http
