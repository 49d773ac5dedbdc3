// The application's main job end to end, through quorvel-call against the
// local stand-in of the maker's service: install the pulling extension,
// connect it with a token, run a task over it, and find the rows in the
// tasks database.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/call_process.h"
#include "support/service_stand_in.h"
#include "support/testing.h"

namespace quorvel {
namespace {

using Reply = std::pair<std::string, std::string>;

// Each test gets a fresh home folder, service and session. Members are destroyed in reverse order,
// so the session goes first, then the service, and the home folder last, when neither of them is
// there to use it.
class PullEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ServiceOptions options;
        options.extensions_dir = QUORVEL_SOURCE_DIR "/tools/service/catalogue";
        options.extra_args = {"--files-dir", QUORVEL_BINARY_DIR};
        // The service has to exist before the session, because the session's environment carries
        // the service's base URL. NO_PROXY keeps these local requests away from any proxy set on
        // the machine.
        service = std::make_unique<testing::ServiceStandIn>(options);
        session = std::make_unique<testing::CallSession>(
            home.path(),
            std::vector<std::pair<std::string, std::string>>{
                {"QUORVEL_SERVICE_URL", service->base_url()}, {"NO_PROXY", "127.0.0.1,localhost"}});
    }

    // Sends one command line and returns its parsed answer. Any reply other than "ok" throws with
    // the command and the reply, which ends the test at the command that failed instead of at a
    // later check.
    Json ok(const std::string& line) {
        Reply r = session->call(line);
        if (r.first != "ok") throw std::runtime_error(line + " -> " + r.first + " " + r.second);
        return *util::parse_json(r.second);
    }
    // Adds a connection of the pull extension and returns the id of the new record. Only the token
    // differs between calls; the prefix "shop_" is what the query in task() relies on.
    std::string connection(const std::string& token) {
        Json record = {{"record_type", "connection"},
                       {"extension_id", "pull"},
                       {"title", "Shop"},
                       {"prefix", "shop_"},
                       {"params", {{"token", token}, {"base_url", service->url("demo/api/")}}}};
        return ok("add_record " + util::dump_compact(Json{{"record", record}})).get<std::string>();
    }
    // Adds a task that copies one source table into the given target and returns its id. The
    // source name is the connection's prefix plus the extension's table: "shop_" and "demo_orders"
    // give shop_demo_orders.
    std::string task(const std::string& connection_id, const std::string& target) {
        Json record = {{"record_type", "task"},
                       {"title", "Orders " + target},
                       {"sql_query", "select * from shop_demo_orders"},
                       {"connections", {connection_id}},
                       {"target_table", target}};
        return ok("add_record " + util::dump_compact(Json{{"record", record}})).get<std::string>();
    }
    // Starts a run and polls it until it is stopped.
    Json run(const std::string& task_id) {
        // run_task answers as soon as the run has started, so the outcome has to be fetched by its
        // task_run_id.
        Json started = ok("run_task " + util::dump_compact(Json{{"task_id", task_id}}));
        EXPECT_EQ(started["status"], "started");
        const std::string poll =
            "get_task_run " + util::dump_compact(Json{{"task_run_id", started["task_run_id"]}});
        // 2000 polls with 10 ms between them allow at least 20 seconds. A run that is still going
        // after that throws, so a hung run cannot block the test forever.
        for (int i = 0; i < 2000; ++i) {
            Json row = ok(poll);
            // "stopped" covers success and failure alike; callers read the result, error and rows
            // of the returned row.
            if (row["status"] == "stopped") return row;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("the run did not stop");
    }
    std::string tasks_db() const {
        return (testing::app_folder(home.path()) / "data" / "tasks.sqlite").string();
    }

    testing::TempDir home;
    std::unique_ptr<testing::ServiceStandIn> service;
    std::unique_ptr<testing::CallSession> session;
};

TEST_F(PullEndToEnd, InstallConnectRunAndRunAgain) {
    EXPECT_EQ(ok(R"(set_secret_key {"secret_key":"pw"})"), true);
    Json catalogue = ok(R"(get_extensions {"refresh":true})");
    ASSERT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue[0]["extension_id"], "pull");
    EXPECT_EQ(catalogue[0]["is_installed"], false);
    // Downloading answers null, so the change is confirmed by asking for the catalogue again, this
    // time without a refresh.
    EXPECT_EQ(ok(R"(download_extension {"extension_id":"pull"})"), nullptr);
    EXPECT_EQ(ok(R"(get_extensions {"refresh":false})")[0]["is_installed"], true);

