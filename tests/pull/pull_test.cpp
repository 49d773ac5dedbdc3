// The pull extension against the stand-in's demo API: paging, sample mode,
// refusals, prefixes, setup errors, and the token kept out of every error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pull_fixture.h"

namespace quorvel::testing {
namespace {

TEST_F(PullTest, PagesAreFollowedUntilTheLastAndEveryRecordComesOnce) {
    PullWorkspace ws;
    ASSERT_EQ(ws.setup(setup_object(service())), "ok");

    EXPECT_EQ(ws.rows("select count(*), count(distinct order_id), min(order_id), max(order_id) "
                      "from demo_orders"),
              (Rows{{"250", "250", "ord-0000001", "ord-0000250"}}));
    EXPECT_EQ(ws.rows("select count(*), count(distinct customer_key) from demo_customers()"),
              (Rows{{"40", "40"}}));

    const auto requests = demo_requests(service());
    std::vector<std::string> targets;
    for (const auto& r : requests) {
        targets.push_back(r.target);
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken);
    }
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/demo/api/orders?page=1", "/demo/api/orders?page=2",
                                        "/demo/api/orders?page=3", "/demo/api/customers?page=1"}));
}

// The helper turns each cell into text, so 418.19 would look the same whether stored as a number
// or a string. The typeof columns are what tell the two apart.
TEST_F(PullTest, ColumnsAreTypedAndCarryTheApiValues) {
    PullWorkspace ws;
    ASSERT_EQ(ws.setup(setup_object(service())), "ok");
    // Order 201 is the first one of the last page.
    EXPECT_EQ(ws.rows("select order_id, customer_key, status, amount, currency, item_count, "
                      "created_at, typeof(order_id), typeof(amount), typeof(item_count) "
                      "from demo_orders where order_id = 'ord-0000201'"),
              (Rows{{"ord-0000201", "cus-00008", "shipped", "418.19", "EUR", "2",
                     "2024-01-02T09:30:00Z", "text", "real", "integer"}}));
    EXPECT_EQ(
        ws.rows("select * from demo_customers where customer_key = 'cus-00003'"),
        (Rows{{"cus-00003", "Customer 3", "customer3@example.com", "FR", "2023-12-29T00:00:00Z"}}));
}

TEST_F(PullTest, RepeatedAndNestedScansGiveTheSameRecords) {
    PullWorkspace ws;
    ASSERT_EQ(ws.setup(setup_object(service())), "ok");
    const auto first = ws.rows("select * from demo_orders order by order_id");
    // Guards the comparison that follows: two empty results would be equal too. The ordering in
    // both queries keeps the comparison independent of the order of the scan.
    ASSERT_EQ(first.size(), 250u);
    EXPECT_EQ(ws.rows("select * from demo_orders order by order_id"), first);
    // A join scans one side once per row of the other: each scan starts over.
    EXPECT_EQ(ws.one("select count(*) from demo_orders o join demo_customers c "
                     "on c.customer_key = o.customer_key"),
              "250");
}

