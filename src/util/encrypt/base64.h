// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding), the
// form in which encrypted credentials are stored. Decoding accepts only the
// one text that encoding would have written for the bytes: no white space,
// no other alphabet, padding exactly where it belongs and zero spare bits.
// That keeps one stored text per ciphertext, so a changed character is never
// silently read back as the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"

namespace quorvel::util::encrypt {

// The padded Base64 text of the bytes; 4 * ceil(n / 3) characters.
std::string encode_base64(std::string_view bytes);

// The bytes of a canonical padded Base64 text, or why the text is not one.
// The empty text is the empty byte string.
TextResult<std::string> decode_base64(std::string_view text);

}  // namespace quorvel::util::encrypt
