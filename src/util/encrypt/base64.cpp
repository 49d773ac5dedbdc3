/*
 * Converts between bytes and canonical padded Base64. Both directions share kAlphabet, from which
 * the decode table is built at compile time, so the two cannot drift apart. Decoding checks
 * length, then characters, then spare bits, and returns an error text at the first failure.
 */
#include "util/encrypt/base64.h"

#include <array>
#include <cstdint>

namespace quorvel::util::encrypt {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    // Zero cannot mark a bad character, since it is the value of "A".
    table.fill(kInvalid);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecode = make_decode_table();

int sextet(char c) {
    // Without the unsigned cast, a byte above 0x7F could become a negative index where char is
    // signed.
    return kDecode[static_cast<unsigned char>(c)];
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                       static_cast<unsigned char>(bytes[i + 2]));
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16);
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
        }
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 0x3F];
        // One byte left over, "M", gives "TQ=="; two, "Ma", give "TWE=".
        out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

TextResult<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return fail_text("Base64 length is not a multiple of four");
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // The length is a non-zero multiple of four here, so size() - 2 is in range.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::size_t data_chars = text.size() - padding;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        // A "=" here is padding in the middle of the text or a third one.
        const int value = sextet(text[i]);
        if (value == kInvalid) {
            return fail_text("invalid Base64 character");
        }
        // Bytes already taken are never masked off; they shift out of the top, and only the low
        // bits are read.
        acc = (acc << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // What is left over are the spare bits of the last character: an encoder
    // writes them as zero, and any other value names the same bytes twice.
    if ((acc & ((1u << bits) - 1)) != 0) {
        // "TR==" would also yield "M", but its spare bits are 0001, so only "TQ==" is accepted.
        return fail_text("non-zero spare bits in Base64");
    }
    return out;
}

}  // namespace quorvel::util::encrypt
