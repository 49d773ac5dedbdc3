#include "util/encrypt/password.h"

#include <optional>

#include <argon2.h>
#include <openssl/crypto.h>

#include "util/encrypt/random.h"

namespace quorvel::util::encrypt {

namespace {

std::optional<argon2_type> phc_type(std::string_view phc) {
    // The identifier is followed by "$"; "$argon2i" alone would also prefix
    // "$argon2id", so the separator is part of the match.
    if (phc.starts_with("$argon2id$")) {
        return Argon2_id;
    }
    if (phc.starts_with("$argon2i$")) {
        return Argon2_i;
    }
    if (phc.starts_with("$argon2d$")) {
        return Argon2_d;
    }
    return std::nullopt;
}

}  // namespace

TextResult<std::string> hash_password_with_salt(std::string_view password,
                                                const PasswordSalt& salt) {
    std::string encoded(argon2_encodedlen(kHashPasses, kHashMemoryKib, kHashLanes, kSaltBytes,
                                          kHashBytes, Argon2_id),
                        '\0');
    const int rc = argon2id_hash_encoded(kHashPasses, kHashMemoryKib, kHashLanes, password.data(),
                                         password.size(), salt.data(), salt.size(), kHashBytes,
                                         encoded.data(), encoded.size());
    if (rc != ARGON2_OK) {
        return fail_text(argon2_error_message(rc));
    }
    // The buffer is sized for the longest text; the library ends it with NUL.
    encoded.resize(encoded.find('\0'));
    return encoded;
}

TextResult<std::string> hash_password(std::string_view password) {
    auto salt = random_array<kSaltBytes>();
    if (!salt) {
        return std::unexpected(std::move(salt.error()));
    }
    return hash_password_with_salt(password, *salt);
}

bool verify_password(std::string_view password, std::string_view phc) {
    const auto type = phc_type(phc);
    // The library reads the string up to its first NUL; text after one would
    // otherwise be ignored rather than refused.
    if (!type || phc.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string encoded(phc);
    // The library takes the password through a non-const pointer; hand it a
    // copy and wipe that afterwards.
    std::string pwd(password);
    const int rc = argon2_verify(encoded.c_str(), pwd.data(), pwd.size(), *type);
    OPENSSL_cleanse(pwd.data(), pwd.size());
    return rc == ARGON2_OK;
}

}  // namespace quorvel::util::encrypt
