// The HTTP layer against the local stand-in of the service: what goes on the
// wire, and how every kind of answer and failure comes back.
#include "http/http_batch.h"

#include <gtest/gtest.h>

#include "http/download_stream.h"
#include "http/fetch_object.h"
#include "support/service_stand_in.h"

namespace quorvel {
namespace {

using testing::ServiceStandIn;

class HttpBatchTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::bypass_proxy_for_loopback();
        service_ = new ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete service_;
        // Cleared so that no dangling pointer remains if the suite is set up again in the same
        // process, as with --gtest_repeat.
        service_ = nullptr;
    }
    void SetUp() override { service_->reset(); }

    static HttpRequest get(const std::string& path) {
        return HttpRequest::from_method(HttpMethod::Get, service_->url(path));
    }
    // Sends a single request through the real batch code, so the tests below cover the same path
    // as larger batches. The request is taken by value because the batch owns its requests;
    // callers move theirs in.
    static HttpResult fetch_one(HttpRequest request) {
        HttpBatch batch;
        batch.requests.push_back(std::move(request));
        auto results = batch.fetch();
        // An EXPECT, since the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_EQ(results.size(), 1u);
        return std::move(results.front());
    }

    static ServiceStandIn* service_;
};

ServiceStandIn* HttpBatchTest::service_ = nullptr;

TEST_F(HttpBatchTest, GetSendsTheUserAgentAndGzipButNeverABody) {
    // The value mixes a space, a comma and a two-byte UTF-8 letter. On the wire these must read as
    // "+", "%2C" and "%C3%A9", one escape per byte, not per character.
    auto request = get("_echo").add_get("q", "a b,c\xC3\xA9");
    request.json = Json{{"ignored", true}};  // a GET leaves it behind
    auto result = fetch_one(std::move(request));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->status_code, 200);

    const auto seen = service_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].query, "q=a+b%2Cc%C3%A9");
    EXPECT_EQ(seen[0].header("User-Agent"), "Quorvel Desktop v0.2.4");
    EXPECT_EQ(seen[0].header("Accept"), "*/*");
    EXPECT_EQ(seen[0].header("Accept-Encoding"), "gzip");
    // An empty body alone would not prove that none was announced: a request with Content-Length 0
    // has an empty body too. The absence of both framing headers shows that the JSON set above was
    // left out entirely.
    EXPECT_FALSE(seen[0].header("Content-Length").has_value());
    EXPECT_FALSE(seen[0].header("Transfer-Encoding").has_value());
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(HttpBatchTest, PostSendsCompactJsonWithoutContentType) {
    auto request = HttpRequest::from_method(HttpMethod::Post, service_->url("_echo"));
    // The keys go in as b, a, long, and the body below expects them in that order. A Json type
    // that sorted its keys would put a first and fail here.
    request.json = Json::object();
    request.json["b"] = "caf\xC3\xA9";
    request.json["a"] = Json::array({1, 2});
    request.json["long"] = std::string(3000, 'x');  // large enough for curl to think of Expect
    auto result = fetch_one(std::move(request));
    ASSERT_TRUE(result.has_value());

    const auto seen = service_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body,
              "{\"b\":\"caf\xC3\xA9\",\"a\":[1,2],\"long\":\"" + std::string(3000, 'x') + "\"}");
    // Given a POST body, libcurl adds a form Content-Type by itself, so the header is missing only
    // if the client takes it out.
    EXPECT_FALSE(seen[0].header("Content-Type").has_value());
    // With a larger body libcurl may add "Expect: 100-continue" and hold the body back until the
    // server agrees or a wait runs out. The client has to suppress that header as well.
    EXPECT_FALSE(seen[0].header("Expect").has_value());
}

