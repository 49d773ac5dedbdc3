/*
 * Checks the parts of a request that need no connection: the form encoding of query pairs, how
 * they are joined to an address, what a new request holds, and the texts of the errors. Pairs are
 * collected on the request by add_get and encoded when request_url builds the final address, so
 * the tests compare whole strings. Nothing here is sent.
 */
#include "http/http_request.h"

#include <gtest/gtest.h>

#include "http/http_error.h"

namespace quorvel {
namespace {

TEST(FormEncode, KeepsOnlyTheUnreservedSetAndWritesSpacesAsPlus) {
    struct Case {
        std::string value;
        std::string encoded;
    };
    // The unescaped signs are "*", "-", "." and "_", as in HTML forms; "~" is escaped, although
    // general URL rules leave it alone. The last case gives its length because the string begins
    // with a zero byte.
    const Case cases[] = {
        {"features,functions,icon,file,setup", "features%2Cfunctions%2Cicon%2Cfile%2Csetup"},
        {"a b", "a+b"},
        {"*-._~", "*-._%7E"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"a=b&c+d/e?", "a%3Db%26c%2Bd%2Fe%3F"},
        {"", ""},
        {std::string("\0\xff", 2), "%00%FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::form_encode({{"k", c.value}}), "k=" + c.encoded) << c.value;
    }
}

// Pairs behave as a list, not a map: the second client follows x y and does not replace the first.
TEST(FormEncode, PairsKeepOrderAndNamesMayRepeat) {
    auto request = HttpRequest::from_method(HttpMethod::Get, "https://s.example/desktop/latest")
                       .add_get("client", "0.2.4")
                       .add_get("x y", "1")
                       .add_get("client", "again");
    EXPECT_EQ(http::request_url(request),
              "https://s.example/desktop/latest?client=0.2.4&x+y=1&client=again");
}

// A separator already at the end is used as it is, so "p?" becomes "p?a=1", not "p?&a=1".
TEST(RequestUrl, JoinsAnExistingQueryWithAmpersand) {
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"https://s.example/p", "https://s.example/p?a=1"},
        {"https://s.example/p?x=2", "https://s.example/p?x=2&a=1"},
        {"https://s.example/p?", "https://s.example/p?a=1"},
        {"https://s.example/p?x=2&", "https://s.example/p?x=2&a=1"},
    };
    for (const auto& c : cases) {
        auto request = HttpRequest::from_method(HttpMethod::Get, c.url).add_get("a", "1");
        EXPECT_EQ(http::request_url(request), c.expected);
    }
    // Without pairs the address is left exactly as given.
    EXPECT_EQ(http::request_url(HttpRequest::from_method(HttpMethod::Get, "https://s.example/p?")),
              "https://s.example/p?");
}

TEST(HttpRequest, StartsEmpty) {
    const auto r =
        HttpRequest::from_method(HttpMethod::Post, "https://s.example/desktop/authorize");
    EXPECT_EQ(r.method, HttpMethod::Post);
    EXPECT_EQ(r.url, "https://s.example/desktop/authorize");
    EXPECT_TRUE(r.query_pairs.empty());
    EXPECT_TRUE(r.headers.empty());
    EXPECT_FALSE(r.basic_auth.has_value());
    EXPECT_TRUE(r.json.is_null());
}

TEST(HttpError, DisplayTexts) {
    EXPECT_EQ(HttpError::send_failed().display(), "Failed to send request");
    EXPECT_EQ(HttpError::message("missing field `action`").display(), "missing field `action`");
    EXPECT_EQ(HttpError::rate_limited().display(), "Rate limiting error");
    EXPECT_EQ(HttpError::timeout(30).display(), "Timeout after 30 seconds");
}

}  // namespace
}  // namespace quorvel
