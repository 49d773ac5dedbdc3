/*
 * Makes identifiers, time stamps and hex digests. An identifier starts as a clock reading, gains a
 * counter value and noise bytes, and is hashed and cut to length. The overloads without an Env
 * forward to those that take one, so both share the single counter.
 */
#include "util/ids.h"

#include <atomic>
#include <chrono>

#include <openssl/evp.h>

#include "platform/env.h"

namespace quorvel::util {

std::string clock_text(std::int64_t seconds, std::uint32_t nanos) {
    return "SystemTime { tv_sec: " + std::to_string(seconds) +
           ", tv_nsec: " + std::to_string(nanos) + " }";
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    // EVP_Digest sets len to the digest's real length, 32 for SHA-256, so the unused rest of the
    // larger buffer stays out of the text.
    return hex_text(std::span<const std::uint8_t>(digest, len));
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first: 0xA7 gives "a", then "7".
        out += kHex[b >> 4U];
        out += kHex[b & 0x0FU];
    }
    return out;
}

std::string rand_str(Env& env, std::size_t n) {
    static std::atomic<std::uint64_t> counter{0};
    const auto since_epoch = env.now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    // With the whole seconds taken off, the rest stays below 1000000000 and fits 32 bits: 12.5 s
    // gives 12 and 500000000.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs);

    std::string text = clock_text(secs.count(), static_cast<std::uint32_t>(nanos.count()));
    text += '#';
    // Relaxed order is enough, as fetch_add gives each caller its own number and no other data
    // depends on it.
    text += std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    // A source that fails leaves the noise zero: the counter alone keeps ids
    // of one process apart, so an id is still made.
    std::uint8_t noise[8] = {};
    (void)env.random_bytes(noise);
    // An explicit length keeps zero bytes, which would end a C string.
    text.append(reinterpret_cast<const char*>(noise), sizeof noise);

    std::string hex = sha256_hex(text);
    // Without the cap, an n above 64 would make resize pad the text with NUL characters.
    hex.resize(std::min<std::size_t>(n, hex.size()));
    return hex;
}

std::string rand_str(std::size_t n) {
    return rand_str(*Env::default_env(), n);
}

std::uint64_t now_millis(Env& env) {
    const auto since_epoch = env.now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::uint64_t now_millis() {
    return now_millis(*Env::default_env());
}

}  // namespace quorvel::util
