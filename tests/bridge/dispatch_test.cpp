// Matching command names, decoding keyed arguments, and the reply forms.
#include <gtest/gtest.h>

#include "support/dispatch_fixture.h"

namespace quorvel {
namespace {

using testing::DispatchFixture;

TEST(Dispatch, NamesMatchExactly) {
    DispatchFixture f;
    f.start();
    // These four commands take no required key, so a bare call gets past argument decoding and
    // only the name decides the outcome.
    for (const char* name : {"get_tasks", "get_connections", "get_metrics", "get_setup"}) {
        auto r = f.call(name);
        ASSERT_TRUE(r) << name;
        EXPECT_TRUE(r->ok) << name;
    }
    // Case, surrounding or inner spaces, a trailing newline, a missing underscore, a bare prefix
    // and the empty string must all miss, so the lookup may neither trim nor fold its input.
    for (const char* name : {"Get_tasks", "GET_TASKS", "get_tasks ", " get_tasks", "get_task s",
                             "get_tasks\n", "gettasks", "get_", ""}) {
        // An unmatched name yields an empty result, not a reply with ok false; the wording for
        // that case comes separately from command_not_found_text.
        EXPECT_FALSE(f.call(name)) << "[" << name << "]";
    }
    EXPECT_EQ(command_not_found_text("Get_tasks"), "command Get_tasks not found");
}

TEST(Dispatch, ARejectedCallRunsNoBody) {
    DispatchFixture f;  // not started: no folders, no database
    // The key `task` is undeclared and therefore ignored, which leaves `task_id` missing.
    auto r = f.call("get_task", Json{{"task", "x"}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->value,
              "invalid args `task_id` for command `get_task`: command get_task missing required "
              "key task_id");
    EXPECT_FALSE(f.call("Get_task", Json{{"task_id", "x"}}));
    // With a matching name and good arguments, get_task goes on to open this path, so its absence
    // shows that both calls stopped before any body ran.
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "system.sqlite"));
}

TEST(Dispatch, KeyedArgumentsAndTheirRejections) {
    DispatchFixture f;
    f.start();
    struct Case {
        std::string command;
        Json args;
        std::string reason;  // after "invalid args `key` for command `name`: "
        std::string key;
    };
    const std::vector<Case> cases = {
        {"get_task", Json::object(), "command get_task missing required key task_id", "task_id"},
        {"get_task", Json{{"task_id", nullptr}}, "invalid type: null, expected a string",
         "task_id"},
        {"get_task", Json{{"task_id", 5}}, "invalid type: integer `5`, expected a string",
         "task_id"},
        {"get_task", Json{{"task_id", true}}, "invalid type: boolean `true`, expected a string",
         "task_id"},
        {"get_task", Json{{"task_id", Json::array()}}, "invalid type: sequence, expected a string",
         "task_id"},
        {"get_task_runs", Json{{"task_id", "t"}},
         "command get_task_runs missing required key limit", "limit"},
        {"get_task_runs", Json{{"task_id", "t"}, {"limit", -1}},
         "invalid value: integer `-1`, expected u64", "limit"},
        {"get_task_runs", Json{{"task_id", "t"}, {"limit", 2.5}},
         "invalid type: floating point `2.5`, expected u64", "limit"},
        {"get_task_runs", Json{{"task_id", "t"}, {"limit", "3"}},
         "invalid type: string \"3\", expected u64", "limit"},
        {"get_task_runs", Json{{"task_id", "t"}, {"limit", nullptr}},
         "invalid type: null, expected u64", "limit"},
        {"get_task_runs", Json{{"task_id", "t"}, {"limit", "a\tb\"\x01"}},
         R"(invalid type: string "a\tb\"\u{1}", expected u64)", "limit"},
        {"get_events", Json{{"before_at", "1"}, {"offset", 0}, {"limit", 1}},
         "invalid type: string \"1\", expected u64", "before_at"},
        {"get_credentials", Json{{"connection_id", Json::object()}},
         "invalid type: map, expected a string", "connection_id"},
        {"set_secret_key", Json{{"secret_key", 1.0}},
         "invalid type: floating point `1.0`, expected a string", "secret_key"},
    };
    for (const auto& c : cases) {
        auto r = f.call(c.command, c.args);
        // The reply is dereferenced below, so an unmatched command name has to end the test here.
        ASSERT_TRUE(r) << c.command;
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->value.get<std::string>(),
                  "invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason);
    }
    // Numbers as written in JSON text: 1e3 and 2^64 are not unsigned integers.
    for (const auto& [text, reason] : std::vector<std::pair<std::string, std::string>>{
             {"1e3", "invalid type: floating point `1000.0`, expected u64"},
             {"18446744073709551616",
              "invalid type: floating point `18446744073709552000.0`, expected u64"}}) {
        // The arguments go through the parser because the spelling matters: 1e3 equals 1000 but
        // becomes a floating point number, and 2^64 is one past the largest u64, so it becomes one
        // too and prints rounded.
        auto args = util::parse_json(R"({"task_id":"t","limit":)" + text + "}");
        auto r = f.call("get_task_runs", *args);
        EXPECT_EQ(r->value.get<std::string>(),
                  "invalid args `limit` for command `get_task_runs`: " + reason);
    }
    // 2^64 - 1 is the largest limit that decodes, and the body must also cope with it, although it
    // does not fit a signed 64-bit integer.
    auto max = util::parse_json(R"({"task_id":"t","limit":18446744073709551615})");
    EXPECT_TRUE(f.call("get_task_runs", *max)->ok);
    EXPECT_EQ(f.ok("get_task_runs", Json{{"task_id", "t"}, {"limit", 3}}), Json::array());
}

TEST(Dispatch, KeyOrderAndUndeclaredKeysDoNotMatter) {
    DispatchFixture f;
    f.start();
    auto args = util::parse_json(R"({"limit":5,"offset":0,"extra":[1,2],"before_at":99})");
    auto page = f.ok("get_events", *args);
    // Comparing the dumped text also pins the order of the reply's keys.
    EXPECT_EQ(util::dump_compact(page), R"({"items":[],"total":0})");
}

TEST(Dispatch, ReplyForms) {
    DispatchFixture f;
    f.start();
    // A lookup that finds nothing is a rejection carrying plain text, in the same form as an
    // argument error.
    EXPECT_EQ(f.call("get_task", Json{{"task_id", "nope"}})->value, "Task nope not found");
    EXPECT_FALSE(f.call("get_task", Json{{"task_id", "nope"}})->ok);
    auto task = f.call("add_record", Json{{"record",
                                           {{"record_type", "task"},
                                            {"title", "T"},
                                            {"sql_query", "select 1"},
                                            {"connections", Json::array()},
                                            {"target_table", "t"}}}});
    ASSERT_TRUE(task->ok);
    ASSERT_TRUE(task->value.is_string());
    EXPECT_EQ(task->value.get<std::string>().size(), 10u);
    // The id returned by add_record is passed back unchanged, so this step depends on the
    // insertion above.
    auto removed = f.call("remove_record",
                          Json{{"record", {{"record_type", "task"}, {"task_id", task->value}}}});
    EXPECT_TRUE(removed->ok);
    // A command with nothing to return replies with null and ok true.
    EXPECT_TRUE(removed->value.is_null());
    EXPECT_EQ(f.ok("set_secret_key", Json{{"secret_key", "pw"}}), true);
    // A different key after the first is refused through the value false, while the call itself
    // still succeeds; swapping these two lines would change which key is kept.
    EXPECT_EQ(f.ok("set_secret_key", Json{{"secret_key", "other"}}), false);
}

// A body that throws answers its call and leaves the lock free.
TEST(Dispatch, AThrowingBodyIsARejection) {
    CommandTable extra;
    for (bool lock : {false, true}) {
        // An entry pairs the lock flag with a decoder; the decoder returns the body, which runs
        // later, so the exception is raised in the body and not during decoding.
        extra[lock ? "throw_locked" : "throw_free"] = {
            lock, [](const Args&) -> TextResult<Body> {
                return Body([](const CommandContext&, AppState*) -> Reply {
                    throw std::runtime_error("boom");
                });
            }};
    }
    DispatchFixture f(std::move(extra));
    f.start();
    for (const char* name : {"throw_free", "throw_locked"}) {
        auto r = f.call(name);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->value, "Internal error: boom");
    }
    // get_setup takes the state lock, so it could not answer if throw_locked had left it held.
    EXPECT_TRUE(f.call("get_setup")->ok);
}

TEST(Dispatch, ListsStayListsWithoutADatabase) {
    DispatchFixture f;
    // A directory occupying the database's path makes opening it fail, and the fixture is
    // deliberately not started.
    std::filesystem::create_directory(f.dir.path() / "system.sqlite");
    // The list commands turn that failure into an empty list with ok true, so a caller cannot tell
    // it from having no records.
    EXPECT_EQ(f.ok("get_connections"), Json::array());
    EXPECT_EQ(f.ok("get_tasks"), Json::array());
    EXPECT_EQ(f.ok("get_credentials", Json{{"connection_id", "c"}}), Json::array());
    EXPECT_EQ(f.ok("get_task_runs", Json{{"task_id", "t"}, {"limit", 3}}), Json::array());
    // A single-record lookup and the metrics have no empty form to fall back on, so they pass on
    // the database's own message.
    EXPECT_EQ(f.call("get_task", Json{{"task_id", "t"}})->value, "unable to open database file");
    EXPECT_EQ(f.call("get_metrics")->value, "unable to open database file");
}

}  // namespace
}  // namespace quorvel
