// Loading extension libraries into a workspace, and editor sessions attaching
// connections: each library once per workspace, each connection set up once,
// the setup function receiving exactly the arguments it should, and the
// credentials it receives kept out of every error text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dashboard/editor_connection.h"
#include "dashboard/setup_arguments.h"
#include "dashboard/sqlite_dashboard.h"
#include "dashboard_fixture.h"
#include "support/testing.h"

namespace quorvel {
namespace {

using testing::extension_path;
using testing::memory_workspace;
using testing::scalar;

using Params = dashboard::SetupParams;

// Pairs go in exactly as listed, so a case can give parameters in another order than the extension
// declares them, or add ones it does not declare.
Params params_of(std::initializer_list<std::pair<const char*, const char*>> list) {
    Params p;
    for (const auto& [k, v] : list) p.insert(k, v);
    return p;
}

// Only declared names are forwarded to the setup function, so a test that wants another parameter
// to arrive must list it here. The declarations are default objects, since these tests depend on
// the names alone.
ExtensionObject probe_extension(std::initializer_list<const char*> declared = {"api_key"}) {
    ExtensionObject e;
    e.extension_id = "probe-ext";
    e.setup_func = "probe_setup";
    e.file_buf = extension_path("probe");
    for (const char* name : declared) e.params.insert(name, ExtensionParamObject{});
    return e;
}

// The extension id matches the one in probe_extension(), so the two helpers describe one
// consistent pair. Tests vary the connection id, which decides whether a setup is repeated.
ConnectionObject connection(const char* id, const char* prefix = "") {
    ConnectionObject c;
    c.connection_id = id;
    c.extension_id = "probe-ext";
    c.prefix = prefix;
    return c;
}

// An empty path opens a private in-memory database, so each caller starts with nothing loaded. It
// throws instead of using ASSERT_TRUE because the fatal gtest macros only work in functions
// returning void.
EditorConnection memory_editor() {
    auto e = EditorConnection::new_from("");
    if (!e) throw std::runtime_error("cannot open an editor");
    return std::move(*e);
}

// The session keeps unordered sets. A sorted copy can be compared with a std::set written in the
// test, and a failure prints its ids in a fixed order.
std::set<std::string> as_set(const std::unordered_set<std::string>& s) {
    return {s.begin(), s.end()};
}

// Three different failures are told apart: no file at all, a file the system loader rejects, and a
// library that loads but lacks the entry point. Each message starts with the bare file name, and
// the full path appears only inside the loader's own text.
TEST(LoadingTest, LoadFailuresNameTheFile) {
    testing::TempDir dir;
    auto ws = memory_workspace();

    // The folder is new and empty, so the path cannot exist. This case has a message of its own,
    // with no loader text in it.
    const auto missing = dir.path() / "missing.dylib";
    EXPECT_EQ(ws.enable_extension(missing).error().display(),
              "Extension file missing.dylib was not found");

    // SQLite reports what the system loader said about its last attempt,
    // the name with the platform's suffix added.
    const auto notlib = extension_path("notlib");
    EXPECT_EQ(ws.enable_extension(notlib).error().display(),
              "Extension file notlib.dylib error: " + notlib.string() +
                  ".so: cannot open shared object file: No such file or directory");

    // SQLite derives the fallback entry point from the letters of the file name, up to the first
    // dot: noentry.dylib gives sqlite3_noentry_init. That name is the last one looked up, so it is
    // the one reported.
    const auto noentry = extension_path("noentry");
    EXPECT_EQ(ws.enable_extension(noentry).error().display(),
              "Extension file noentry.dylib error: " + noentry.string() +
                  ": undefined symbol: sqlite3_noentry_init");

    // The workspace is unharmed and loads a real library afterwards.
    ASSERT_TRUE(ws.enable_extension(extension_path("probe")));
    // Calling the table-valued function shows that the library really registered itself, which a
    // successful return alone would not prove.
    EXPECT_EQ(scalar(ws, "select count(*) from probe_items(4)"), Json(4));
}

// Loading through enable_extension() must not open the SQL function load_extension() to query
// text. The same statement is therefore tried before any load, after a successful load and after a
// failed one.
TEST(LoadingTest, SqlCanNeverLoadALibrary) {
    auto ws = memory_workspace();
    // The path is quoted as an SQL literal, so the refusal comes from the loading rule and not
    // from a syntax error caused by a character in the path.
    const std::string load =
        "select load_extension(" + sql::quote_literal(extension_path("probe").string()) + ")";
    EXPECT_EQ(ws.query(load).error().display(), "not authorized");
    // This load has to succeed first, because the probe function queried next exists only once the
    // library has registered it.
    ASSERT_TRUE(ws.enable_extension(extension_path("probe")));
    // Not while the library's own entry point runs, nor afterwards.
    EXPECT_EQ(scalar(ws, "select probe_load_during_init()"), Json("not authorized"));
    EXPECT_EQ(ws.query(load).error().display(), "not authorized");
    // A failed load switches loading off again too.
    EXPECT_FALSE(ws.enable_extension(extension_path("noentry")));
    EXPECT_EQ(ws.query(load).error().display(), "not authorized");
}

// The table does not exist beforehand, so append_to_table() has to create it from the query's
// columns, fill it and add the unique index the last check reads.
TEST(LoadingTest, TableValuedFunctionGivesKeyedTextRows) {
    auto ws = memory_workspace();
    ASSERT_TRUE(ws.enable_extension(extension_path("probe")));
    auto r = ws.append_to_table("main", "items", "select * from probe_items(3)");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->total_rows, 3u);
    auto table = ws.query("select * from items");
    ASSERT_TRUE(table) << table.error().display();
    EXPECT_EQ(table->columns, (std::vector<std::string>{"item_id", "org_key", "label", "amount"}));
    // Rows count from zero, so index 1 is the second of the three. The amount must come back as
    // the number 20, not as text.
    EXPECT_EQ((*to_json(*table))["rows"][1], Json::parse(R"(["item-2","org-2","Item 2",20])"));
    // The index lists its columns in key order, so this fixes both which columns form the key and
    // that item_id comes before org_key.
    EXPECT_EQ(testing::rows_of(ws, "select name from pragma_index_info('items_uk')"),
              Json::parse(R"([["item_id"],["org_key"]])"));
}

TEST(EditorConnectionTest, NewSessionKeepsItsPathAndStartsEmpty) {
    testing::TempDir dir;
    const std::string file = dir.file("tasks.sqlite");
    auto editor = EditorConnection::new_from(file);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->path, file);
    EXPECT_EQ(editor->workspace.path(), file);
    EXPECT_TRUE(editor->sql_query.empty());
    EXPECT_TRUE(editor->connections.empty() && editor->loaded_extensions.empty() &&
                editor->setup_connections.empty());
    // A file database is switched to write-ahead logging when the session opens. SQLite cannot use
    // that mode for an in-memory database, which is why the one below reports "memory".
    EXPECT_EQ(scalar(editor->workspace, "pragma journal_mode"), Json("wal"));

