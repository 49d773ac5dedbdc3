// The commands that ask the maker's service something, through quorvel-call
// against the local stand-in.
#include <gtest/gtest.h>

#include "support/call_process.h"
#include "support/service_stand_in.h"
#include "support/testing.h"

namespace quorvel {
namespace {

class ServiceCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::write_file(catalogue_dir().path() / "demo.json", R"({
            "extension_id": "demo", "revision": 3, "version": "1.2.0", "title": "Demo",
            "setup_func": "demo_setup", "file_name": "demo"})");
        testing::ServiceOptions options;
        options.extensions_dir = catalogue_dir().path();
        service_ = new testing::ServiceStandIn(options);
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    static testing::TempDir& catalogue_dir() {
        static testing::TempDir dir;
        return dir;
    }
    // The tests count requests from zero, and GetLatest plants a 401 answer that must not reach
    // the next test.
    void SetUp() override { service_->reset(); }

    std::vector<std::string> call(const std::string& script) {
        return testing::run_call(
            home.path(), script,
            {{"QUORVEL_SERVICE_URL", service_->base_url()}, {"NO_PROXY", "127.0.0.1,localhost"}});
    }

    static testing::ServiceStandIn* service_;
    testing::TempDir home;
};
testing::ServiceStandIn* ServiceCommands::service_ = nullptr;

TEST_F(ServiceCommands, GetLatest) {
    auto out = call("get_latest\n");
    EXPECT_EQ(testing::reply_of(out, 1).first, "ok");
    auto latest = util::parse_json(testing::reply_of(out, 1).second);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->begin().key(), "action");
    auto requests = service_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/desktop/latest?client=0.2.4");

    // The message in the body of a refused request becomes the error text, as a JSON string with
    // its quotes.
    service_->answer("desktop/latest", 401, R"({"message":"Not allowed here"})");
    EXPECT_EQ(testing::reply_of(call("get_latest\n"), 1),
              (std::pair<std::string, std::string>{"err", R"("Not allowed here")"}));
}

TEST_F(ServiceCommands, StartAuthorizeLooksTheExtensionUpFirst) {
    auto unknown = call(R"(start_authorize {"extension_id":"nope","theme_color":""}
)");
    EXPECT_EQ(testing::reply_of(unknown, 1),
              (std::pair<std::string, std::string>{"err", R"("Extension nope not found")"}));
    EXPECT_TRUE(service_->requests().empty());

    auto known = call(R"(get_extensions {"refresh":true}
start_authorize {"extension_id":"demo","theme_color":"blue"}
start_authorize {"theme_color":"blue"}
)");
    EXPECT_EQ(testing::reply_of(known, 1).first, "ok");
    auto reply = testing::reply_of(known, 2);
    EXPECT_EQ(reply.first, "ok") << reply.second;
    EXPECT_EQ(util::parse_json(reply.second)->begin().key(), "authorize_url");
    EXPECT_EQ(testing::reply_of(known, 3).second,
              R"("invalid args `extension_id` for command `start_authorize`: command )"
              R"(start_authorize missing required key extension_id")");
    auto requests = service_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    // The script gives no version; 1.2.0 is the one in demo.json. The body is compared as text, so
    // key order counts.
    EXPECT_EQ(requests[1].body,
              R"({"client":"0.2.4","extension_id":"demo","version":"1.2.0","theme_color":"blue"})");
}

TEST(ServiceCommandsOffline, AnUnreachableServiceFailsToSend) {
    testing::TempDir home;
    const auto port = testing::unused_loopback_port();
    auto out = testing::run_call(
        home.path(), "get_latest\n",
        {{"QUORVEL_SERVICE_URL", "http://127.0.0.1:" + std::to_string(port) + "/"},
         {"NO_PROXY", "127.0.0.1,localhost"}});
    EXPECT_EQ(testing::reply_of(out, 1),
              (std::pair<std::string, std::string>{"err", R"("Failed to send request")"}));
}

}  // namespace
}  // namespace quorvel
