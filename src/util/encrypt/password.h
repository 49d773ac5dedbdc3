// The application password's hash: Argon2id (version 0x13, 19456 KiB, two
// passes, one lane, 32-byte output) under a fresh 16-byte salt, written as a
// PHC string such as "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" (97
// characters). Verification reads algorithm, version, parameters and salt
// back from the stored string, so a hash written with other settings still
// checks, and compares the outputs in constant time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace quorvel::util::encrypt {

inline constexpr std::uint32_t kHashMemoryKib = 19456;
inline constexpr std::uint32_t kHashPasses = 2;
inline constexpr std::uint32_t kHashLanes = 1;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kHashBytes = 32;

using PasswordSalt = std::array<std::uint8_t, kSaltBytes>;

// The PHC string of the password under a salt drawn from the system's random
// source, or the failure text of the random source or the hash function.
TextResult<std::string> hash_password(std::string_view password);

// The same under a salt the caller chooses. Only for reproducible output
// (known-answer checks): a stored hash must always come from hash_password.
TextResult<std::string> hash_password_with_salt(std::string_view password,
                                                const PasswordSalt& salt);

// True when phc is an Argon2 PHC string (argon2id, argon2i or argon2d) and
// the password hashes to its output. Anything that does not parse, the empty
// text among it, is false.
bool verify_password(std::string_view password, std::string_view phc);

}  // namespace quorvel::util::encrypt
