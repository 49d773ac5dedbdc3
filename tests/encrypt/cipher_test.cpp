/*
 * Checks the encryption of stored texts, from the derived key to the refusal of altered input. A
 * stored text is the Base64 form of a 12-byte nonce, the ciphertext and a 16-byte tag. Answers
 * computed elsewhere pin this format under a fixed nonce, and round trips cover the variant that
 * draws its own nonce. The remaining tests start from valid stored texts or build broken ones, and
 * expect decrypt_str to answer an error for each.
 */
#include "util/encrypt/cipher.h"

#include <string>

#include <gtest/gtest.h>

#include "util/encrypt/base64.h"

namespace quorvel::util::encrypt {
namespace {

// Independently computed: Python hashlib / cryptography's AESGCM.
TEST(CipherKey, IsTheFirstHalfOfTheHexDigestAsAscii) {
    // Each key is 32 characters, half of a 64-digit hex digest, and those characters themselves
    // are the key bytes; they are not decoded to 16 bytes. The last secret shows that text outside
    // ASCII goes in as its UTF-8 bytes.
    const struct {
        std::string secret;
        std::string key;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb924"},
        {"correct horse battery staple", "c4bbcb1fbec99d65bf59d85c8cb62ee2"},
        {"p\xc3\xa4ssw\xc3\xb6rd", "46970bef70aced8123f0d5d094717e2a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derive_key(c.secret), c.key) << c.secret;
    }
}

// The 12 bytes fill four Base64 groups exactly, which is why every stored text below begins with
// the same 16 characters. GCM needs a new nonce for each message under a key, so a constant one
// belongs only in tests that compare exact output.
constexpr CipherNonce kCountingNonce = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

struct Known {
    std::string secret;
    std::string plaintext;
    std::string stored;
};
const Known kKnown[] = {
    {"correct horse battery staple", R"({"token":"abc","region":"eu-1"})",
     "AAECAwQFBgcICQoLDZdR2eXboSYb0T1bpivQXsTShyAoA32cxu0/2QsHOsV8sZUMH2S8C+xcdeC98+4="},
    {"", "{}", "AAECAwQFBgcICQoLLmOM/TZz624JBNewko6O4rxj"},
    {"p\xc3\xa4ssw\xc3\xb6rd", "", "AAECAwQFBgcICQoL2flMM6F23K/mnofTnx5Y5A=="},
};

TEST(Cipher, MatchesAnIndependentAesGcmUnderAFixedNonce) {
    for (const auto& k : kKnown) {
        EXPECT_EQ(encrypt_str_with_nonce(k.plaintext, k.secret, kCountingNonce), k.stored);
        EXPECT_EQ(decrypt_str(k.stored, k.secret), k.plaintext);
    }
}

TEST(Cipher, DrawsANewNonceEveryTimeAndRoundTrips) {
    auto first = encrypt_str("{}", "secret");
    auto second = encrypt_str("{}", "secret");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    // Two plaintext bytes plus 28 for nonce and tag make 30 bytes, which is 40 characters without
    // padding.
    EXPECT_EQ(first->size(), 40u);
    // Plaintext and secret are the same, so only a different nonce can make the two texts differ.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(decrypt_str(*first, "secret"), "{}");
    EXPECT_EQ(decrypt_str(*second, "secret"), "{}");
}

TEST(Cipher, StoredLengthFollowsThePlaintextLength) {
    std::string plaintext;
    for (std::size_t n = 0; n <= 40; ++n) {
        auto stored = encrypt_str(plaintext, "k");
        ASSERT_TRUE(stored.has_value()) << stored.error();
        // The ciphertext is as long as the plaintext, and Base64 writes four characters for every
        // three bytes begun: n = 0 gives 28 bytes and 40 characters, n = 3 gives 31 bytes and 44.
        EXPECT_EQ(stored->size(), 4 * ((n + 28 + 2) / 3)) << n;
        EXPECT_EQ(decrypt_str(*stored, "k"), plaintext);
        // The text grows after the checks, so at the top of each round its length is n.
        plaintext += static_cast<char>('a' + n % 26);
    }
}

TEST(Cipher, RoundTripsALargeUtf8Text) {
    std::string plaintext;
    // Whole pieces are added until the text holds at least 1 MiB, so it never ends inside a
    // multi-byte character.
    while (plaintext.size() < (1u << 20)) {
        plaintext += "{\"k\":\"v\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}";
    }
    auto stored = encrypt_str(plaintext, "secret");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(decrypt_str(*stored, "secret"), plaintext);
}

TEST(CipherDecrypt, FailsUnderAnotherKey) {
    const auto& k = kKnown[0];
    for (const std::string other :
         {"", "correct horse battery stapl", "Correct horse battery staple"}) {
        EXPECT_FALSE(decrypt_str(k.stored, other).has_value()) << other;
    }
    // The empty key reads only what it wrote.
    EXPECT_FALSE(decrypt_str(kKnown[1].stored, "secret").has_value());
}

TEST(CipherDecrypt, FailsOnAnyOneChangedCharacter) {
    // Every position: nonce, ciphertext, tag and padding alike.
    for (const auto& k : kKnown) {
        for (std::size_t i = 0; i < k.stored.size(); ++i) {
            for (char replacement : {'A', 'z', '+', '='}) {
                // Writing the same character again would leave the text valid, so that case is
                // skipped.
                if (k.stored[i] == replacement) {
                    continue;
                }
                std::string changed = k.stored;
                changed[i] = replacement;
                EXPECT_FALSE(decrypt_str(changed, k.secret).has_value())
                    << "position " << i << " as " << replacement << " in " << k.stored;
            }
        }
    }
}

// With padding, the lowest bit of the last data character is spare: the
// next character of the alphabet names the same bytes.
std::string with_spare_bit(std::string text, std::size_t padding) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Steps over the padding to the last data character. For "Zg==" with two padding characters
    // that is "g", which becomes "h". The text must be canonical and padded: its spare bits are
    // then zero, so the character has an even place in the alphabet and a next one always exists.
    char& last = text[text.size() - padding - 1];
    last = alphabet[alphabet.find(last) + 1];
    return text;
}

TEST(CipherDecrypt, FailsOnNonCanonicalBase64OfAuthenticBytes) {
    // An empty plaintext stores 28 bytes (two padding characters), a
    // one-byte plaintext 29 (one).
    auto two_pad = encrypt_str_with_nonce("", "k", kCountingNonce);
    auto one_pad = encrypt_str_with_nonce("a", "k", kCountingNonce);
    ASSERT_TRUE(two_pad.has_value() && one_pad.has_value());
    ASSERT_TRUE(two_pad->ends_with("==") && !one_pad->ends_with("=="));
    ASSERT_TRUE(decrypt_str(*two_pad, "k").has_value() && decrypt_str(*one_pad, "k").has_value());

    // The first four texts still stand for the authentic bytes, so the tag would match if they
    // were decoded leniently. The refusal has to come from the strict Base64 reading.
    const std::string refused[] = {
        with_spare_bit(*two_pad, 2),
        with_spare_bit(*one_pad, 1),
        two_pad->substr(0, two_pad->size() - 2),  // padding left out
        one_pad->substr(0, one_pad->size() - 1),  // padding left out
        two_pad->substr(0, 20) + "\n" + two_pad->substr(20),
        *two_pad + "====",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(decrypt_str(text, "k").has_value()) << text;
    }
}

TEST(CipherDecrypt, FailsOnTextTooShortToHoldNonceAndTag) {
    // Nonce and tag need 28 bytes together, so 27 is the longest input that is still too short.
    const std::string refused[] = {
        "",
        "{}",
        encode_base64(std::string(11, 'n')),  // not even a nonce
        encode_base64(std::string(12, 'n')),  // a nonce and nothing else
        encode_base64(std::string(27, 'n')),  // a nonce and a cut tag
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(decrypt_str(text, "").has_value()) << '"' << text << '"';
    }
}

TEST(CipherDecrypt, FailsWhenTheAuthenticPlaintextIsNotUtf8) {
    auto stored = encrypt_str(std::string("{\"k\":\"\xff\"}"), "k");
    ASSERT_TRUE(stored.has_value());
    // The tag matches here, since encrypt_str accepted the bytes as they were. 0xFF occurs in no
    // UTF-8 text, so the check of the decrypted plaintext has to refuse it.
    EXPECT_FALSE(decrypt_str(*stored, "k").has_value());
}

}  // namespace
}  // namespace quorvel::util::encrypt
