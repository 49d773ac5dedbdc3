/*
 * Builds the texts for arrays whose length does not fit: read_array uses length_text when a needed
 * value is absent and surplus_text when values are left over.
 */
#include "fields/json_read.h"

namespace quorvel::json_read_detail {

namespace {

std::string elements(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace

std::string length_text(std::size_t found, std::string_view name, std::size_t fields) {
    return "invalid length " + std::to_string(found) + ", expected struct " + std::string(name) +
           " with " + elements(fields);
}

std::string surplus_text(std::size_t found, std::size_t fields, ArrayForm form) {
    // For this form found leaves out the tag: an array of 4 is reported as 3.
    if (form == ArrayForm::TaggedVariant) {
        return "invalid length " + std::to_string(found) + ", expected " + elements(fields) +
               " in sequence";
    }
    return "invalid length " + std::to_string(found) + ", expected fewer elements in array";
}

}  // namespace quorvel::json_read_detail