TEST_F(PullTest, SampleModeAnswersBuiltInRowsWithoutAnyRequest) {
    PullWorkspace ws;
    // The application sends only the mode (and a prefix) in sample mode.
    ASSERT_EQ(ws.setup(Json{{"mode", "sample"}}), "ok");
    ASSERT_EQ(ws.setup(Json{{"mode", "sample"}, {"prefix", "shop_"}}), "ok");
    EXPECT_EQ(ws.rows("select count(*), min(order_id) from demo_orders"),
              (Rows{{"5", "sample-ord-1"}}));
    // The prefix goes in front of the whole table name, so "shop_" gives shop_demo_customers. The
    // tables without a prefix keep their own setup and are queried again below.
    EXPECT_EQ(ws.one("select count(*) from shop_demo_customers"), "3");
    // All five sample orders come through the join, so each one's customer_key has its match among
    // the three sample customers.
    EXPECT_EQ(ws.one("select count(*) from demo_orders o join demo_customers c "
                     "using (customer_key)"),
              "5");
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(PullTest, AWrongOrMissingTokenGivesTheApiMessage) {
    PullWorkspace ws;
    ASSERT_EQ(ws.setup(setup_object(service(), "not-the-token")), "ok");
    EXPECT_EQ(ws.error("select * from demo_orders"), "Invalid API token");
    // A refused token ends the scan after one request; it is not tried again.
    EXPECT_EQ(demo_requests(service()).size(), 1u);

    // A token from the authorization page is used like any other.
    Json vault = setup_object(service());
    // This setup has no prefix either, so it replaces the settings with the refused token. The
    // extension takes the mode "vault" and sends the given token as usual.
    vault["mode"] = "vault";
    ASSERT_EQ(ws.setup(vault), "ok");
    EXPECT_EQ(ws.one("select count(*) from demo_customers"), "40");
}

// Answers of the API that are no page of records, and refusals.
TEST_F(PullTest, AnswersThatAreNoPageOfRecordsAreErrors) {
    struct Case {
        int status;
        std::string body;
        std::string expected;  // empty: no error, no rows
    };
    // A missing next_page ends the paging just as null does, while a string such as "2" makes the
    // whole page invalid. An error answer's own message is passed on when there is one, otherwise
    // the status is named. The 401 case has a message that contains the token, so the status text
    // is expected in its place.
    const std::vector<Case> cases = {
        {200, R"({"data":[],"next_page":null})", ""},
        {200, R"({"data":[]})", ""},
        {200, "plain words",
         "Demo API answered page 1 with something that is not a page of records"},
        {200, R"([{"order_id":"x"}])",
         "Demo API answered page 1 with something that is not a page of records"},
        {200, R"({"data":{"order_id":"x"}})",
         "Demo API answered page 1 with something that is not a page of records"},
        {200, R"({"data":[],"next_page":"2"})",
         "Demo API answered page 1 with something that is not a page of records"},
        {200, R"({"data":[{"order_id":"a"},"b"]})",
         "Demo API sent a record on page 1 that is not an object"},
        // A next page that does not move on would be asked for again and again.
        {200, R"({"data":[{"order_id":"a"}],"next_page":1})",
         "Demo API gave next page 1 after page 1"},
        {403, R"({"message":"Account suspended"})", "Account suspended"},
        {500, "<html><body>Internal error</body></html>", "Demo API answered HTTP 500"},
        {401, R"({"message":"Token )" + kToken + R"( is not valid"})",
         "Demo API answered HTTP 401"},
        {302, "", "Demo API answered HTTP 302"},
    };
    PullWorkspace ws;
    ASSERT_EQ(ws.setup(setup_object(service())), "ok");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Clears the requests of the case before, so that the count at the end of the loop is for
        // this case only. The workspace keeps its setup throughout.
        service().reset();
        // The Location header goes out with every case but matters for the 302: following it would
        // reach the customers page and record a second request.
        service().answer("demo/api/orders", c.status, c.body,
                         {{"Location", "/demo/api/customers?page=1"}});
        if (c.expected.empty()) {
            EXPECT_EQ(ws.one("select count(*) from demo_orders"), "0");
        } else {
            EXPECT_EQ(ws.error("select * from demo_orders"), c.expected);
        }
        // One request each: a redirect is not followed.
        EXPECT_EQ(demo_requests(service()).size(), 1u);
    }
}

TEST_F(PullTest, AnUnreachableApiIsAnError) {
    PullWorkspace ws;
    // Nothing listens on this port, so the connection fails at once and no time-out has to pass.
    const auto port = unused_loopback_port();
    ASSERT_EQ(
        ws.setup(Json{{"token", kToken},
                      {"base_url", "http://127.0.0.1:" + std::to_string(port) + "/demo/api/"}}),
        "ok");
    const auto text = ws.error("select * from demo_orders");
    // Only the start of the message is fixed, because the rest carries the detail of the failure.
    // The port must appear in it, so that a reader can tell which address was tried.
    EXPECT_TRUE(text.starts_with("Demo API unreachable: ")) << text;
    EXPECT_NE(text.find(std::to_string(port)), std::string::npos) << text;
}