TEST_F(HttpBatchTest, HeadersAndBasicAuthenticationAreApplied) {
    auto request = get("_echo").set_header("User-Agent", "other").set_header("X-Extra", "1");
    // The password holds a colon on purpose. The header encodes "user:pa:ss", where the first
    // colon ends the name and the second belongs to the password.
    request.basic_auth = HttpBasicAuth{"user", "pa:ss"};
    ASSERT_TRUE(fetch_one(std::move(request)).has_value());
    const auto seen = service_->requests();
    ASSERT_EQ(seen.size(), 1u);
    // A header set by the caller takes the place of the client's default of the same name, here
    // the User-Agent that the first test sees.
    EXPECT_EQ(seen[0].header("User-Agent"), "other");
    EXPECT_EQ(seen[0].header("X-Extra"), "1");
    EXPECT_EQ(seen[0].header("Authorization"), "Basic dXNlcjpwYTpzcw==");
}

TEST_F(HttpBatchTest, EveryStatusIsAResponseWithItsBody) {
    // An HTTP error status is not an HttpError. The result has a value for a 500 just as for a
    // 200, so callers must look at status_code themselves; the error side is for exchanges that
    // gave no usable answer.
    for (const int status : {200, 201, 302, 401, 404, 429, 500, 503}) {
        // The body names its status, "m404" for 404, so an answer left over from an earlier round
        // would show. Location goes out with all of them but matters for the 302.
        service_->answer("answer", status, "{\"message\":\"m" + std::to_string(status) + "\"}",
                         {{"Location", "/_echo"}});
        auto result = fetch_one(get("answer"));
        ASSERT_TRUE(result.has_value()) << status;
        EXPECT_EQ(result->status_code, status);
        EXPECT_EQ(result->json, (Json{{"message", "m" + std::to_string(status)}})) << status;
    }
    // The 302 pointed at another path; it was never asked for.
    for (const auto& r : service_->requests()) EXPECT_EQ(r.path, "answer");
}

TEST_F(HttpBatchTest, BodiesThatAreNotOneWholeJsonValueReadAsNull) {
    // A body that cannot be read as JSON is not an error either: the status survives and json is
    // null. Callers therefore cannot tell an empty body from a literal null, or from one cut off
    // halfway, by the result alone. A streamed download does report the cut, through its complete
    // flag.
    for (const std::string fault : {"body:empty", "body:text", "body:null", "body:trailing",
                                    "close-mid-body", "html-error"}) {
        auto result = fetch_one(get("_fault/" + fault + "/_echo"));
        ASSERT_TRUE(result.has_value()) << fault;
        // Of these faults, html-error is the one that also changes the status.
        EXPECT_EQ(result->status_code, fault == "html-error" ? 500 : 200) << fault;
        EXPECT_TRUE(result->json.is_null()) << fault;
    }
}

TEST_F(HttpBatchTest, InvalidUtf8IsRepairedBeforeParsing) {
    auto result = fetch_one(get("_fault/body:bad-utf8/_echo"));
    ASSERT_TRUE(result.has_value());
    // EF BF BD is U+FFFD, the replacement character, in UTF-8. It stands in for the invalid bytes
    // while the text around them survives, so one bad byte does not cost the caller the whole
    // message.
    EXPECT_EQ(result->json, (Json{{"message", "caf\xEF\xBF\xBD \xEF\xBF\xBD"}}));
}

TEST_F(HttpBatchTest, BodiesWithoutLengthAreReadToTheirEnd) {
    // A chunked body ends with its last chunk, and a body without a length ends when the
    // connection closes. In the second case the close is the normal end, unlike the close in the
    // middle of a body of known length.
    for (const std::string fault : {"chunked", "no-length"}) {
        auto result = fetch_one(get("_fault/" + fault + "/_echo"));
        ASSERT_TRUE(result.has_value()) << fault;
        // The echo answer repeats the request's path. The "" default makes a missing field or an
        // unread body fail the comparison.
        EXPECT_EQ(result->json.value("path", ""), "_echo") << fault;
    }
}

