// Workspaces with the pull test extension loaded, and a shared stand-in of
// the service whose demo API accepts kToken, for the extension's tests.
#pragma once

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dashboard/sqlite_dashboard.h"
#include "storage/sqlite.h"
#include "support/service_stand_in.h"

namespace quorvel::testing {

inline const char* kPullLibrary = QUORVEL_BINARY_DIR "/extensions/pull.dylib";
inline const std::string kToken = "pull-test-token-5f2a9c";

using Rows = std::vector<std::vector<std::string>>;

inline std::string cell_text(const QueryValue& v) {
    switch (v.kind) {
        case QueryValue::Kind::Null:
            return "NULL";
        case QueryValue::Kind::Int:
            return std::to_string(v.int_value);
        case QueryValue::Kind::Real: {
            char text[64];
            auto end = std::to_chars(text, text + sizeof text, v.real_value).ptr;
            return std::string(text, end);
        }
        case QueryValue::Kind::Text:
            return std::string(v.text);
    }
    return {};
}

// A private in-memory workspace with pull.dylib loaded.
class PullWorkspace {
  public:
    PullWorkspace() : ws_(*SqliteDashboard::for_conn_string("")) {
        auto loaded = ws_.enable_extension(kPullLibrary);
        if (!loaded) ADD_FAILURE() << "loading pull.dylib: " << loaded.error().display();
    }

    // The answer of pull_setup, or its error text.
    std::string setup(const std::string& json) {
        auto r = ws_.query("select pull_setup(" + sql::quote_literal(json) + ")");
        if (!r) return r.error().display();
        return r->rows.empty() ? "no rows" : cell_text(r->rows.at(0, 0));
    }
    std::string setup(const Json& object) { return setup(object.dump()); }

    Rows rows(const std::string& sql) {
        Rows out;
        auto r = ws_.query(sql);
        if (!r) {
            ADD_FAILURE() << sql << ": " << r.error().display();
            return out;
        }
        for (std::size_t i = 0; i < r->rows.size(); ++i) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < r->rows.width(); ++c)
                row.push_back(cell_text(r->rows.at(i, c)));
            out.push_back(std::move(row));
        }
        return out;
    }
    std::string one(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "no rows" : r[0][0];
    }

    // The query's error text, which must never carry the test token.
    std::string error(const std::string& sql) {
        auto r = ws_.query(sql);
        if (r) {
            ADD_FAILURE() << sql << " succeeded";
            return {};
        }
        const std::string text = r.error().display();
        EXPECT_EQ(text.find(kToken), std::string::npos) << text;
        return text;
    }

  private:
    SqliteDashboard ws_;
};

// A token, address and prefix as the application's setup call sends them.
inline Json setup_object(const ServiceStandIn& service, const std::string& token = kToken,
                         const std::string& prefix = "") {
    Json j{{"token", token}, {"base_url", service.url("demo/api/")}};
    if (!prefix.empty()) j["prefix"] = prefix;
    return j;
}

// Requests the stand-in saw for its demo API, in order.
inline std::vector<RecordedRequest> demo_requests(const ServiceStandIn& service) {
    std::vector<RecordedRequest> out;
    for (auto& r : service.requests()) {
        if (r.path.starts_with("demo/api/")) out.push_back(std::move(r));
    }
    return out;
}

// One stand-in for a whole suite (Python starts slowly), reset per test.
class PullTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bypass_proxy_for_loopback();
        service_ = new ServiceStandIn({.extra_args = {"--demo-token", kToken}});
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override { service_->reset(); }

    static ServiceStandIn& service() { return *service_; }

  private:
    static inline ServiceStandIn* service_ = nullptr;
};

}  // namespace quorvel::testing
