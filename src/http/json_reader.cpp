/*
 * Holds the reader's non-template parts: util::decode_u64 does the number reading, and read_struct
 * calls the text builders when an array's size does not fit the record.
 */
#include "http/json_reader.h"

namespace quorvel::http {

TextResult<std::uint64_t> JsonReader<std::uint64_t>::read(const Json& j) {
    return util::decode_u64(j);
}

namespace reader_detail {

// The plural follows `fields`, not `found`.
std::string length_text(std::size_t found, std::string_view name, std::size_t fields) {
    return "invalid length " + std::to_string(found) + ", expected struct " + std::string(name) +
           " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

std::string too_long_text(std::size_t found) {
    return "invalid length " + std::to_string(found) + ", expected fewer elements in array";
}

}  // namespace reader_detail
}  // namespace quorvel::http
