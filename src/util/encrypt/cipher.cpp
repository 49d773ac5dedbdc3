/*
 * Encrypts text with AES-256-GCM under a key derived from a secret, and decrypts it again. The
 * stored form is the Base64 of nonce, ciphertext and tag in that order, so decryption needs only
 * that text and the same secret. Both directions share derive_key() and update_all(), and failures
 * come back as error texts. Decrypted bytes are returned only after the tag check and a UTF-8
 * check have both passed.
 */
#include "util/encrypt/cipher.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "util/encrypt/base64.h"
#include "util/encrypt/random.h"
#include "util/ids.h"
#include "util/json.h"

namespace quorvel::util::encrypt {

namespace {

// GCM encrypts at most 2^39 - 256 bits under one nonce.
constexpr std::uint64_t kMaxPlaintextBytes = (std::uint64_t{1} << 36) - 32;

// The cipher takes lengths as int; larger texts go through in pieces.
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Wipes a key or a refused plaintext when it goes out of scope.
struct Wipe {
    std::string& bytes;
    // OPENSSL_cleanse is used because a plain memset on a dying object may be optimised away. The
    // struct holds a reference, so declare it after the string it wipes: it is then destroyed
    // first.
    ~Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

const unsigned char* as_bytes(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
}
unsigned char* as_bytes(char* p) {
    return reinterpret_cast<unsigned char*>(p);
}

// Runs in through the cipher into out (same length), piece by piece.
bool update_all(EVP_CIPHER_CTX* ctx, std::string_view in, char* out, bool encrypting) {
    // An input of 2.5 GiB goes through as 1, 1 and 0.5 GiB. An empty input skips the loop and
    // succeeds, leaving the final call to produce or check the tag.
    std::size_t done = 0;
    while (done < in.size()) {
        const std::size_t piece = std::min(kChunkBytes, in.size() - done);
        int written = 0;
        const int ok = encrypting
                           ? EVP_EncryptUpdate(ctx, as_bytes(out + done), &written,
                                               as_bytes(in.data() + done), static_cast<int>(piece))
                           : EVP_DecryptUpdate(ctx, as_bytes(out + done), &written,
                                               as_bytes(in.data() + done), static_cast<int>(piece));
        // GCM is a stream mode: every byte in gives one byte out at once.
        if (ok != 1 || static_cast<std::size_t>(written) != piece) {
            return false;
        }
        done += piece;
    }
    return true;
}

}  // namespace

TextResult<std::string> derive_key(std::string_view secret_key) {
    std::string hex = util::sha256_hex(secret_key);
    if (hex.size() < kKeyBytes) {
        return fail_text("SHA-256 digest failed");
    }
    // The key is the first kKeyBytes characters of the hex text, not raw digest bytes. Changing
    // this would make texts already stored undecryptable.
    hex.resize(kKeyBytes);
    return hex;
}

// The same three inputs give the same stored text. A nonce must not be used twice under one key,
// because GCM then loses both its secrecy and its authentication; encrypt_str() draws a new one
// per call.
TextResult<std::string> encrypt_str_with_nonce(std::string_view plaintext,
                                               std::string_view secret_key,
                                               const CipherNonce& nonce) {
    if (plaintext.size() > kMaxPlaintextBytes) {
        return fail_text("plaintext exceeds the AES-GCM length limit");
    }
    auto key = derive_key(secret_key);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    Wipe wipe_key{*key};

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // No nonce length is set, so OpenSSL's GCM default of 12 bytes applies and kNonceBytes has to
    // agree with it.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, as_bytes(key->data()),
                                   nonce.data()) != 1) {
        return fail_text("AES-256-GCM setup failed");
    }

    // With a 12-byte nonce and a 16-byte tag, a 5-byte plaintext takes 33 bytes, which become 44
    // Base64 characters.
    std::string sealed(kNonceBytes + plaintext.size() + kTagBytes, '\0');
    std::copy(nonce.begin(), nonce.end(), sealed.begin());
    char* body = sealed.data() + kNonceBytes;
    int tail = 0;
    // The order is fixed: the tag can be fetched only after the final call, which itself adds no
    // bytes in GCM, hence the check that tail is zero.
    if (!update_all(ctx.get(), plaintext, body, true) ||
        EVP_EncryptFinal_ex(ctx.get(), as_bytes(body + plaintext.size()), &tail) != 1 ||
        tail != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            body + plaintext.size()) != 1) {
        return fail_text("AES-256-GCM encryption failed");
    }
    return encode_base64(sealed);
}

TextResult<std::string> encrypt_str(std::string_view plaintext, std::string_view secret_key) {
    // Because of the random nonce, encrypting one text twice gives different results, so stored
    // texts cannot be compared to see whether their plaintexts match.
    auto nonce = random_array<kNonceBytes>();
    if (!nonce) {
        return std::unexpected(std::move(nonce.error()));
    }
    return encrypt_str_with_nonce(plaintext, secret_key, *nonce);
}

TextResult<std::string> decrypt_str(std::string_view stored, std::string_view secret_key) {
    auto sealed = decode_base64(stored);
    if (!sealed) {
        return std::unexpected(std::move(sealed.error()));
    }
    if (sealed->size() < kNonceBytes) {
        return fail_text("stored text is shorter than its nonce");
    }
    // With fewer than 16 bytes after the nonce there is no tag to check, so
    // the text cannot be authentic.
    if (sealed->size() < kNonceBytes + kTagBytes) {
        return fail_text("AES-256-GCM tag check failed");
    }
    auto key = derive_key(secret_key);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    Wipe wipe_key{*key};

    const std::string_view all(*sealed);
    const std::string_view nonce = all.substr(0, kNonceBytes);
    // The length checks above keep this subtraction from wrapping. The body may be empty, in which
    // case the tag is still checked.
    const std::string_view body = all.substr(kNonceBytes, all.size() - kNonceBytes - kTagBytes);
    // Copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer.
    std::string tag(all.substr(all.size() - kTagBytes));

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, as_bytes(key->data()),
                                   as_bytes(nonce.data())) != 1) {
        return fail_text("AES-256-GCM setup failed");
    }

    std::string plaintext(body.size(), '\0');
    int tail = 0;
    // update_all() writes plaintext before anything is verified; the final call compares the tag,
    // which must be set before it. That is why the buffer is wiped on failure.
    const bool opened =
        update_all(ctx.get(), body, plaintext.data(), false) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                            tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), as_bytes(plaintext.data() + plaintext.size()), &tail) == 1 &&
        tail == 0;
    // Bytes that failed the tag check, or are not text, never leave here.
    if (!opened) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return fail_text("AES-256-GCM tag check failed");
    }
    if (!util::is_valid_utf8(plaintext)) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return fail_text("decrypted text is not UTF-8");
    }
    return plaintext;
}

}  // namespace quorvel::util::encrypt
