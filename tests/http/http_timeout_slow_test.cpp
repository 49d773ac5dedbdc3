// Time-outs wait in real time, so they run apart from the quick tests; the
// batch's time-out is one second to keep them short.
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

TEST_F(HttpTimeoutTest, TheTimeOutCoversTheBody) {
    HttpBatch batch;
    batch.timeout = 1;
    batch.requests.push_back(get("_fault/stall-body:5/_echo"));
    const auto results = batch.fetch();
    ASSERT_TRUE(results[0].has_value());
    EXPECT_EQ(results[0]->status_code, 200);
    EXPECT_TRUE(results[0]->json.is_null());

    auto streamed = http::download(get("_fault/stall-body:5/_echo"), 1, {}, {});
    ASSERT_TRUE(streamed.has_value());
    EXPECT_FALSE(streamed->complete);
    EXPECT_GT(streamed->received, 0u);

    auto no_head = http::download(get("_fault/slow-head:3/_echo"), 1, {}, {});
    ASSERT_FALSE(no_head.has_value());
    EXPECT_EQ(no_head.error().display(), "Timeout after 1 seconds");
}

}  // namespace
}  // namespace quorvel
