// The pull extension as the stand-in's catalogue offers it: the entry read
// by the application's own catalogue reader, its default address, and the
// archive holding the built library.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "pull_fixture.h"
#include "remote/service_calls.h"

namespace quorvel::testing {
namespace {

const std::filesystem::path kCatalogue =
    std::filesystem::path(QUORVEL_SOURCE_DIR) / "tools" / "service" / "catalogue";

// Runs a shell command line; true when it exits with 0.
bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Single quotes keep spaces and other shell characters in a path literal. The path itself must not
// contain a single quote.
std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// Returns a pointer into the caller's vector, valid only while that vector lives unchanged, or
// null when no entry has the id. Of several entries with one id the first is taken.
const ApiExtension* find_entry(const std::vector<ApiExtension>& catalogue, const std::string& id) {
    for (const auto& e : catalogue) {
        if (e.extension_id == id) return &e;
    }
    return nullptr;
}

TEST(PullCatalogue, TheEntryDescribesTheExtensionWithTheStandInsAddress) {
    bypass_proxy_for_loopback();
    ServiceStandIn service(
        {.extensions_dir = kCatalogue, .extra_args = {"--files-dir", QUORVEL_BINARY_DIR}});
    ScopedEnv env("QUORVEL_SERVICE_URL", service.base_url());
    auto catalogue = remote::fetch_catalogue();
    ASSERT_TRUE(catalogue) << catalogue.error().display();
    const ApiExtension* pull = find_entry(*catalogue, "pull");
    ASSERT_NE(pull, nullptr);

    EXPECT_EQ(pull->setup_func, "pull_setup");
    EXPECT_EQ(pull->file_name, "pull");
    EXPECT_EQ(pull->features, (std::vector<std::string>{"sample_mode", "auth_vault"}));
    EXPECT_TRUE(pull->icon_base64.starts_with("data:image/svg+xml;base64,"));
    EXPECT_EQ(pull->about_url, service.url("demo/"));
    // Copied into a vector so that the order of the functions is compared along with their names
    // and completion texts.
    std::vector<std::pair<std::string, std::string>> functions;
    for (const auto& [name, f] : pull->functions) functions.emplace_back(name, f.complete);
    EXPECT_EQ(functions,
              (std::vector<std::pair<std::string, std::string>>{
                  {"demo_orders", "demo_orders()"}, {"demo_customers", "demo_customers()"}}));

    std::vector<std::string> params;
    for (const auto& [name, p] : pull->setup_config) {
        params.push_back(name + " " + p.data_type + (p.is_required ? " required" : ""));
    }
    EXPECT_EQ(params, (std::vector<std::string>{"token secret_string required", "base_url string",
                                                "prefix string"}));
    const auto* base_url = pull->setup_config.find("base_url");
    ASSERT_NE(base_url, nullptr);
    // An assertion and not an expectation, because the value is dereferenced for the setup below.
    ASSERT_EQ(base_url->default_value, service.url("demo/api/"));

    // The address the catalogue offers is the demo API of the same stand-in.
    PullWorkspace ws;
    ASSERT_EQ(ws.setup(Json{{"token", "demo-token"}, {"base_url", *base_url->default_value}}),
              "ok");
    EXPECT_EQ(ws.one("select count(*) from demo_customers"), "40");
}

TEST(PullCatalogue, TheArchiveHoldsTheBuiltLibrary) {
    bypass_proxy_for_loopback();
    TempDir dir;
    const auto archive = dir.path() / "pull-1.0.0.zip";
    const auto unpacked = dir.path() / "unpacked";
    {
        ServiceStandIn service(
            {.extensions_dir = kCatalogue, .extra_args = {"--files-dir", QUORVEL_BINARY_DIR}});
        // With -f curl exits with an error code on an HTTP error instead of saving the error page
        // as the archive. The address is quoted because the shell would otherwise take its "&" as
        // the end of the command.
        ASSERT_TRUE(run("curl -sf -o " + quoted(archive) + " '" +
                        service.url("desktop/download?extension_id=pull&version=1.0.0") + "'"));
    }
    ASSERT_TRUE(run("unzip -q -d " + quoted(unpacked) + " " + quoted(archive)));
    EXPECT_EQ(read_file(unpacked / "pull.dylib"), read_file(kPullLibrary));

    // Without the folder of built files the entry is listed but has no archive.
    ServiceStandIn bare({.extensions_dir = kCatalogue});
    ScopedEnv env("QUORVEL_SERVICE_URL", bare.base_url());
    auto catalogue = remote::fetch_catalogue();
    ASSERT_TRUE(catalogue) << catalogue.error().display();
    EXPECT_NE(find_entry(*catalogue, "pull"), nullptr);
    EXPECT_FALSE(
        run("curl -sf -o /dev/null '" + bare.url("desktop/download?extension_id=pull") + "'"));
}

}  // namespace
}  // namespace quorvel::testing