    auto memory = memory_editor();
    EXPECT_EQ(scalar(memory.workspace, "pragma journal_mode"), Json("memory"));

    // SQLite creates a missing database file but not missing folders, so opening fails here and no
    // session is returned.
    EXPECT_FALSE(EditorConnection::new_from(dir.file("no/such/folder/x.sqlite")));
}

// Three calls with the ids c1, c2 and c1 must give one library load and two setups. The library is
// tracked by extension id and the setup by connection id, so c2 skips the load but not the setup,
// and the repeated c1 skips both.
TEST(EditorConnectionTest, LibraryLoadsOncePerWorkspaceAndEachConnectionIsSetUpOnce) {
    auto editor = memory_editor();
    const auto ext = probe_extension();
    ASSERT_TRUE(editor.add_connection(ext, connection("c1"), params_of({{"api_key", "k1"}})));
    // The count runs across workspaces in the process, so other tests may already have raised it.
    // Taking it after the first load gives a baseline, and only differences from it are checked.
    const Json inits = scalar(editor.workspace, "select probe_init_count()");
    ASSERT_TRUE(editor.add_connection(ext, connection("c2"), params_of({{"api_key", "k2"}})));
    ASSERT_TRUE(editor.add_connection(ext, connection("c1"), params_of({{"api_key", "k1"}})));

    EXPECT_EQ(scalar(editor.workspace, "select probe_init_count()"), inits);
    EXPECT_EQ(scalar(editor.workspace, "select probe_setups()"), Json(2));
    EXPECT_EQ(as_set(editor.connections), (std::set<std::string>{"c1", "c2"}));
    EXPECT_EQ(as_set(editor.loaded_extensions), (std::set<std::string>{"probe-ext"}));
    EXPECT_EQ(as_set(editor.setup_connections), (std::set<std::string>{"c1", "c2"}));

    // Another workspace loads the library for itself.
    auto other = memory_editor();
    ASSERT_TRUE(other.add_connection(ext, connection("c1"), params_of({{"api_key", "k1"}})));
    // The init count is shared and rises by one for the second workspace, while probe_setups()
    // belongs to each workspace and starts again, giving 1 below and not 3.
    EXPECT_EQ(scalar(other.workspace, "select probe_init_count()"), Json(inits.get<int>() + 1));
    EXPECT_EQ(scalar(other.workspace, "select probe_setups()"), Json(1));
}

