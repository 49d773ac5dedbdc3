// Time-outs wait in real time, so they run apart from the quick tests; the
// time-outs are a second or two to keep them short.
#include <gtest/gtest.h>

#include "http/download_stream.h"
#include "http/http_batch.h"
#include "support/service_stand_in.h"

namespace quorvel {
namespace {

class HttpTimeoutTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::bypass_proxy_for_loopback();
        service_ = new testing::ServiceStandIn();
    }
    static void TearDownTestSuite() { delete service_; }

    static HttpRequest get(const std::string& path) {
        return HttpRequest::from_method(HttpMethod::Get, service_->url(path));
    }

    static testing::ServiceStandIn* service_;
};

testing::ServiceStandIn* HttpTimeoutTest::service_ = nullptr;

TEST_F(HttpTimeoutTest, NoHeadInTimeIsATimeoutWithTheConfiguredSeconds) {
    HttpBatch batch;
    batch.timeout = 1;
    batch.requests.push_back(get("_fault/slow-head:3/_echo"));
    batch.requests.push_back(get("_echo"));  // each request has its own second
    const auto results = batch.fetch();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_FALSE(results[0].has_value());
    EXPECT_EQ(results[0].error(), HttpError::timeout(1));
    EXPECT_EQ(results[0].error().display(), "Timeout after 1 seconds");
    EXPECT_TRUE(results[1].has_value());
}

// The service's answers are bounded as a whole: a body that stalls, or one
// that keeps coming for longer than the time-out, is no answer.
TEST_F(HttpTimeoutTest, AServiceAnswerIsBoundedAsAWhole) {
    HttpBatch batch;
    batch.timeout = 1;
    batch.requests.push_back(get("_fault/stall-body:5/_echo"));
    batch.requests.push_back(get("_fault/steady:3/_echo"));
    const auto results = batch.fetch();
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->status_code, 200);
        EXPECT_TRUE(result->json.is_null());
    }
}

// A download is bounded by the stretches in which nothing arrives, not by
// its length: a body that keeps coming for longer than the time-out ends
// whole, one that stops ends in the time-out (told apart from a body broken
// off), and so does a head that does not come. libcurl notices a stall a
// few seconds late, so the stand-in stalls well past that.
TEST_F(HttpTimeoutTest, ADownloadIsBoundedByItsStallsNotItsLength) {
    auto steady = http::download(get("_fault/steady:4/_echo"), 2, {}, {});
    ASSERT_TRUE(steady.has_value());
    EXPECT_TRUE(steady->complete);
    EXPECT_FALSE(steady->timed_out);
    EXPECT_EQ(steady->received, steady->head.content_length);

    auto stalled = http::download(get("_fault/stall-body:15/_echo"), 2, {}, {});
    ASSERT_TRUE(stalled.has_value());
    EXPECT_FALSE(stalled->complete);
    EXPECT_TRUE(stalled->timed_out);
    EXPECT_GT(stalled->received, 0u);

    auto no_head = http::download(get("_fault/slow-head:15/_echo"), 2, {}, {});
    ASSERT_FALSE(no_head.has_value());
    EXPECT_EQ(no_head.error().display(), "Timeout after 2 seconds");
}

}  // namespace
}  // namespace quorvel
