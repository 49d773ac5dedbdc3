// The SQL editor's commands over the probe extension.
#include <gtest/gtest.h>

#include <set>

#include "probe_fixture.h"

namespace quorvel {
namespace {

// Comparing sets ignores order, but it also hides repeated entries.
std::set<std::string> as_set(const Json& array) {
    std::set<std::string> out;
    for (const auto& v : array) out.insert(v.get<std::string>());
    return out;
}

std::set<std::string> function_ids(const Json& setup) {
    std::set<std::string> out;
    for (const auto& f : setup["functions"]) out.insert(f["function_id"].get<std::string>());
    return out;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// application and no editors left from another.
class Editor : public ::testing::Test {
  protected:
    // Returns the id that the other editor commands take as editor_id.
    std::string open(const std::string& type, const std::vector<std::string>& connections,
                     const std::string& sql = "") {
        return app
            .ok("open_editor",
                Json{{"editor_type", type}, {"connections", connections}, {"sql_query", sql}})
            .get<std::string>();
    }
    // Hands back the whole reply, so a test can look at a refusal as well as a result. The ids may
    // be an array, which sets the connections, or null, which leaves them alone and just reports
    // the current state.
    Reply change(const std::string& id, const Json& ids) {
        return *app.call("change_editor", Json{{"editor_id", id}, {"connection_ids", ids}});
    }
    testing::ProbeApp app;
};

// Follows one editor from opening to its update, which uses it up: after that the id is no longer
// known.
TEST_F(Editor, OpenGetUpdateAndTheWindow) {
    const auto c1 = app.add_connection("One", "", Json{{"token", "a"}});
    // The same connection is given twice on purpose; get_editor below must list it once.
    const std::string id = open("edit", {c1, c1}, "select 1");
    EXPECT_EQ(id.size(), 10u);
    const auto opened = app.shell->opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].label, "editor");
    EXPECT_EQ(opened[0].page, "dialog.html");
    EXPECT_EQ(opened[0].route, "/editor/edit/" + id);
    EXPECT_EQ(opened[0].title, "Editor");
    EXPECT_EQ(opened[0].width, 850);
    EXPECT_EQ(opened[0].min_height, 300);
    EXPECT_FALSE(opened[0].title_visible);

    EXPECT_EQ(util::dump_compact(app.ok("get_editor", Json{{"editor_id", id}})),
              R"({"connections":[")" + c1 + R"("],"sql_query":"select 1"})");

    // A second editor while the window is open is refused and leaves nothing.
    auto second =
        app.call("open_editor",
                 Json{{"editor_type", "tasks"}, {"connections", Json::array()}, {"sql_query", ""}});
    EXPECT_FALSE(second->ok);
    EXPECT_EQ(second->value, "Editor is already open");
    // Only the first editor is left, so the refused call did not leave a session behind.
    EXPECT_EQ(app.managed->state.editors.size(), 1u);

    ASSERT_TRUE(app.call("update_editor", Json{{"editor_id", id},
                                               {"connections", Json::array({c1})},
                                               {"sql_query", "select 2"}})
                    ->ok);
    // The update reaches the rest of the application as one shell event that carries the new
    // connections and query.
    const auto events = app.shell->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "update-editor");
    EXPECT_EQ(util::dump_compact(events[0].second),
              R"({"connections":[")" + c1 + R"("],"sql_query":"select 2"})");
    // The successful update has removed the editor, so both commands now fail with an empty text.
    // The extra fields are sent to get_editor too, which lets one request serve both.
    for (const char* command : {"get_editor", "update_editor"}) {
        auto r = app.call(
            command, Json{{"editor_id", id}, {"connections", Json::array()}, {"sql_query", "x"}});
        EXPECT_FALSE(r->ok) << command;
        EXPECT_EQ(r->value, "") << command;
    }
    // Still one event: the refused update sent none.
    EXPECT_EQ(app.shell->events().size(), 1u);
}