// A connection may be added before its parameters are known. The library loads at once, but the
// connection must stay out of setup_connections, or the later call that brings the parameters
// would be skipped.
TEST(EditorConnectionTest, NoParametersMeansNoSetupYet) {
    auto editor = memory_editor();
    const auto ext = probe_extension();
    ASSERT_TRUE(editor.add_connection(ext, connection("c1"), Params{}));
    EXPECT_EQ(as_set(editor.loaded_extensions), (std::set<std::string>{"probe-ext"}));
    EXPECT_TRUE(editor.setup_connections.empty());
    // Null means the setup function has not been called. A call with nothing to pass would leave
    // the text "{}" instead.
    EXPECT_EQ(scalar(editor.workspace, "select probe_received()"), Json(nullptr));

    // This is the same connection id as before. Because it was not marked as set up, the
    // parameters now reach the setup function, and no second load is needed.
    ASSERT_TRUE(editor.add_connection(ext, connection("c1"), params_of({{"api_key", "k"}})));
    EXPECT_EQ(as_set(editor.setup_connections), (std::set<std::string>{"c1"}));
    EXPECT_EQ(scalar(editor.workspace, "select probe_received()"), Json(R"({"api_key":"k"})"));
}

TEST(EditorConnectionTest, WithoutALibraryPathNothingLoadsButTheSetupStillRuns) {
    auto editor = memory_editor();
    auto unresolved = probe_extension();
    // Without a path there is nothing to load, and the extension id must not be recorded as
    // loaded. The setup call is still attempted, since another route may have provided the
    // function.
    unresolved.file_buf.reset();

    // Nothing offers the setup function yet.
    auto r = editor.add_connection(unresolved, connection("c1"), params_of({{"api_key", "k"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "no such function: probe_setup");
    EXPECT_TRUE(editor.loaded_extensions.empty());
    // The connection is recorded before the setup is attempted, so it stays listed although the
    // call failed.
    EXPECT_EQ(as_set(editor.connections), (std::set<std::string>{"c1"}));

    // Once some library offers it, the call goes through.
    ASSERT_TRUE(editor.workspace.enable_extension(extension_path("probe")));
    // The earlier failure left c1 out of setup_connections, so the same call tries the setup again
    // and now finds the function.
    ASSERT_TRUE(editor.add_connection(unresolved, connection("c1"), params_of({{"api_key", "k"}})));
    // Loading directly through the workspace bypasses the session's bookkeeping, so the set stays
    // empty even though the library is present.
    EXPECT_TRUE(editor.loaded_extensions.empty());
    EXPECT_EQ(as_set(editor.setup_connections), (std::set<std::string>{"c1"}));
}

// add_connection() records the connection, then loads the library, then runs the setup, and marks
// each of the last two only once it has succeeded. A failure at either step therefore leaves the
// connection listed and that step open for another try.
TEST(EditorConnectionTest, FailedStepsKeepTheConnectionButMarkNothing) {
    auto editor = memory_editor();
    auto broken = probe_extension();
    broken.file_buf = extension_path("missing");
    auto load = editor.add_connection(broken, connection("c1"), params_of({{"api_key", "k"}}));
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().display(), "Extension file missing.dylib was not found");
    EXPECT_EQ(as_set(editor.connections), (std::set<std::string>{"c1"}));
    EXPECT_TRUE(editor.loaded_extensions.empty());

    // The extension id is the same as in the failed load, which was not marked, so the library is
    // loaded now. probe_fail has to be declared, or it would be filtered out and the setup would
    // succeed.
    const auto ext = probe_extension({"api_key", "probe_fail"});
    auto setup = editor.add_connection(
        ext, connection("c2"), params_of({{"api_key", "s3cret-value"}, {"probe_fail", "yes"}}));
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error().display(), "probe setup refused");
    EXPECT_EQ(as_set(editor.connections), (std::set<std::string>{"c1", "c2"}));
    // The load succeeded before the setup was refused, so it keeps its mark and a retry would
    // repeat only the setup.
    EXPECT_EQ(as_set(editor.loaded_extensions), (std::set<std::string>{"probe-ext"}));
    EXPECT_TRUE(editor.setup_connections.empty());
}

// The argument object is built from the declared parameters that have a non-empty value. The
// prefix comes from the connection and never from a parameter of that name, and it is sent only if
// declared and not empty. The modes "vault" and "sample" are sent even when undeclared, and
// "sample" leaves out the credentials as well.
TEST(EditorConnectionTest, SetupFunctionReceivesTheArgumentsItShould) {
    struct Case {
        const char* name;
        std::vector<const char*> declared;
        const char* prefix;
        Params params;
        const char* expected;  // the object received, keys in any order
    };
    // In "vault mode", mode is undeclared but still sent, api_key passes as usual and the empty
    // token is dropped. In "sample mode", api_key is declared and filled, yet only prefix and mode
    // arrive. "Vault" with a capital is an ordinary undeclared parameter, so it vanishes.
    const Case cases[] = {
        {"declared parameters only",
         {"api_key", "account_id"},
         "",
         params_of({{"account_id", "a1"}, {"api_key", "k"}, {"extra", "x"}}),
         R"({"api_key":"k","account_id":"a1"})"},
        {"declared prefix with a prefix",
         {"prefix", "api_key"},
         "gh_",
         params_of({{"api_key", "k"}, {"prefix", "from_credential"}}),
         R"({"prefix":"gh_","api_key":"k"})"},
        {"declared prefix, empty prefix",
         {"prefix", "api_key"},
         "",
         params_of({{"api_key", "k"}, {"prefix", "from_credential"}}),
         R"({"api_key":"k"})"},
        {"prefix not declared",
         {"api_key"},
         "gh_",
         params_of({{"api_key", "k"}}),
         R"({"api_key":"k"})"},
        {"vault mode",
         {"prefix", "api_key", "token"},
         "gh_",
         params_of({{"mode", "vault"}, {"api_key", "k"}, {"token", ""}}),
         R"({"prefix":"gh_","mode":"vault","api_key":"k"})"},
        {"sample mode sends nothing else",
         {"prefix", "api_key"},
         "gh_",
         params_of({{"api_key", "k"}, {"mode", "sample"}}),
         R"({"prefix":"gh_","mode":"sample"})"},
        {"other mode, declared",
         {"mode", "api_key"},
         "",
         params_of({{"mode", "live"}, {"api_key", "k"}}),
         R"({"mode":"live","api_key":"k"})"},
        {"mode compared exactly",
         {"api_key"},
         "",
         params_of({{"mode", "Vault"}, {"api_key", "k"}}),
         R"({"api_key":"k"})"},
        {"declared but missing or empty",
         {"api_key", "account_id", "region"},
         "",
         params_of({{"api_key", "k"}, {"region", ""}}),
         R"({"api_key":"k"})"},
        {"nothing left", {"api_key"}, "", params_of({{"api_key", ""}}), "{}"},
        {"quotes and escapes in values",
         {"api_key", "note"},
         "",
         params_of({{"api_key", "it's \"quoted\" \\ 'twice'"}, {"note", "line\nbreak ünï"}}),
         R"({"api_key":"it's \"quoted\" \\ 'twice'","note":"line\nbreak ünï"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new session. They all use the id c1, and a session that had already
        // set it up would skip the call and leave the previous arguments in place.
        auto editor = memory_editor();
        // The helper takes a braced list and the case holds a vector, so it starts with no
        // declarations and the names are added one by one.
        ExtensionObject ext = probe_extension({});
        for (const char* d : c.declared) ext.params.insert(d, ExtensionParamObject{});
        auto r = editor.add_connection(ext, connection("c1", c.prefix), c.params);
        ASSERT_TRUE(r) << r.error().display();
        const Json received = scalar(editor.workspace, "select probe_received()");
        // A null here would mean the setup function never ran. Stopping on it also keeps the
        // string conversion below from throwing.
        ASSERT_TRUE(received.is_string()) << received.dump();
        // Key order is not part of the contract: compare as sorted objects.
        EXPECT_EQ(nlohmann::json::parse(received.get<std::string>()),
                  nlohmann::json::parse(c.expected));
    }
}

TEST(EditorConnectionTest, SetupFunctionNameIsAnIdentifierAndEmptyMeansNoCall) {
    // The first name would end the call and comment out the rest if pasted in bare. The second
    // would break out of plain double quotes and become two calls,
    // "probe_setup"('{}'),"probe_setup"(...). Quoted properly, each is just the name of a function
    // that does not exist.
    const char* const hostile[] = {
        "probe_setup('{}'); --", "probe_setup\"('{}'),\"probe_setup",
        "probe_setups",  // a real function, but it takes no argument
    };
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        auto editor = memory_editor();
        auto ext = probe_extension();
        ext.setup_func = name;
        auto r = editor.add_connection(ext, connection("c1"), params_of({{"api_key", "k"}}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), AppError::Kind::Storage);
        // The library did load, so the counter can be read, and zero shows that no part of the
        // name was run as a call.
        EXPECT_EQ(scalar(editor.workspace, "select probe_setups()"), Json(0));
        EXPECT_TRUE(editor.setup_connections.empty());
    }

    auto editor = memory_editor();
    auto ext = probe_extension();
    // With no function to call there is nothing that can fail, so the connection counts as set up
    // straight away.
    ext.setup_func = "";
    ASSERT_TRUE(editor.add_connection(ext, connection("c1"), params_of({{"api_key", "k"}})));
    EXPECT_EQ(scalar(editor.workspace, "select probe_setups()"), Json(0));
    EXPECT_EQ(as_set(editor.setup_connections), (std::set<std::string>{"c1"}));
}

TEST(EditorConnectionTest, CredentialsNeverReachAnErrorTextOrStandardOutput) {
    // The value contains single quotes, which quoting would double. The check below searches only
    // for the part before them, so it finds a leak whether the value is escaped or not.
    const std::string secret = "s3cr3t-'value'";
    const auto params = params_of({{"api_key", secret.c_str()}, {"probe_fail", "1"}});
    struct Case {
        const char* setup_func;
        std::vector<const char*> declared;
    };
    const Case cases[] = {
        {"probe_setup", {"api_key", "probe_fail"}},  // refused by the function
        {"no_such_setup", {"api_key"}},              // fails to compile
        {"probe_init_count", {"api_key"}},           // wrong number of arguments
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup_func);
        auto editor = memory_editor();
        auto ext = probe_extension({});
        ext.setup_func = c.setup_func;
        for (const char* d : c.declared) ext.params.insert(d, ExtensionParamObject{});
        ::testing::internal::CaptureStdout();
        auto r = editor.add_connection(ext, connection("c1"), params);
        // Capturing ends before the first assertion, because a fatal failure returns from the test
        // and would otherwise leave standard output redirected for the tests that follow.
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display().find("s3cr3t"), std::string::npos) << r.error().display();
        // The setup statement carries the credentials as its argument, so not even a piece of the
        // statement text may show up in the message.
        EXPECT_EQ(r.error().display().find("select"), std::string::npos) << r.error().display();
        EXPECT_EQ(out, "");
    }
}