    const std::string good = connection("demo-token");
    const std::string orders = task(good, "orders");
    Json first = run(orders);
    EXPECT_EQ(first["result"], "success") << first;
    EXPECT_EQ(first["rows"], 250);

    // This connection reads the tasks database beside the application and stays open over the
    // second run. Each count below is a new statement, so it sees what has been committed by then.
    auto db = testing::open_plain(tasks_db());
    EXPECT_EQ(testing::query_rows(db.raw(), "select count(*) from orders")[0][0], "250");
    EXPECT_EQ(testing::query_rows(db.raw(),
                                  "select count(*) from sqlite_master where "
                                  "type='index' and name='orders_uk'")[0][0],
              "1");

    // The API answers the same records: the second run replaces them.
    Json second = run(orders);
    EXPECT_EQ(second["result"], "success");
    EXPECT_EQ(second["rows"], 250);
    // The count stays at 250; a run that only appended would leave 500.
    EXPECT_EQ(testing::query_rows(db.raw(), "select count(*) from orders")[0][0], "250");

    // A wrong token ends the run with the API's own message.
    Json refused = run(task(connection("not-the-token"), "refused"));
    EXPECT_EQ(refused["result"], "failure");
    EXPECT_EQ(refused["error"], "Invalid API token");
    EXPECT_EQ(refused["rows"], 0);

    // The session is ended, with exit code 0, before the application's own store is opened below.
    EXPECT_EQ(session->finish(), 0);
    // Each run journals its query, then the run itself.
    auto store = testing::open_plain((testing::app_folder(home.path()) / "system.sqlite").string());
    // The filter keeps only the events of runs, and rowid order is the order in which they were
    // written. Three runs with two events each give six entries, the failed one last.
    auto kinds = testing::query_rows(
        store.raw(), "select event_type from event where event_type like '%run%' order by rowid");
    std::vector<std::string> got;
    for (auto& k : kinds) got.push_back(k[0]);
    EXPECT_EQ(
        got, (std::vector<std::string>{"sql_run_success", "task_run_success", "sql_run_success",
                                       "task_run_success", "sql_run_failure", "task_run_failure"}));
}

TEST_F(PullEndToEnd, SampleModeNeedsNoRequest) {
    ok(R"(set_secret_key {"secret_key":"pw"})");
    ok(R"(get_extensions {"refresh":true})");
    ok(R"(download_extension {"extension_id":"pull"})");
    // The parameters hold neither a token nor a base URL, so the rows can come only from the
    // sample mode. The empty prefix leaves the table name as plain demo_orders.
    Json record = {{"record_type", "connection"},
                   {"extension_id", "pull"},
                   {"title", "Sample"},
                   {"prefix", ""},
                   {"params", {{"mode", "sample"}}}};
    const std::string id =
        ok("add_record " + util::dump_compact(Json{{"record", record}})).get<std::string>();
    // The catalogue and the download above do reach the service. Resetting it here makes the check
    // at the end cover only the editor's work.
    service->reset();
    const std::string editor =
        ok(R"(open_editor {"editor_type":"play","connections":[],"sql_query":""})");
    Json setup = ok("change_editor " +
                    util::dump_compact(Json{{"editor_id", editor}, {"connection_ids", {id}}}));
    EXPECT_EQ(setup["functions"].size(), 2u);
    Json rows = ok("editor_query " + util::dump_compact(Json{
                                         {"editor_id", editor},
                                         {"sql_query", "select count(*) as n from demo_orders"}}));
    // One row with one cell: the sample holds five orders.
    EXPECT_EQ(rows["rows"], Json::parse("[[5]]"));
    EXPECT_TRUE(service->requests().empty());
}

}  // namespace
}  // namespace quorvel