// Walks one editor through a growing, an unchanged, a shrinking and an empty list of connections,
// and checks after each step what is loaded.
TEST_F(Editor, ChangeLoadsAndResetsConnections) {
    const auto c1 = app.add_connection("One", "a_", Json{{"token", "1"}});
    const auto c2 = app.add_connection("Two", "b_", Json{{"token", "2"}});
    app.shell->close_window("editor");
    const std::string id = open("play", {});

    // c1 appears twice but must be connected once.
    Reply both = change(id, Json::array({c1, c2, c1}));
    ASSERT_TRUE(both.ok) << both.json_text();
    EXPECT_EQ(as_set(both.value["connections"]), (std::set<std::string>{c1, c2}));
    // Each connection's prefix is put before the function names, "a_" and "probe_items" giving
    // "a_probe_items", so two connections of one extension can live side by side.
    EXPECT_EQ(function_ids(both.value),
              (std::set<std::string>{"a_probe_items", "a_probe_received", "b_probe_items",
                                     "b_probe_received"}));
    for (const auto& f : both.value["functions"]) {
        if (f["function_id"] == "a_probe_items") {
            EXPECT_EQ(f["complete"], "a_probe_items()");
        }
    }
    // The library was loaded once, each connection set up once.
    auto q = app.call("editor_query",
                      Json{{"editor_id", id}, {"sql_query", "select probe_setups() as n"}});
    ASSERT_TRUE(q->ok) << q->json_text();
    // One row with one cell, 2: a setup for c1 and one for c2. A third setup for the repeated c1
    // would show as 3.
    EXPECT_NE(q->json_text().find("[[2]]"), std::string::npos) << q->json_text();

    // The same list again loads nothing.
    ASSERT_TRUE(change(id, Json::array({c1, c2})).ok);
    q = app.call("editor_query", Json{{"editor_id", id}, {"sql_query", "select probe_setups()"}});
    // The count stays at 2 although the earlier list had c1 twice, so lists are compared without
    // their repeats.
    EXPECT_NE(q->json_text().find("[[2]]"), std::string::npos) << q->json_text();

    // A table made in the workspace is listed; dropping a connection resets it.
    ASSERT_TRUE(app.call("editor_query",
                         Json{{"editor_id", id}, {"sql_query", "create table scratch(x text)"}})
                    ->ok);
    // Null asks for the current state without touching the connections, so the scratch table
    // survives this call.
    Json listed = change(id, nullptr).value;
    ASSERT_EQ(listed["tables"].size(), 1u);
    EXPECT_EQ(listed["tables"][0]["table_id"], "scratch");

    Json reset = change(id, Json::array({c2})).value;
    EXPECT_EQ(as_set(reset["connections"]), (std::set<std::string>{c2}));
    // Leaving out c1 starts the workspace anew, which is why scratch is gone although it had
    // nothing to do with c1.
    EXPECT_TRUE(reset["tables"].empty());
    EXPECT_EQ(function_ids(reset), (std::set<std::string>{"b_probe_items", "b_probe_received"}));
    q = app.call("editor_query", Json{{"editor_id", id}, {"sql_query", "select probe_received()"}});
    // The cell is itself JSON text inside the JSON reply, hence the escaped quotes. The token "2"
    // shows that the setup came from c2.
    EXPECT_NE(q->json_text().find(R"(\"token\":\"2\")"), std::string::npos) << q->json_text();

    // An empty array is not the same as null: it drops every connection.
    Json empty = change(id, Json::array()).value;
    EXPECT_TRUE(empty["connections"].empty());
    EXPECT_TRUE(empty["functions"].empty());

    EXPECT_EQ(change("unknown000", nullptr).value, "");
}

// A failed load still records the requested connections. The second call finds the list unchanged,
// so it loads nothing and succeeds, even though the library is still missing.
TEST_F(Editor, AConnectionWithoutItsLibraryFailsThenIsListed) {
    const auto c1 = app.add_connection("One", "", Json{{"token", "1"}});
    // Deletes this application's own copy, not the library in the build folder.
    std::filesystem::remove(app.app_dir() / "sqlite" / "probe.dylib");
    app.shell->close_window("editor");
    const std::string id = open("play", {});
    Reply failed = change(id, Json::array({c1}));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "Extension file probe.dylib was not found");
    Reply again = change(id, Json::array({c1}));
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(as_set(again.value["connections"]), (std::set<std::string>{c1}));
    // These names cannot come from the library, whose file is gone; they match the function
    // records that ProbeApp inserts.
    EXPECT_EQ(function_ids(again.value), (std::set<std::string>{"probe_items", "probe_received"}));
    // The connect step does try to load again, so it repeats the original error.
    EXPECT_EQ(app.call("manage_editor", Json{{"editor_id", id}, {"step_name", "connect"}})->value,
              "Extension file probe.dylib was not found");
}

