// The shell's own commands: get_settings' facts and folders, clear_data's
// groups in their fixed order, and close_window.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

#include "support/dispatch_fixture.h"

namespace quorvel {
namespace {

// Sends the commands through a started dispatcher, then checks the replies and what they left in
// the system database and the window shell. Each test begins with the password "pw" set; a failed
// assertion there skips the test body. The helpers open the database through the same shell for
// each call, so they read what the commands committed rather than any state kept in the fixture.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        f.start();
        ASSERT_EQ(f.ok("set_secret_key", Json{{"secret_key", "pw"}}), true);
    }
    // Rowid order is the order of writing, so back() is the newest entry even when several share a
    // time stamp.
    std::vector<std::string> journal() {
        auto s = CorvaneApp(f.shell).system_db_conn();
        std::vector<std::string> kinds;
        for (auto& r : testing::query_rows(s->raw(), "select event_type from event order by rowid"))
            kinds.push_back(r[0]);
        return kinds;
    }
    std::string count(const std::string& table) {
        auto s = CorvaneApp(f.shell).system_db_conn();
        return testing::query_rows(s->raw(), "select count(*) from " + table)[0][0];
    }
    void add_connection_and_task() {
        f.ok("add_record", Json{{"record",
                                 {{"record_type", "connection"},
                                  {"extension_id", "e"},
                                  {"title", "C"},
                                  {"prefix", ""},
                                  {"params", {{"token", "t"}}}}}});
        // A record may also be given as an array by position, with the record type as its first
        // element; the connection above uses the object form.
        f.ok("add_record", Json{{"record", Json::parse(R"(["task","T","select 1",[],"t"])")}});
    }
    std::string open_editor() {
        return f.ok(
            "open_editor",
            Json{{"editor_type", "play"}, {"connections", Json::array()}, {"sql_query", ""}});
    }
    testing::DispatchFixture f;
};

TEST_F(Settings, TheFactsAndBothFoldersOfOneDataFolder) {
    // Compared as dumped text below, so the order of the members counts as well as their values.
    const Json s = f.ok("get_settings");
    const std::string folder = f.dir.path().string();
    EXPECT_EQ(
        util::dump_compact(s),
        util::dump_compact(Json{{"app_name", "Quorvel"},
                                {"app_version", "0.2.4"},
                                {"app_copyright", "2026"},
                                {"app_feedback_url", "https://pellimore.com/feedback#desktop"},
                                {"app_provider_name", "Pellimore"},
                                {"app_provider_url", "https://pellimore.com"},
                                {"app_support_url", "https://pellimore.com/h/desktop"},
                                {"extensions_folder", folder + "/sqlite"},
                                {"sqlite_version", sqlite3_libversion()},
                                {"default_task_db", folder + "/data/tasks.sqlite"}}));
    // The comparison above follows whichever SQLite is linked in; this line pins the version, so
    // updating the library fails here alone.
    EXPECT_EQ(s["sqlite_version"], "3.50.4");

    // Without a data folder there is nothing to answer, and the command
    // fails with null, not a text.
    testing::DispatchFixture without({}, Env::default_env(), false);
    // Uses call, not ok, because the failed reply itself is what gets examined.
    auto reply = without.call("get_settings");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json_text(), "null");
}

TEST_F(Settings, ClearDataRunsTheGroupsInTheirOrderOnceEach) {
    add_connection_and_task();
    // "events" before "connections" in the list: connections still go first,
    // so the journal ends empty.
    EXPECT_EQ(f.ok("clear_data", Json{{"names", {"events", "connections"}}}), nullptr);
    EXPECT_EQ(count("connection"), "0");
    // The list names no group for credentials: clearing connections must leave none of them behind
    // either.
    EXPECT_EQ(count("credential"), "0");
    EXPECT_EQ(count("task"), "1");
    // Clearing connections writes a journal entry of its own. Had the list's order been followed,
    // "connections_clear" would have been written after the events were cleared and would still be
    // here.
    EXPECT_TRUE(journal().empty());

    add_connection_and_task();
    // A repeated name runs its group once, and an unknown one such as "other" does not fail the
    // command.
    EXPECT_EQ(f.ok("clear_data", Json{{"names", {"tasks", "Tasks", "tasks", "other"}}}), nullptr);
    EXPECT_EQ(count("task"), "0");
    // The first connection went with the first clear, so this 1 is the one just added.
    EXPECT_EQ(count("connection"), "1");
    const auto kinds = journal();
    EXPECT_EQ(kinds.back(), "tasks_clear");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::string("tasks_clear")), 1);

    // The password stays unlocked.
    EXPECT_EQ(util::dump_compact(f.ok("get_setup")),
              R"({"has_secret_hash":true,"has_secret_key":true})");
}

TEST_F(Settings, ClearDataAlwaysClosesTheEditorsAndClearsSettingsOnlyWithAMainWindow) {
    // The empty list below names no group at all, yet the session behind this id is gone
    // afterwards and get_editor answers with an empty text.
    const std::string id = open_editor();
    EXPECT_EQ(f.ok("clear_data", Json{{"names", Json::array()}}), nullptr);
    EXPECT_EQ(f.call("get_editor", Json{{"editor_id", id}})->value, "");
    // The editor window itself stays open.
    EXPECT_TRUE(f.shell->has_window("editor"));

    f.ok("clear_data", Json{{"names", {"user_settings"}}});
    // Only the editor window is open at this point, so there is no main window through which the
    // settings could be cleared.
    EXPECT_TRUE(f.shell->cleared().empty());
    f.shell->open_window(WindowConfig::new_("main"));
    // Named twice but cleared once, hence a single "main" in the list.
    f.ok("clear_data", Json{{"names", {"user_settings", "user_settings"}}});
    EXPECT_EQ(f.shell->cleared(), (std::vector<std::string>{"main"}));
}

TEST_F(Settings, CloseWindowClosesByLabelAndNeverFails) {
    open_editor();
    // Two labels that match no window, then one that is open, then the same one after it has been
    // closed.
    for (const char* label : {"", "nowhere", "editor", "editor"}) {
        auto r = f.call("close_window", Json{{"window_name", label}});
        EXPECT_TRUE(r->ok) << label;
        EXPECT_EQ(r->value, nullptr) << label;
    }
    EXPECT_FALSE(f.shell->has_window("editor"));
    // Leaving the argument out is still an error, unlike giving a label that matches nothing.
    EXPECT_EQ(f.call("close_window")->value,
              "invalid args `window_name` for command `close_window`: command close_window "
              "missing required key window_name");
}

}  // namespace
}  // namespace quorvel
