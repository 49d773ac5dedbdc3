// HTTPS against the stand-in with a certificate made for this run: refused
// while the test authority is unknown, accepted once the client trusts it.
#include <gtest/gtest.h>

#include "http/download_stream.h"
#include "http/http_batch.h"
#include "support/service_stand_in.h"

namespace quorvel {
namespace {

using testing::ScopedEnv;

class HttpTlsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::bypass_proxy_for_loopback();
        dir_ = new testing::TempDir();
        certs_ = testing::make_test_certificates(dir_->path());
        service_ = new testing::ServiceStandIn({.tls = certs_});
    }
    static void TearDownTestSuite() {
        delete service_;
        delete dir_;
    }

    static HttpResult fetch(const std::string& url) {
        HttpBatch batch;
        batch.requests.push_back(HttpRequest::from_method(HttpMethod::Get, url));
        return batch.fetch().front();
    }

    static testing::TempDir* dir_;
    static testing::TestCertificates certs_;
    static testing::ServiceStandIn* service_;
};

testing::TempDir* HttpTlsTest::dir_ = nullptr;
testing::TestCertificates HttpTlsTest::certs_;
testing::ServiceStandIn* HttpTlsTest::service_ = nullptr;

TEST_F(HttpTlsTest, AnUnknownAuthorityIsRefused) {
    // Without a value the variable is unset for this scope, so a setting in the tester's own
    // environment cannot make the certificate acceptable.
    ScopedEnv no_ca("QUORVEL_CA_FILE", std::nullopt);
    auto result = fetch(service_->url("_echo"));
    ASSERT_FALSE(result.has_value());
    // A rejected certificate gives the same error as a refused connection. Batch and download are
    // checked separately because each must verify the server.
    EXPECT_EQ(result.error().display(), "Failed to send request");

    auto streamed = http::download(
        HttpRequest::from_method(HttpMethod::Get, service_->url("_echo")), 30, {}, {});
    ASSERT_FALSE(streamed.has_value());
    EXPECT_EQ(streamed.error(), HttpError::send_failed());
}

TEST_F(HttpTlsTest, TheTestAuthorityIsTrustedWhenNamed) {
    // The test above runs in the same process with the variable unset, so the client must not hold
    // on to an earlier reading of it.
    ScopedEnv ca("QUORVEL_CA_FILE", certs_.ca_file.string());
    // The certificate has to match both the address and the name.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const std::string url =
            "https://" + host + ":" + std::to_string(service_->port()) + "/_echo";
        auto result = fetch(url);
        ASSERT_TRUE(result.has_value()) << host << ": " << result.error().display();
        EXPECT_EQ(result->status_code, 200);
        EXPECT_EQ(result->json.value("path", ""), "_echo");
    }
}

}  // namespace
}  // namespace quorvel
