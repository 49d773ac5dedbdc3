// Encryption of credential parameters under the application password.
//
// The AES-256 key is the first 32 characters of the lowercase hexadecimal
// SHA-256 of the password, used as their 32 ASCII bytes. The stored text is
// the padded standard Base64 of nonce (12 random bytes, new every time),
// ciphertext (as long as the plaintext) and GCM tag (16 bytes); no associated
// data. A plaintext of n bytes gives 4 * ceil((n + 28) / 3) characters.
// Decryption fails on anything but a canonical Base64 text that passes the
// tag check under the key and decrypts to UTF-8; it never throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace quorvel::util::encrypt {

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;

using CipherNonce = std::array<std::uint8_t, kNonceBytes>;

// The 32 ASCII characters that serve as the AES-256 key of the secret key.
TextResult<std::string> derive_key(std::string_view secret_key);

// The stored text of the plaintext under a nonce drawn from the system's
// random source.
TextResult<std::string> encrypt_str(std::string_view plaintext, std::string_view secret_key);

// The same under a nonce the caller chooses. Only for reproducible output
// (known-answer checks): a nonce must never be used twice under one key, so
// stored texts always come from encrypt_str.
TextResult<std::string> encrypt_str_with_nonce(std::string_view plaintext,
                                               std::string_view secret_key,
                                               const CipherNonce& nonce);

// The plaintext of a stored text, or why it cannot be had.
TextResult<std::string> decrypt_str(std::string_view stored, std::string_view secret_key);

}  // namespace quorvel::util::encrypt