TEST_F(Editor, ManageStepsAndQueries) {
    const auto c1 = app.add_connection("One", "", Json{{"token", "1"}});
    app.shell->close_window("editor");
    const std::string id = open("play", {c1});
    // Opened with the connection but not connected: nothing is loaded yet.
    auto before = app.call("editor_query",
                           Json{{"editor_id", id}, {"sql_query", "select * from probe_items(2)"}});
    EXPECT_FALSE(before->ok);
    // probe_items is supplied by the extension, so until that is loaded SQLite treats the name as
    // a missing table.
    EXPECT_EQ(before->value, "no such table: probe_items");
    EXPECT_EQ(app.call("manage_editor", Json{{"editor_id", id}, {"step_name", "connect"}})->value,
              nullptr);
    auto rows = app.call("editor_query", Json{{"editor_id", id},
                                              {"sql_query", "select item_id from probe_items(2)"}});
    ASSERT_TRUE(rows->ok);
    // The 26 characters compared end just inside the second key, so the check covers the column
    // list and nothing after it.
    EXPECT_EQ(rows->json_text().substr(0, 26), R"({"columns":["item_id"],"du)");

    // These step names need no live editor: they succeed with null even for an unknown id, whereas
    // "connect" below fails with an empty text.
    for (const char* step : {"Close", "open", ""}) {
        auto r = app.call("manage_editor", Json{{"editor_id", "zzz"}, {"step_name", step}});
        EXPECT_TRUE(r->ok) << step;
        EXPECT_EQ(r->value, nullptr);
    }
    EXPECT_EQ(
        app.call("manage_editor", Json{{"editor_id", "zzz"}, {"step_name", "connect"}})->value, "");
    EXPECT_TRUE(app.call("manage_editor", Json{{"editor_id", id}, {"step_name", "close"}})->ok);
    // Closing ended the session, so its id now answers like one that never existed.
    EXPECT_EQ(app.call("editor_query", Json{{"editor_id", id}, {"sql_query", "select 1"}})->value,
              "");
    EXPECT_EQ(app.call("editor_query", Json{{"editor_id", "any"}, {"sql_query", ""}})->value, "");

    // Journal: the two statements that ran in a session, with no task run.
    auto page =
        app.ok("get_events", Json{{"before_at", UINT64_MAX >> 12}, {"offset", 0}, {"limit", 20}});
    std::vector<std::string> kinds;
    for (const auto& e : page["items"]) kinds.push_back(e["event_type"]);
    // The failure is the query sent before connecting and the success is the one after it. Queries
    // sent to a closed or unknown editor add no entry.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "sql_run_failure"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "sql_run_success"), 1);
    for (const auto& e : page["items"]) {
        if (e["event_type"] != "sql_run_failure") continue;
        Json full = app.ok("get_event", Json{{"event_id", e["event_id"]}});
        // task_run_id is null because the statement came from an editor and not from a task run.
        EXPECT_EQ(util::dump_compact(full["event_data"]),
                  R"j({"task_run_id":null,"sql_query":"select * from probe_items(2)",)j"
                  R"j("error_text":"no such table: probe_items"})j");
    }
}

// SQLite reads an unbound placeholder as NULL, so without the refusal this query would run and
// return a row of nulls. The message lists the placeholders as they are written in the query.
TEST_F(Editor, AQueryWithPlaceholdersIsRefusedByNameNotAsAGoneEditor) {
    app.shell->close_window("editor");
    const std::string id = open("play", {});
    auto refused =
        app.call("editor_query", Json{{"editor_id", id}, {"sql_query", "select ?, :id, $x"}});
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->value,
              "The query has parameters (?, :id, $x), which the editor cannot fill");
    // The editor is still there; only an id that is gone answers the empty text.
    EXPECT_TRUE(app.call("editor_query", Json{{"editor_id", id}, {"sql_query", "select 1"}})->ok);
    // For a missing editor the empty text wins, even when the query has placeholders.
    EXPECT_EQ(app.call("editor_query", Json{{"editor_id", "gone000000"}, {"sql_query", "select ?"}})
                  ->value,
              "");
}

TEST_F(Editor, TasksEditorWorksOnTheTasksDatabase) {
    app.shell->close_window("editor");
    const std::string id = open("tasks", {});
    ASSERT_TRUE(
        app.call("editor_query", Json{{"editor_id", id}, {"sql_query", "create table kept(a int)"}})
            ->ok);
    // A separate connection sees only what has been committed, so finding the table here shows
    // that the editor wrote to the tasks database file itself.
    auto db = testing::open_plain(app.tasks_db());
    EXPECT_EQ(
        testing::query_rows(db.raw(), "select name from sqlite_master where name='kept'").size(),
        1u);
}

}  // namespace
}  // namespace quorvel