TEST_F(HttpBatchTest, OnlyTheServiceClientDecodesGzip) {
    // The batch client asks for gzip and unpacks it before parsing, so its callers see plain JSON.
    auto decoded = fetch_one(get("_fault/gzip/_echo"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->json.value("path", ""), "_echo");

    std::string raw;
    std::optional<StreamHead> head;
    // The download gets the same compressed answer but must pass on the bytes as they came. Its
    // callbacks receive the head and then the pieces of the body, and returning true lets the
    // transfer go on. The 30 is the time-out in seconds.
    auto outcome = http::download(
        get("_fault/gzip/_echo"), 30,
        [&](const StreamHead& h) {
            head = h;
            return true;
        },
        [&](std::string_view chunk) {
            raw.append(chunk);
            return true;
        });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->complete);
    ASSERT_GE(raw.size(), 2u);
    // A gzip stream begins with these two bytes, so finding them shows that nothing was unpacked
    // on the way.
    EXPECT_EQ(raw.substr(0, 2), "\x1f\x8b");
    ASSERT_TRUE(head.has_value());
    // Content-Length counts the bytes on the wire. It agrees with what the callbacks received
    // because the download does not decode; with decoding, the two would differ.
    EXPECT_EQ(head->content_length, raw.size());

    const auto seen = service_->requests();
    // The batch request came first, so seen[1] is the download. It sends the same User-Agent but
    // does not offer gzip.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("User-Agent"), "Quorvel Desktop v0.2.4");
    EXPECT_FALSE(seen[1].header("Accept-Encoding").has_value());
}

TEST_F(HttpBatchTest, AFailedRequestDoesNotStopTheBatch) {
    // With no listener on the port the connection is refused at once, so this failure does not
    // have to wait for a time-out.
    const auto closed = testing::unused_loopback_port();
    HttpBatch batch;
    batch.requests.push_back(HttpRequest::from_method(
        HttpMethod::Get, "http://127.0.0.1:" + std::to_string(closed) + "/desktop/latest"));
    batch.requests.push_back(get("_echo").add_get("n", "2"));
    // An address that cannot be parsed fails in its own slot, with the same error as a refused
    // connection, and does not keep the batch from starting.
    batch.requests.push_back(HttpRequest::from_method(HttpMethod::Get, "not a url"));
    batch.requests.push_back(get("_echo").add_get("n", "4"));
    const auto results = batch.fetch();
    // Results stand at the index of their request, failures included. The n=2 and n=4 queries
    // below prove the pairing: a result that slipped by one place would carry the wrong number.
    ASSERT_EQ(results.size(), 4u);
    ASSERT_FALSE(results[0].has_value());
    EXPECT_EQ(results[0].error().display(), "Failed to send request");
    ASSERT_TRUE(results[1].has_value());
    EXPECT_EQ(results[1]->json.value("query", ""), "n=2");
    ASSERT_FALSE(results[2].has_value());
    EXPECT_EQ(results[2].error(), HttpError::send_failed());
    ASSERT_TRUE(results[3].has_value());
    EXPECT_EQ(results[3]->json.value("query", ""), "n=4");

    // No requests is a valid batch and gives no results.
    EXPECT_TRUE(HttpBatch{}.fetch().empty());
}

// The proxy variables count in both cases; libcurl alone would pass plain
// http by HTTP_PROXY. The stand-in serves as the proxy: a proxied request
// reaches it with the whole address as its target.
TEST_F(HttpBatchTest, PlainHttpTakesTheProxyFromEitherCase) {
    const std::string proxy = service_->url("");
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/";
    // Names under .invalid are reserved and do not resolve, so an answer for this address can only
    // have come by way of the proxy.
    const std::string away = "http://quorvel.invalid/desktop/latest";
    // The lower-case name wins over the upper-case one, so a value from the environment would hide
    // the one set next.
    unsetenv("http_proxy");
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    auto proxied = fetch_one(HttpRequest::from_method(HttpMethod::Get, away));
    ASSERT_TRUE(proxied.has_value()) << proxied.error().display();
    auto seen = service_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, away);

    // A host that NO_PROXY lists is still reached directly.
    setenv("HTTP_PROXY", closed.c_str(), 1);
    // HTTP_PROXY now leads to a closed port. The request can succeed only by going around it.
    EXPECT_TRUE(fetch_one(get("_echo")).has_value());

    // The lower-case name comes first.
    setenv("http_proxy", closed.c_str(), 1);
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    auto refused = fetch_one(HttpRequest::from_method(HttpMethod::Get, away));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), HttpError::send_failed());
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
}