TEST_F(PullTest, CertificatesAreVerified) {
    TempDir dir;
    ServiceStandIn tls(
        {.tls = make_test_certificates(dir.path()), .extra_args = {"--demo-token", kToken}});
    PullWorkspace ws;
    ASSERT_EQ(ws.setup(setup_object(tls)), "ok");
    const auto text = ws.error("select * from demo_orders");
    EXPECT_TRUE(text.starts_with("Demo API unreachable: ")) << text;
    // Tells a rejected certificate apart from other connection failures, which share the same
    // opening words.
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
}

TEST_F(PullTest, EachPrefixKeepsItsOwnSettings) {
    PullWorkspace ws;
    // A prefixed table does not exist before its setup, so this is SQLite's own error. The plain
    // demo_orders is there from the start and gives a message of the extension instead.
    EXPECT_EQ(ws.error("select * from shop_demo_orders"), "no such table: shop_demo_orders");
    ASSERT_EQ(ws.setup(setup_object(service(), kToken, "shop_")), "ok");
    ASSERT_EQ(ws.setup(Json{{"mode", "sample"}, {"prefix", "demo_"}}), "ok");
    ASSERT_EQ(ws.setup(setup_object(service(), "wrong-token")), "ok");

    EXPECT_EQ(ws.one("select count(*) from shop_demo_orders"), "250");
    EXPECT_EQ(ws.one("select count(*) from demo_demo_orders"), "5");
    EXPECT_EQ(ws.error("select * from demo_orders"), "Invalid API token");
    std::vector<std::string> tokens;
    for (const auto& r : demo_requests(service())) tokens.push_back(*r.header("Authorization"));
    // The 250 orders under shop_ take three pages, which makes three requests with the good token.
    // The sample tables send none, and the wrong token is refused on its first request, so four
    // headers are recorded in that order.
    EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer " + kToken, "Bearer " + kToken,
                                                "Bearer " + kToken, "Bearer wrong-token"}));

    // A prefix is a table name's start: set up again in other letters it
    // is the same prefix, with new settings.
    ASSERT_EQ(ws.setup(Json{{"mode", "sample"}, {"prefix", "SHOP_"}}), "ok");
    EXPECT_EQ(ws.one("select count(*) from shop_demo_orders"), "5");
    // An unprefixed setup leaves the prefixes alone and the other way round.
    ASSERT_EQ(ws.setup(setup_object(service())), "ok");
    EXPECT_EQ(ws.one("select count(*) from demo_customers"), "40");
    EXPECT_EQ(ws.one("select count(*) from demo_demo_customers"), "3");
}

// Both workspaces load the same library into one process, so settings kept in a global of the
// library would let the second setup change what the first one reads.
TEST_F(PullTest, TwoWorkspacesDoNotShareSettings) {
    PullWorkspace a;
    PullWorkspace b;
    ASSERT_EQ(a.setup(setup_object(service())), "ok");
    ASSERT_EQ(b.setup(Json{{"mode", "sample"}}), "ok");
    EXPECT_EQ(a.one("select count(*) from demo_orders"), "250");
    EXPECT_EQ(b.one("select count(*) from demo_orders"), "5");
}

TEST_F(PullTest, TablesNeedASetupFirst) {
    PullWorkspace ws;
    EXPECT_EQ(ws.error("select * from demo_orders"),
              "demo_orders is not set up: call pull_setup first");
    // A refused setup sets nothing up.
    EXPECT_EQ(ws.setup(Json{{"base_url", service().url("demo/api/")}}), "pull_setup needs a token");
    EXPECT_EQ(ws.error("select * from demo_customers"),
              "demo_customers is not set up: call pull_setup first");
}

