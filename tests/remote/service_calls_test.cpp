// The four service calls against the local stand-in: their exact forms on the
// wire and the texts their failures end in.
#include "remote/service_calls.h"
#include "fields/json_write.h"

#include <memory>

#include <gtest/gtest.h>

#include "http/download_stream.h"
#include "remote/service_requests.h"
#include "remote/service_url.h"
#include "support/service_stand_in.h"

namespace quorvel {
namespace {

using testing::ScopedEnv;
using testing::ServiceStandIn;

class ServiceCallsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::bypass_proxy_for_loopback();
        catalogue_ = new testing::TempDir();
        const auto demo = catalogue_->path() / "demo";
        std::filesystem::create_directories(demo);
        // The contents need not be a real library: these tests read the extension's description
        // and the first bytes of its archive, and load nothing.
        testing::write_file(demo / "libdemo.dylib", "not really a library");
        // clang-format off
        testing::write_file(demo / "extension.json", R"json({
            "extension_id": "demo", "revision": 2, "name": "demo", "version": "1.2.0",
            "title": "Demo", "file_name": "libdemo", "features": ["auth_vault"],
            "functions": {"demo_rows": {"complete": "demo_rows()"}},
            "setup_config": {"token": {"label": "Token", "type": "secret_string",
                                       "is_required": true}},
            "archive_files": {"libdemo.dylib": "libdemo.dylib"}})json");
        // clang-format on
        service_ = new ServiceStandIn(
            {.extensions_dir = catalogue_->path(), .extra_args = {"--latest-version", "0.3.0"}});
    }
    static void TearDownTestSuite() {
        // The service was given the catalogue's path, so it goes before the directory it serves
        // from.
        delete service_;
        delete catalogue_;
    }
    void SetUp() override {
        // The service is shared, so requests recorded by an earlier test would otherwise be
        // counted by only_request().
        service_->reset();
        env_ = std::make_unique<ScopedEnv>("QUORVEL_SERVICE_URL", service_->base_url());
    }
    void TearDown() override { env_.reset(); }

    static testing::RecordedRequest only_request() {
        auto seen = service_->requests();
        // ASSERT_EQ cannot be used in a function that returns a value. The test therefore runs on
        // after a wrong count, and an empty request is returned when there is none, since front()
        // on an empty list is undefined.
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? testing::RecordedRequest{} : seen.front();
    }
    // Covers what the GET calls have in common. Accept-Encoding is left to the tests, because the
    // catalogue call sends gzip and the download sends no such header.
    static void expect_plain_get(const testing::RecordedRequest& r) {
        EXPECT_EQ(r.method, "GET");
        // The version is written out here and again as 0.2.4 in the expected queries and bodies,
        // so a new client version means changing them all.
        EXPECT_EQ(r.header("User-Agent"), "Quorvel Desktop v0.2.4");
        EXPECT_FALSE(r.header("Content-Length").has_value());
        EXPECT_FALSE(r.header("Transfer-Encoding").has_value());
        EXPECT_EQ(r.body, "");
    }

    static testing::TempDir* catalogue_;
    static ServiceStandIn* service_;
    std::unique_ptr<ScopedEnv> env_;
};

testing::TempDir* ServiceCallsTest::catalogue_ = nullptr;
ServiceStandIn* ServiceCallsTest::service_ = nullptr;

TEST_F(ServiceCallsTest, CatalogueCall) {
    auto catalogue = remote::fetch_catalogue();
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error().display();
    ASSERT_EQ(catalogue->size(), 1u);
    const auto& e = catalogue->front();
    EXPECT_EQ(e.extension_id, "demo");
    EXPECT_EQ(e.revision, 2u);
    EXPECT_EQ(e.file_name, "libdemo");
    EXPECT_EQ(e.setup_config.find("token")->data_type, "secret_string");
    EXPECT_EQ(e.functions.find("demo_rows")->complete, "demo_rows()");

    const auto r = only_request();
    expect_plain_get(r);
    EXPECT_EQ(r.path, "desktop/extensions");
    // The commas between the five names are percent-encoded as %2C, and the order of the names is
    // part of the expected text.
    EXPECT_EQ(r.query, "client=0.2.4&expand=features%2Cfunctions%2Cicon%2Cfile%2Csetup");
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
}

