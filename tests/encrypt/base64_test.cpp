#include "util/encrypt/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvel::util::encrypt {
namespace {

struct Vector {
    std::string bytes;
    std::string text;
};

// RFC 4648 section 10, plus bytes that use "+" and "/" and the high bit.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xfb\xff\xbf", 3), "+/+/"},
    {std::string("\x00\x00", 2), "AAA="},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(encode_base64(v.bytes), v.text);
        auto decoded = decode_base64(v.text);
        ASSERT_TRUE(decoded.has_value()) << v.text << ": " << decoded.error();
        EXPECT_EQ(*decoded, v.bytes) << v.text;
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryRemainder) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    for (std::size_t n : {bytes.size(), bytes.size() - 1, bytes.size() - 2}) {
        const std::string part = bytes.substr(0, n);
        const std::string text = encode_base64(part);
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(decode_base64(text), part);
    }
}

TEST(Base64, RefusesEveryTextAnEncoderWouldNotWrite) {
    const char* const refused[] = {
        "Zg=",       // length not a multiple of four
        "Zg",        // padding left out
        "Zm9vYg",    // padding left out after a full group
        "Zh==",      // spare bits set ("Zg==" is the only text of "f")
        "Zm9=",      // spare bits set ("Zm8=" is the only text of "fo")
        "Z===",      // three padding characters
        "====",      // padding only
        "Zg=a",      // padding before data
        "Zg==Zg==",  // padding in the middle
        "Zm9v\n",    // white space
        " Zm9",      // white space
        "Zm9-",      // URL-safe alphabet
        "Zm_v",      // URL-safe alphabet
        "Zm9\xc3",   // a byte outside ASCII
    };
    for (const char* text : refused) {
        EXPECT_FALSE(decode_base64(text).has_value()) << '"' << text << '"';
    }
}

TEST(Base64, RefusesAnEmbeddedNul) {
    EXPECT_FALSE(decode_base64(std::string("Zm\0v", 4)).has_value());
}

}  // namespace
}  // namespace quorvel::util::encrypt
