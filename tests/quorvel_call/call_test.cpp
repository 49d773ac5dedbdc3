// quorvel-call driven as a separate process with a script, as scripts and
// later tests use it.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "support/call_process.h"
#include "support/testing.h"
#include "util/json.h"

namespace quorvel {
namespace {

// Plays command scripts to quorvel-call in processes of their own and checks the text that comes
// back. A reply line is the script line's number, a status (ok, err or bad) and a text, which is
// JSON for ok and err here. Short scripts go through run_call and are compared line by line; tests
// that need a process to stay alive between commands hold a CallSession. State passes from one
// process to the next through the data folder, so a test starts several on one TempDir to see what
// was kept or tidied.
std::vector<std::string> run_call(const testing::TempDir& data, const std::string& script) {
    return testing::run_call(data.path(), script);
}

TEST(QuorvelCall, DoneWhenExample) {
    testing::TempDir data;
    auto out = run_call(data, "set_secret_key {\"secret_key\":\"pw\"}\nget_setup\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "1 ok true", R"(2 ok {"has_secret_hash":true,"has_secret_key":true})"}));
    EXPECT_TRUE(std::filesystem::exists(data.path() / "com.pellimore.quorvel" / "system.sqlite"));
}

TEST(QuorvelCall, ARecordSession) {
    testing::TempDir data;
    // The task is given as an array, by position: "Orders" comes back below as its title and the
    // last item as its target_table.
    auto out = run_call(data, R"(set_secret_key {"secret_key":"pw"}
add_record {"record":{"record_type":"connection","extension_id":"ext","title":" Shop ","prefix":"s_","params":{"token":"t"}}}
add_record {"record":["task","Orders","select 1 as id",[],"orders"]}
get_connections
get_tasks
# comments and blank lines are skipped

not json {
get_taskss
get_task_runs {"task_id":"x"}
& get_metrics
wait
)");
    ASSERT_GE(out.size(), 9u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[0], "1 ok true");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out[1], m, std::regex(R"re(2 ok "([0-9a-f]{10})")re"))) << out[1];
    // Copied out before the next match reuses m; the update in the second script needs this id.
    const std::string conn = m[1];
    ASSERT_TRUE(std::regex_match(out[2], m, std::regex(R"re(3 ok "([0-9a-f]{10})")re"))) << out[2];
    const std::string task = m[1];
    // The title was sent as " Shop " and comes back trimmed; params, with its token, is not
    // listed.
    EXPECT_EQ(out[3], R"(4 ok [{"connection_id":")" + conn +
                          R"(","extension_id":"ext","title":"Shop","prefix":"s_"}])");
    EXPECT_EQ(out[4], R"(5 ok [{"task_id":")" + task +
                          R"(","title":"Orders","target_table":"orders","last_run_at":null,)"
                          R"("last_run_result":null,"last_run_rows":null}])");
    EXPECT_EQ(out[5], "8 bad arguments are not JSON");
    EXPECT_EQ(out[6], R"(9 err "command get_taskss not found")");
    EXPECT_EQ(out[7], R"(10 err "invalid args `limit` for command `get_task_runs`: command )"
                      R"(get_task_runs missing required key limit")");
    EXPECT_EQ(out[8].rfind("11 ok {\"average_task_duration\":null", 0), 0u) << out[8];

    // A new process on the same folder, with numbering from 1 again. The ids come from the first
    // process, so the records must have been stored.
    auto second =
        run_call(data, R"(update_record {"record":{"record_type":"connection","connection_id":")" +
                           conn + R"(","title":"Shop 2","prefix":""}}
remove_record {"record":{"record_type":"task","task_id":")" +
                           task + R"("}}
get_connections
get_events {"before_at":99999999999999,"offset":0,"limit":10}
)");
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0], "1 ok null");
    EXPECT_EQ(second[1], "2 ok null");
    EXPECT_EQ(second[2], R"(3 ok [{"connection_id":")" + conn +
                             R"(","extension_id":"ext","title":"Shop 2","prefix":""}])");
    EXPECT_NE(second[3].find(R"("event_type":"task_remove")"), std::string::npos);
    EXPECT_NE(second[3].find(R"("event_type":"task_insert")"), std::string::npos);
    EXPECT_NE(second[3].find(R"("event_type":"connection_insert")"), std::string::npos);
    // Two inserts and one removal make three; the update of the connection adds no event.
    EXPECT_NE(second[3].find(R"("total":3})"), std::string::npos) << second[3];
}