TEST_F(ServiceCallsTest, LatestCall) {
    auto latest = remote::get_latest();
    ASSERT_TRUE(latest.has_value()) << latest.error().display();
    EXPECT_EQ(
        to_json_text(*latest).value(),
        R"({"action":"update","version":"0.3.0","visit_url":"https://quorvel.example/download"})");

    const auto r = only_request();
    expect_plain_get(r);
    EXPECT_EQ(r.target, "/desktop/latest?client=0.2.4");
}

TEST_F(ServiceCallsTest, LatestCallAnswers) {
    // Status 200 is read as ApiLatest and the other statuses here as ApiError, whose message
    // becomes the failure text. An ApiLatest may be an array, taken by position, or an object with
    // its fields in any order. Only `action` is required: without the other two,
    // {"action":"latest"} gives empty strings. A repeated field is refused, and a body that is
    // empty, HTML or led by a byte order mark is reported as null.
    const struct {
        int status;
        std::string body;
        std::string reply;  // the page's JSON, or the failure text
    } cases[] = {
        {200, R"(["update","0.4.0","https://v.example/"])",
         R"({"action":"update","version":"0.4.0","visit_url":"https://v.example/"})"},
        {200, R"({"visit_url":"https://v.example/","action":"update","version":"0.4.0"})",
         R"({"action":"update","version":"0.4.0","visit_url":"https://v.example/"})"},
        {200, R"({"action":"latest"})", R"({"action":"latest","version":"","visit_url":""})"},
        {200, R"({"version":"0.4.0"})", "missing field `action`"},
        {200, R"({"action":"latest","action":"update"})", "duplicate field `action`"},
        {200, "\xEF\xBB\xBF{\"action\":\"latest\"}",
         "invalid type: null, expected struct ApiLatest"},
        {404, R"({"message":"a","message":"b"})", "duplicate field `message`"},
        {200, "", "invalid type: null, expected struct ApiLatest"},
        {401, R"({"message":"Client not allowed"})", "Client not allowed"},
        {429, R"({"message":"Slow down"})", "Slow down"},
        {404, R"({"detail":"x"})", "missing field `message`"},
        {500, "<html><body>Internal error</body></html>",
         "invalid type: null, expected struct ApiError"},
    };
    for (const auto& c : cases) {
        service_->answer("desktop/latest", c.status, c.body);
        auto latest = remote::get_latest();
        // Success and failure are brought to one string, so a case that succeeds when it should
        // fail shows its JSON against the expected error text.
        const std::string reply = latest ? to_json_text(*latest).value() : latest.error().display();
        EXPECT_EQ(reply, c.reply) << c.status << " " << c.body;
    }
}

TEST_F(ServiceCallsTest, FailuresOfTheRequestItself) {
    {
        // A redirect is not followed: its own body is the error.
        ScopedEnv faulty("QUORVEL_SERVICE_URL", service_->url("_fault/redirect/"));
        auto latest = remote::get_latest();
        ASSERT_FALSE(latest.has_value());
        EXPECT_EQ(latest.error(), AppError::message("Moved to /desktop/latest"));
        // Following the redirect would have left a second request in the record.
        EXPECT_EQ(service_->requests().size(), 1u);
    }
    {
        ScopedEnv unreachable(
            "QUORVEL_SERVICE_URL",
            "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/");
        auto latest = remote::get_latest();
        ASSERT_FALSE(latest.has_value());
        EXPECT_EQ(latest.error().display(), "Failed to send request");
        auto catalogue = remote::fetch_catalogue();
        ASSERT_FALSE(catalogue.has_value());
        EXPECT_EQ(catalogue.error().display(), "Failed to send request");
    }
    service_->answer("desktop/extensions", 200, R"({"extension_id":"demo"})");
    auto catalogue = remote::fetch_catalogue();
    ASSERT_FALSE(catalogue.has_value());
    EXPECT_EQ(catalogue.error().display(), "invalid type: map, expected a sequence");
}

// Sets only the two fields that the authorize tests expect to see in the request body.
ExtensionObject stored_extension(std::string id, std::string version) {
    ExtensionObject e;
    e.extension_id = std::move(id);
    e.version = std::move(version);
    return e;
}

TEST_F(ServiceCallsTest, AuthorizeCall) {
    std::vector<std::string> looked_up;
    auto lookup = [&](const std::string& id) -> AppResult<ExtensionObject> {
        looked_up.push_back(id);
        return stored_extension(id, "1.2.0");
    };
    auto authorize = remote::start_authorize("demo", "", lookup);
    ASSERT_TRUE(authorize.has_value()) << authorize.error().display();
    EXPECT_EQ(authorize->authorize_url,
              "http://127.0.0.1:" + std::to_string(service_->port()) +
                  "/authorize?extension_id=demo&version=1.2.0&theme_color=");
    // The lookup runs once, with the id given by the caller; the version sent below is the one it
    // returned.
    EXPECT_EQ(looked_up, std::vector<std::string>{"demo"});

    const auto r = only_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/desktop/authorize");
    EXPECT_EQ(r.body,
              R"({"client":"0.2.4","extension_id":"demo","version":"1.2.0","theme_color":""})");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    // The body is JSON, yet the request is expected to carry no Content-Type.
    EXPECT_FALSE(r.header("Content-Type").has_value());
    EXPECT_EQ(r.header("User-Agent"), "Quorvel Desktop v0.2.4");
}

TEST_F(ServiceCallsTest, AuthorizeCallFailures) {
    auto missing = remote::start_authorize("nope", "blue", [](const std::string& id) {
        return AppResult<ExtensionObject>(
            fail(AppError::message("Extension " + id + " not found")));
    });
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "Extension nope not found");
    // A failed lookup ends the call before anything is sent, and its text is passed on unchanged.
    EXPECT_TRUE(service_->requests().empty());

    auto unknown = remote::start_authorize("ghost", "blue", [](const std::string& id) {
        return AppResult<ExtensionObject>(stored_extension(id, "9"));
    });
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().display(), "Unknown extension ghost");
    // This has to be read before the next call, which would add a second request to the record.
    EXPECT_EQ(only_request().body,
              R"({"client":"0.2.4","extension_id":"ghost","version":"9","theme_color":"blue"})");

    service_->answer("desktop/authorize", 200, R"({"url":"x"})");
    auto bad = remote::start_authorize("demo", "", [](const std::string& id) {
        return AppResult<ExtensionObject>(stored_extension(id, "1.2.0"));
    });
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "missing field `authorize_url`");
}

