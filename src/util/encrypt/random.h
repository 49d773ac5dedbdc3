// Random bytes from the operating system's cryptographic source, for the
// salts and nonces of the password hash and the credential cipher, and the
// secrets the shell hands its pages. A source
// that cannot answer is a failure, never a run of predictable bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "error/app_error.h"

namespace quorvel::util::encrypt {

// Fills every byte of out, or answers why it could not.
TextResult<void> fill_random(std::span<std::uint8_t> out);

// That many random bytes as lowercase hexadecimal text (twice as long).
TextResult<std::string> random_hex(std::size_t bytes);

template <std::size_t N>
TextResult<std::array<std::uint8_t, N>> random_array() {
    std::array<std::uint8_t, N> bytes{};
    if (auto filled = fill_random(bytes); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    return bytes;
}

}  // namespace quorvel::util::encrypt