// A reply far larger than a pipe holds comes out as one whole line, the same
// text the command answered, and the lines after it stay in step.
TEST(QuorvelCall, ALargeReplyIsOneWholeLine) {
    testing::TempDir data;
    testing::CallSession call(data.path());
    auto reply = call.play_query(
        "with recursive c(i) as (select 1 union all select i + 1 from c where i < 200000) "
        "select i, 'row \\\"' || i as t, i * 0.5 as x from c");
    ASSERT_EQ(reply.first, "ok") << reply.second.substr(0, 200);
    // 4 << 20 is 4,194,304 bytes, about 21 for each of the 200,000 rows.
    EXPECT_GT(reply.second.size(), std::size_t{4} << 20);
    const auto parsed = util::parse_json(reply.second);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["total_rows"], 200000);
    ASSERT_EQ((*parsed)["rows"].size(), 200000u);
    // Index 199999 holds i = 200000, so x is 100000.0. The text has a backslash and a quote, which
    // must both survive the escaping.
    EXPECT_EQ((*parsed)["rows"][199999], Json::parse(R"([200000,"row \\\"200000",100000.0])"));
    EXPECT_EQ(call.call("get_setup").first, "ok");
    EXPECT_EQ(call.finish(), 0);
}

// A run whose process is killed while it runs is finished at the next
// start, as a failure with its journal entry; a start while that process
// still lives leaves its run alone. So are an installation's leftovers.
TEST(QuorvelCall, WhatAnEndedProcessLeftIsTidiedAtTheNextStart) {
    namespace fs = std::filesystem;
    testing::TempDir data;
    const fs::path folder = testing::app_folder(data.path());
    // Held by pointer so that reset() can end this process midway while the test goes on.
    auto first = std::make_unique<testing::CallSession>(data.path());
    ASSERT_EQ(first->call(R"(set_secret_key {"secret_key":"pw"})").first, "ok");
    // A query that runs for much longer than the test.
    auto task = first->call(
        R"(add_record {"record":["task","Long","with recursive c(x) as (select 1 union all select x + 1 from c) select x from c limit 100000000000",[],"long"]})");
    ASSERT_EQ(task.first, "ok");
    // task.second is still JSON text with its quotes, so it goes in as it is; run_id is parsed and
    // needs quotes added.
    auto run = first->call("run_task {\"task_id\":" + task.second + "}");
    ASSERT_EQ(run.first, "ok") << run.second;
    const std::string run_id = Json::parse(run.second).at("task_run_id");
    const std::string get_run = "get_task_run {\"task_run_id\":\"" + run_id + "\"}";

    const fs::path leftover = folder / "sqlite" / ".probe.dylib.0123456789";
    const fs::path not_ours = folder / "sqlite" / ".probe.dylib.notours";
    const fs::path library = folder / "sqlite" / "probe.dylib";
    // Written after the first process has started, so its own start cannot have removed them.
    for (const auto& p : {leftover, not_ours, library}) testing::write_file(p, "bytes");

    {
        testing::CallSession meanwhile(data.path());
        auto seen = meanwhile.call(get_run);
        ASSERT_EQ(seen.first, "ok");
        EXPECT_EQ(Json::parse(seen.second)["status"], "started");
        EXPECT_EQ(meanwhile.finish(), 0);
    }
    EXPECT_TRUE(fs::exists(leftover));

    // Must come before the next session starts: while this process lives, a start leaves the run
    // as "started".
    first.reset();  // killed
    testing::CallSession next(data.path());
    auto ended = next.call(get_run);
    ASSERT_EQ(ended.first, "ok");
    const Json row = Json::parse(ended.second);
    EXPECT_EQ(row["status"], "stopped");
    EXPECT_EQ(row["result"], "failure");
    EXPECT_EQ(row["error"], "The application ended during the run");
    EXPECT_EQ(next.finish(), 0);
    auto db = testing::open_plain((folder / "system.sqlite").string());
    EXPECT_EQ(testing::query_rows(db.raw(),
                                  "select event_type, event_data ->> 'task_run_id', "
                                  "event_data ->> 'error_text' from event order by rowid desc "
                                  "limit 1"),
              (std::vector<std::vector<std::string>>{
                  {"task_run_failure", run_id, "The application ended during the run"}}));

    EXPECT_FALSE(fs::exists(leftover));
    // This name differs from the leftover's in its ending alone, and that is enough for the start
    // to keep it.
    EXPECT_TRUE(fs::exists(not_ours));
    EXPECT_TRUE(fs::exists(library));
}

}  // namespace
}  // namespace quorvel