TEST_F(PullTest, SetupRefusesWhatItCannotUse) {
    const std::string url = service().url("demo/api/");
    struct Case {
        std::string argument;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"[1]", "pull_setup expects a JSON object"},
        {"not json", "pull_setup expects a JSON object"},
        {R"("text")", "pull_setup expects a JSON object"},
        {"{}", "pull_setup needs a token"},
        {R"({"token":"","base_url":")" + url + R"("})", "pull_setup needs a token"},
        {R"({"token":12,"base_url":")" + url + R"("})", "pull_setup: token must be a string"},
        {R"({"token":")" + kToken + R"(\nX-Other: 1","base_url":")" + url + R"("})",
         "pull_setup: the token must be one line of printable text"},
        {R"({"token":")" + kToken + R"(\u0000","base_url":")" + url + R"("})",
         "pull_setup: token must not hold a NUL character"},
        {R"({"token":")" + kToken + R"(","base_url":"file:///etc/"})",
         "pull_setup: base_url must start with http:// or https://"},
        {R"({"token":")" + kToken + R"(","base_url":"http://a b/"})",
         "pull_setup: base_url must not hold spaces or control characters"},
        {R"({"token":")" + kToken + R"(","mode":"other"})", "pull_setup: unknown mode \"other\""},
        {R"({"mode":["sample"]})", "pull_setup: mode must be a string"},
    };
    PullWorkspace ws;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto text = ws.setup(c.argument);
        EXPECT_EQ(text, c.expected);
        // ws.setup hands back error texts unchecked, unlike ws.error, so the search for the token
        // is made here.
        EXPECT_EQ(text.find(kToken), std::string::npos);
    }
    // Passes an SQL integer, which ws.setup cannot do because it quotes its argument as text.
    EXPECT_EQ(ws.error("select pull_setup(5)"), "pull_setup expects a JSON object");
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(PullTest, WithoutAnAddressTheServiceAddressIsUsed) {
    PullWorkspace ws;
    {
        // std::nullopt removes the variable for this block, so a value from the surrounding
        // environment cannot supply the address that should be missing.
        ScopedEnv none("QUORVEL_SERVICE_URL", std::nullopt);
        EXPECT_EQ(ws.setup(Json{{"token", kToken}}), "pull_setup needs a base_url");
    }
    // No trailing "/" on either address: one is added.
    std::string base = service().base_url();
    base.pop_back();
    ScopedEnv env("QUORVEL_SERVICE_URL", base);
    ASSERT_EQ(ws.setup(Json{{"token", kToken}}), "ok");
    EXPECT_EQ(ws.one("select count(*) from demo_customers"), "40");
    ASSERT_EQ(ws.setup(Json{{"token", kToken}, {"base_url", service().url("demo/api")}}), "ok");
    EXPECT_EQ(ws.one("select count(*) from demo_customers"), "40");
    // One request for each of the two counts; the setup that was refused for want of an address
    // sent none.
    EXPECT_EQ(demo_requests(service()).size(), 2u);
}

// The record count and page size of the stand-in decide the requests.
TEST(PullPaging, PageSizesAndCounts) {
    // A plain TEST does not run the fixture's suite setup, so the proxy has to be bypassed here.
    bypass_proxy_for_loopback();
    struct Case {
        std::string orders;
        std::string page_size;
        std::size_t requests;
    };
    // The requests are the orders divided by the page size, rounded up. 300 by 150 gives exactly
    // 2, so a full last page must not lead to an empty third one; 1001 by 100 gives 11, the last
    // page holding a single order.
    for (const auto& c :
         std::vector<Case>{{"300", "150", 2}, {"1", "100", 1}, {"1001", "100", 11}}) {
        SCOPED_TRACE(c.orders + " orders, pages of " + c.page_size);
        ServiceStandIn service({.extra_args = {"--demo-token", kToken, "--demo-orders", c.orders,
                                               "--demo-page-size", c.page_size}});
        PullWorkspace ws;
        ASSERT_EQ(ws.setup(setup_object(service)), "ok");
        EXPECT_EQ(ws.rows("select count(*), count(distinct order_id) from demo_orders"),
                  (Rows{{c.orders, c.orders}}));
        EXPECT_EQ(demo_requests(service).size(), c.requests);
    }
}

}  // namespace
}  // namespace quorvel::testing
