/*
 * Checks password hashing with Argon2id and the verification of stored PHC strings. Known strings
 * from the reference tool pin the output under a fixed salt, while hash_password is checked for
 * its shape and for a new salt on each call. Verification has to take algorithm, version, costs
 * and salt from the stored text and to answer plain false for text it cannot use.
 */
#include "util/encrypt/password.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::util::encrypt {
namespace {

// The parameter accepts only an array of kSaltBytes characters plus the closing NUL, so a literal
// of the wrong length does not compile. The NUL itself is not copied into the salt.
PasswordSalt salt_of(const char (&text)[kSaltBytes + 1]) {
    PasswordSalt salt{};
    for (std::size_t i = 0; i < kSaltBytes; ++i) {
        salt[i] = static_cast<std::uint8_t>(text[i]);
    }
    return salt;
}

// Computed with the reference `argon2` command-line tool:
//   printf '<password>' | argon2 quorvel-salt-16b -id -t 2 -k 19456 -p 1 -l 32 -e
struct Known {
    std::string password;
    std::string phc;
};
const Known kKnown[] = {
    {"correct horse battery staple",
     "$argon2id$v=19$m=19456,t=2,p=1$cXVvcnZlbC1zYWx0LTE2Yg$"
     "9dLSpufLFNcrUVxKwMnFhhDFEkA4vq7K6doh8+8486k"},
    {"p\xc3\xa4ssw\xc3\xb6rd",
     "$argon2id$v=19$m=19456,t=2,p=1$cXVvcnZlbC1zYWx0LTE2Yg$"
     "NRzWmXLBZiWriBYQ+I6qWoxdAJs2517Ekor0hHB1Wkk"},
};

TEST(PasswordHash, MatchesTheReferenceToolUnderAFixedSalt) {
    for (const auto& k : kKnown) {
        auto phc = hash_password_with_salt(k.password, salt_of("quorvel-salt-16b"));
        ASSERT_TRUE(phc.has_value()) << phc.error();
        EXPECT_EQ(*phc, k.phc);
        EXPECT_TRUE(verify_password(k.password, k.phc));
    }
}

TEST(PasswordHash, DrawsANewSaltEveryTime) {
    // Base64 without padding needs 22 characters for the 16-byte salt and 43 for the 32-byte
    // output.
    const std::regex shape(
        R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
    auto first = hash_password("hunter2");
    auto second = hash_password("hunter2");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    // 31 characters up to and including the "$" before the salt, 22 of salt, another "$" and 43 of
    // output make 97.
    EXPECT_EQ(first->size(), 97u);
    EXPECT_TRUE(std::regex_match(*first, shape)) << *first;
    EXPECT_TRUE(std::regex_match(*second, shape)) << *second;
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(verify_password("hunter2", *first));
    EXPECT_TRUE(verify_password("hunter2", *second));
    EXPECT_FALSE(verify_password("hunter3", *first));
}

// An empty password is hashed and verified without a special case, and a single space does not
// pass for it.
TEST(PasswordHash, EmptyPasswordIsAPasswordLikeAnyOther) {
    auto phc = hash_password("");
    ASSERT_TRUE(phc.has_value()) << phc.error();
    EXPECT_TRUE(verify_password("", *phc));
    EXPECT_FALSE(verify_password(" ", *phc));
}

TEST(PasswordVerify, ReadsAlgorithmVersionAndParametersFromTheStoredText) {
    // Reference tool, salt "other-salt-bytes", password as below.
    const std::string password = "correct horse battery staple";
    // The entries vary the algorithm, the version, the memory, the passes, the lanes and the
    // output length, which is 16 bytes in the second and 64 in the last. A verifier that assumed
    // the values hash_password uses would reject them.
    const char* const stored[] = {
        "$argon2i$v=19$m=4096,t=3,p=2$b3RoZXItc2FsdC1ieXRlcw$"
        "L+oieV2DUDBqmqmcGjKAd/d/MO3x3gG6SzUV0KlCN10",
        "$argon2d$v=19$m=1024,t=1,p=1$b3RoZXItc2FsdC1ieXRlcw$R3mkcIxDilEiKRn5zTjHhw",
        "$argon2id$v=16$m=19456,t=2,p=1$b3RoZXItc2FsdC1ieXRlcw$"
        "/8hl+3tTW9tVZqd2uQZ4tILplAbl1NTVFc8rEUbQm6A",
        "$argon2id$v=19$m=8192,t=1,p=4$b3RoZXItc2FsdC1ieXRlcw$"
        "FDgdTbCOMN8Zet2sTpF7zNsGdKG9NjtYnsIWCN3OVfQ2DyuFYzNZ+RqUfLX+6aDS6EJv1ZJyocIqxR2bccY77Q",
    };
    for (const char* phc : stored) {
        EXPECT_TRUE(verify_password(password, phc)) << phc;
        EXPECT_FALSE(verify_password(password + ".", phc)) << phc;
    }
}

TEST(PasswordVerify, AnythingButAMatchingPhcStringIsFalse) {
    const std::string password = kKnown[0].password;
    const std::string good = kKnown[0].phc;
    std::string changed_output = good;
    // Picks a letter that is certain to differ from the one in place; here "8" becomes "A". The
    // place lies before the last character, which carries fewer bits of output than the others.
    changed_output[good.size() - 5] = changed_output[good.size() - 5] == 'A' ? 'B' : 'A';
    std::string changed_salt = good;
    // Changing the first "c" of the salt to "d" turns its first byte from "q" into "u", so the
    // salt stays well-formed but is another one.
    changed_salt[good.find("cXVv")] = 'd';

    // Some entries are malformed, others are well-formed but do not match. The one with the NUL is
    // built with an explicit length of 5, because a verifier that reads up to the NUL would see
    // only the valid string before it.
    const std::string refused[] = {
        "", "not a hash",
        "$argon2$v=19$m=19456,t=2,p=1$cXVvcnZlbC1zYWx0LTE2Yg$9dLSpufLFNcrUVxKwMnFhhDFEkA4vq7K6doh8",
        // The right output under another algorithm name.
        "$argon2i" + good.substr(std::string("$argon2id").size()),
        good.substr(0, good.size() - 10),  // output cut short
        good + "x",                        // text after the output
        good + std::string("\0junk", 5),   // text hidden behind a NUL
        changed_output, changed_salt,
        "$argon2id$v=19$t=2,m=19456,p=1$cXVvcnZlbC1zYWx0LTE2Yg$"
        "9dLSpufLFNcrUVxKwMnFhhDFEkA4vq7K6doh8+8486k",  // parameters out of order
    };
    for (const auto& phc : refused) {
        EXPECT_FALSE(verify_password(password, phc)) << phc;
    }
}

}  // namespace
}  // namespace quorvel::util::encrypt
