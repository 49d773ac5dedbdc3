// Identifiers and time stamps. Every identifier of the system (connections,
// credentials, tasks, runs, events, editors) is rand_str(10): the leading hex
// digits of the SHA-256 of the clock reading written as text. A process-wide
// counter and random bytes are hashed in as well, so that two identifiers
// made at one clock reading still differ. The clock and the random bytes are
// an Env's; the forms without one use Env::default_env().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {
class Env;
}

namespace quorvel::util {

// n lowercase hexadecimal characters, n at most 64 (longer asks get 64).
std::string rand_str(std::size_t n);
std::string rand_str(Env& env, std::size_t n);

// The clock text that rand_str hashes: "SystemTime { tv_sec: S, tv_nsec: N }".
std::string clock_text(std::int64_t seconds, std::uint32_t nanos);

// Milliseconds since the Unix epoch, UTC, truncated.
std::uint64_t now_millis();
std::uint64_t now_millis(Env& env);

// Lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// The bytes as lowercase hexadecimal text, two characters each.
std::string hex_text(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::util