// The sets describe what one workspace has loaded and set up, so they must be emptied together
// with it. If they survived, add_connection() would skip the load and the setup, and the new
// workspace would lack the library's functions.
TEST(EditorConnectionTest, ReconnectEmptiesTheSetsOfTheNewWorkspace) {
    auto editor = memory_editor();
    ASSERT_TRUE(editor.workspace.query("create table kept(a)"));
    ASSERT_TRUE(
        editor.add_connection(probe_extension(), connection("c1"), params_of({{"api_key", "k"}})));

    EXPECT_TRUE(editor.reconnect());
    EXPECT_TRUE(editor.connections.empty() && editor.loaded_extensions.empty() &&
                editor.setup_connections.empty());
    // A private in-memory database comes back empty, its libraries gone.
    EXPECT_EQ(*editor.workspace.get_tables(), std::vector<DatabaseTable>{});
    // SQLite registers an extension's functions per connection, so they disappear with the old one
    // although the library was loaded before.
    EXPECT_FALSE(editor.workspace.query("select probe_setups()"));

    ASSERT_TRUE(
        editor.add_connection(probe_extension(), connection("c1"), params_of({{"api_key", "k"}})));
    // The count is 1 and not 2 because it belongs to the new workspace, which has seen only the
    // setup just made.
    EXPECT_EQ(scalar(editor.workspace, "select probe_setups()"), Json(1));
}