TEST_F(ServiceCallsTest, DownloadCallStreamsTheArchive) {
    std::optional<StreamHead> head;
    std::string archive;
    auto outcome = http::download(
        remote::download_request("demo", "1.2.0"), 30,
        [&](const StreamHead& h) {
            head = h;
            return true;
        },
        [&](std::string_view chunk) {
            archive.append(chunk);
            return true;
        });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->complete);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status_code, 200);
    // The declared length matches the bytes gathered from the chunks, so none were lost or added
    // on the way.
    EXPECT_EQ(head->content_length, archive.size());
    // These four bytes open a ZIP archive that has at least one entry.
    EXPECT_EQ(archive.substr(0, 4), "PK\x03\x04");

    const auto r = only_request();
    expect_plain_get(r);
    EXPECT_EQ(r.target, "/desktop/download?extension_id=demo&version=1.2.0");
    EXPECT_FALSE(r.header("Accept-Encoding").has_value());

    // A version the service does not have is its error page, for the caller to refuse.
    auto other = http::download(remote::download_request("demo", "0.9.0"), 30, {}, {});
    // An error status still counts as a finished transfer, so has_value() alone does not mean that
    // the archive arrived.
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->head.status_code, 404);
}

TEST(ServiceUrl, DefaultOrEnvironmentAlwaysEndingInSlash) {
    {
        ScopedEnv unset("QUORVEL_SERVICE_URL", std::nullopt);
        EXPECT_EQ(remote::service_base_url(), remote::kDefaultServiceUrl);
        EXPECT_TRUE(remote::service_base_url().ends_with("/"));
        EXPECT_TRUE(remote::service_base_url().starts_with("https://"));
    }
    {
        // An empty variable counts as an unset one.
        ScopedEnv empty("QUORVEL_SERVICE_URL", "");
        EXPECT_EQ(remote::service_base_url(), remote::kDefaultServiceUrl);
    }
    {
        // The base has no final slash, so one is added before the path; in the next block it has
        // one, which is not doubled.
        ScopedEnv set("QUORVEL_SERVICE_URL", "http://127.0.0.1:9/api");
        EXPECT_EQ(remote::service_url("desktop/latest"), "http://127.0.0.1:9/api/desktop/latest");
    }
    {
        ScopedEnv set("QUORVEL_SERVICE_URL", "http://127.0.0.1:9/");
        EXPECT_EQ(remote::service_url("desktop/latest"), "http://127.0.0.1:9/desktop/latest");
    }
}

}  // namespace
}  // namespace quorvel