TEST_F(HttpBatchTest, OtherSchemesAreRefused) {
    testing::TempDir dir;
    // The file exists and holds valid JSON, so the request cannot fail for want of a target.
    // libcurl itself can read file addresses; the refusal has to come from the schemes the client
    // allows.
    testing::write_file(dir.file("x.json"), "{\"message\":\"local\"}");
    auto result =
        fetch_one(HttpRequest::from_method(HttpMethod::Get, "file://" + dir.file("x.json")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), HttpError::send_failed());
}

// Reply and Error have the same single field and differ in kName. That name appears in the
// decoding errors, as in "expected struct Reply", which lets the test below tell which of the two
// records an answer was read as.
struct Reply {
    std::string message;
    static constexpr std::string_view kName = "Reply";
    static constexpr auto fields() { return std::tuple{field("message", &Reply::message)}; }
};

struct Error {
    std::string message;
    static constexpr std::string_view kName = "Error";
    static constexpr auto fields() { return std::tuple{field("message", &Error::message)}; }
};

// The status picks the record: success is read as Reply, anything else as Error. The error side is
// a variant holding either the service's own Error or an HttpError, the latter when the answer
// could not be read as the chosen record.
TEST_F(HttpBatchTest, FetchObjectReadsSuccessAsTheAnswerAndAnythingElseAsTheErrorRecord) {
    service_->answer("ok", 200, "{\"message\":\"fine\"}");
    service_->answer("missing", 404, "{\"message\":\"Not here\"}");
    service_->answer("bad-ok", 200, "{}");

    auto ok = http::fetch_object_err<Reply, Error>(get("ok"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->message, "fine");

    auto missing = http::fetch_object_err<Reply, Error>(get("missing"));
    ASSERT_FALSE(missing.has_value());
    ASSERT_TRUE(std::holds_alternative<Error>(missing.error()));
    EXPECT_EQ(std::get<Error>(missing.error()).message, "Not here");

    // The first and third cases have status 200, so they are read as Reply: "{}" lacks the field,
    // and an empty body reads as null. The HTML error has status 500, so its null is reported
    // against Error. The redirect is not followed to "ok", which would have given "fine"; the text
    // comes from the redirect's own body.
    const struct {
        std::string path;
        std::string text;
    } failures[] = {
        {"bad-ok", "missing field `message`"},
        {"_fault/html-error/x", "invalid type: null, expected struct Error"},
        {"_fault/body:empty/_echo", "invalid type: null, expected struct Reply"},
        {"_fault/redirect/ok", "Moved to /ok"},
    };
    for (const auto& f : failures) {
        auto r = http::fetch_object_err<Reply, Error>(get(f.path));
        ASSERT_FALSE(r.has_value()) << f.path;
        // The text may sit in either alternative, so the check reads whichever one the variant
        // holds.
        if (const auto* e = std::get_if<Error>(&r.error())) {
            EXPECT_EQ(e->message, f.text) << f.path;
        } else {
            EXPECT_EQ(std::get<HttpError>(r.error()).display(), f.text) << f.path;
        }
    }
}

TEST_F(HttpBatchTest, StreamedDownloadReportsTheHeadThenEveryChunk) {
    const std::string body(200000, 'z');
    service_->answer("big", 200, body);

    // Only the first case sends a Content-Length. For the other two the head must report no length
    // rather than zero, since zero would mean an empty body.
    const struct {
        std::string path;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"_fault/pieces:4096/big", body.size()},
        {"_fault/chunked/big", std::nullopt},
        {"_fault/no-length/big", std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::string> events;
        std::string received;
        auto outcome = http::download(
            get(c.path), 30,
            [&](const StreamHead& head) {
                events.push_back("head " + std::to_string(head.status_code));
                EXPECT_EQ(head.content_length, c.length) << c.path;
                return true;
            },
            [&](std::string_view chunk) {
                // How many chunks arrive depends on the network, so a run of them is recorded as
                // one event. The head callback has already pushed its entry, which is what back()
                // reads on the first chunk.
                if (events.back() != "chunk") events.push_back("chunk");
                received.append(chunk);
                return true;
            });
        ASSERT_TRUE(outcome.has_value()) << c.path;
        EXPECT_TRUE(outcome->complete) << c.path;
        EXPECT_EQ(outcome->received, body.size()) << c.path;
        EXPECT_EQ(received, body) << c.path;
        // Exactly two entries: one head, ahead of all chunks. A second head, or one that came
        // between chunks, would add entries.
        EXPECT_EQ(events, (std::vector<std::string>{"head 200", "chunk"})) << c.path;
    }
}

TEST_F(HttpBatchTest, StreamedDownloadTellsABrokenOrStoppedBodyFromACompleteOne) {
    service_->answer("big", 200, std::string(100000, 'z'));
    service_->answer("empty", 404, "");

    auto broken = http::download(get("_fault/close-mid-body/big"), 30, {}, {});
    // Once a head has arrived the download returns an outcome, even if the body then fails. The
    // flags say how it ended: all three false means that the connection broke off. Empty callbacks
    // are allowed and let the transfer run.
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(broken->complete);
    EXPECT_FALSE(broken->stopped);
    EXPECT_FALSE(broken->timed_out);
    EXPECT_EQ(broken->head.content_length, 100000u);
    // Half of the declared 100000 bytes. The count is what arrived, not what the head promised.
    EXPECT_EQ(broken->received, 50000u);

    // Returning false from the chunk callback ends the transfer. That counts as stopped, not as an
    // error, so a caller who cancels can tell it from a broken connection.
    auto stopped = http::download(get("big"), 30, {}, [](std::string_view) { return false; });
    ASSERT_TRUE(stopped.has_value());
    EXPECT_FALSE(stopped->complete);
    EXPECT_TRUE(stopped->stopped);

    // An empty body still announces its head, and the status is the caller's.
    int heads = 0, chunks = 0;
    auto empty = http::download(
        get("empty"), 30,
        [&](const StreamHead& h) {
            ++heads;
            EXPECT_EQ(h.status_code, 404);
            EXPECT_EQ(h.content_length, 0u);
            return true;
        },
        [&](std::string_view) { return ++chunks, true; });
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->complete);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(chunks, 0);

    // Without a head there is no outcome to describe, so a refused connection comes back on the
    // error side.
    auto refused = http::download(
        HttpRequest::from_method(
            HttpMethod::Get,
            "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/"),
        30, {}, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), HttpError::send_failed());
}

TEST_F(HttpBatchTest, AnAnswerIsBoundedByItsDecodedSize) {
    // Spaces after the JSON, gzip-compressed: a thousandth of it on the wire.
    for (const char* fault : {"_fault/inflate:1/", "_fault/inflate:16/"}) {
        auto within =
            fetch_one(get(std::string(fault) + "desktop/latest").add_get("client", "0.2.4"));
        ASSERT_TRUE(within) << fault;
        EXPECT_EQ(within->json["action"], "latest") << fault;
    }
    // The bound lies between the sizes of the two loops; its exact value is not pinned here. As
    // these bodies are tiny on the wire, a check of the received bytes would let them pass, so the
    // count must be taken after unpacking.
    for (const char* fault : {"_fault/inflate:64/", "_fault/inflate:256/"}) {
        auto past =
            fetch_one(get(std::string(fault) + "desktop/latest").add_get("client", "0.2.4"));
        ASSERT_FALSE(past) << fault;
        // Going past the bound is an error with a text of its own, not a null body as for other
        // unreadable answers.
        EXPECT_EQ(past.error().display(), kAnswerTooLargeText) << fault;
    }
}

}  // namespace
}  // namespace quorvel