TEST(EditorConnectionTest, FailedReconnectLeavesTheWorkspaceClosedAndTheSetsAlone) {
    testing::TempDir dir;
    const auto folder = dir.path() / "data";
    std::filesystem::create_directory(folder);
    auto editor = EditorConnection::new_from((folder / "tasks.sqlite").string());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(
        editor->add_connection(probe_extension(), connection("c1"), params_of({{"api_key", "k"}})));
    // With the folder gone, reopening the path cannot create the database file, which makes the
    // reconnect fail for certain.
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(editor->reconnect());
    // The sets are emptied only after a successful reopen, so here they still describe the
    // workspace that was closed.
    EXPECT_EQ(as_set(editor->connections), (std::set<std::string>{"c1"}));
    EXPECT_EQ(as_set(editor->loaded_extensions), (std::set<std::string>{"probe-ext"}));
    EXPECT_EQ(as_set(editor->setup_connections), (std::set<std::string>{"c1"}));
    EXPECT_EQ(editor->workspace.query("select 1").error().display(), "Not connected to database");
    // Still set up as far as the session knows, so nothing is attempted.
    EXPECT_TRUE(
        editor->add_connection(probe_extension(), connection("c1"), params_of({{"api_key", "k"}})));
    // c2 has not been set up, so its setup is really attempted and meets the closed workspace.
    // That is what separates it from c1, which returns success without touching the database.
    EXPECT_EQ(
        editor->add_connection(probe_extension(), connection("c2"), params_of({{"api_key", "k"}}))
            .error()
            .display(),
        "Not connected to database");
}

TEST(EditorRecordsTest, JsonKeysComeInOrder) {
    auto editor = memory_editor();
    // One id is enough and keeps the expected text fixed, since an unordered set with several
    // would have no defined order.
    editor.connections = {"c1"};
    editor.sql_query = "select 1";
    EXPECT_EQ(*to_json_text(editor.to_editor_object()),
              R"({"connections":["c1"],"sql_query":"select 1"})");

    AppEditorSetup setup{{"c1"},
                         {AppEditorSetupFunction{"gh_items", "gh_items()"}},
                         {DatabaseTable{"t", {DatabaseColumn{"a", "TEXT"}, {"b", ""}}}}};
    // The expected text contains gh_items()", whose closing bracket and quote would end an
    // ordinary raw string, hence the j delimiter. A column without a declared type keeps its key
    // with an empty text.
    EXPECT_EQ(*to_json_text(setup),
              R"j({"connections":["c1"],"functions":[{"function_id":"gh_items",)j"
              R"j("complete":"gh_items()"}],"tables":[{"table_id":"t","columns":[)j"
              R"j({"column_id":"a","data_type":"TEXT"},{"column_id":"b","data_type":""}]}]})j");
}

}  // namespace
}  // namespace quorvel
