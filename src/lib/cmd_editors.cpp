// The SQL editor's commands: opening an editor (its session and its
// window), reading and handing back its connections and SQL, loading its
// connections, running SQL in it, and closing it. All hold the state lock;
// an editor id that is not open is answered with the empty text.
#include <unordered_set>

#include "corvane/corvane_app.h"
#include "lib/commands.h"
#include "util/ids.h"

namespace quorvel::commands {

namespace {

// The pointer leads into state.editors itself, so callers change the stored session. It holds only
// while that entry stays in the map: take what is needed from it before editor_close, as
// update_editor does.
EditorConnection* find_editor(AppState& state, const std::string& id) {
    auto it = state.editors.find(id);
    return it == state.editors.end() ? nullptr : &it->second;
}

EditorObject editor_object(const EditorConnection& session) {
    return {std::vector<std::string>(session.connections.begin(), session.connections.end()),
            session.sql_query};
}

WindowConfig editor_window(const std::string& type, const std::string& id) {
    WindowConfig c = WindowConfig::new_("editor").set_route("/editor/" + type + "/" + id);
    c.url = "dialog.html";
    c.title = "Editor";
    c.width = 850;
    c.height = 550;
    c.min_width = 470;
    c.min_height = 300;
    c.title_visible = false;
    return c;
}

// Loads one connection into the session. A connection or extension that
// cannot be fetched is skipped; a credential, library or setup failure
// stops the command.
AppResult<void> load_connection(const CorvaneApp& app, EditorConnection& session,
                                const std::string& connection_id) {
    auto connection = app.fetch_connection(connection_id);
    if (!connection) return {};
    auto extension = app.fetch_extension(connection->extension_id);
    if (!extension) return {};
    // The callers set the state's secret key on app beforehand. A failed lookup here ends the
    // command, while the two fetches above answer success so that the caller's loop goes on to the
    // next id.
    auto params = app.find_connection_credential_params(connection->connection_id);
    if (!params) return fail(params.error());
    return session.add_connection(*extension, *connection, *params);
}

// Brings the session's connections in line with the wanted ids, then describes what the editor can
// use: connections, functions and tables. Without a wanted list the connections stay as they are
// and only the description is made. An empty list is different, as it counts every connection held
// as dropped.
Reply change_editor(const CorvaneApp& app, AppState& state, const std::string& editor_id,
                    const std::optional<std::vector<std::string>>& wanted) {
    EditorConnection* session = find_editor(state, editor_id);
    if (session == nullptr) return Reply::reject("");
    if (wanted) {
        const std::unordered_set<std::string> listed(wanted->begin(), wanted->end());
        bool dropped = false;
        // One held id that is not wanted is enough for a reconnect. Holding a and b, a wish for b
        // and c sets dropped because of a; a wish for a, b and c does not, and the loop below then
        // loads c alone.
        for (const auto& id : session->connections) dropped = dropped || !listed.count(id);
        // A reopen that fails leaves the workspace closed; the table listing
        // below reports it.
        if (dropped) (void)session->reconnect();
        // Runs after the reconnect, so the membership test sees the session as that left it. The
        // first failure ends the command, and ids loaded before it are not taken back here.
        for (const auto& id : *wanted) {
            if (session->connections.count(id)) continue;
            if (auto r = load_connection(app, *session, id); !r)
                return Reply::from_error(r.error());
        }
    }
    // Read after the loads so that the listing reflects them. The error's own text is replaced by
    // a fixed one.
    auto tables = session->workspace.get_tables();
    if (!tables) return Reply::reject("Failed to get schema");

    util::OrderedMap<AppEditorSetupFunction> functions;
    // An id whose connection or extension cannot be fetched adds no functions, but it still
    // appears in setup.connections, which is filled straight from the session below.
    for (const auto& id : session->connections) {
        auto connection = app.fetch_connection(id);
        if (!connection) continue;
        auto extension = app.fetch_extension(connection->extension_id);
        if (!extension) continue;
        for (const auto& [name, f] : extension->functions) {
            // The prefix goes before both the name and the completion text, so connections with
            // different prefixes keep their functions apart. Prefix a_, name users and completion
            // users() give a_users and a_users().
            const std::string function_id = connection->prefix + name;
            functions.insert(function_id, {function_id, connection->prefix + f.complete});
        }
    }
    AppEditorSetup setup;
    setup.connections.assign(session->connections.begin(), session->connections.end());
    for (const auto& [id, f] : functions) setup.functions.push_back(f);
    setup.tables = std::move(*tables);
    return reply_value(setup);
}

// Only connect looks the editor up; close passes the id straight to editor_close, and any other
// step does nothing and still succeeds.
Reply manage_editor(const CorvaneApp& app, AppState& state, const std::string& editor_id,
                    const std::string& step) {
    if (step == "close") {
        state.editor_close(editor_id);
        return Reply::unit();
    }
    if (step != "connect") return Reply::unit();
    EditorConnection* session = find_editor(state, editor_id);
    if (session == nullptr) return Reply::reject("");
    // Works on a copy because load_connection may change the session, which could upset a loop
    // running over its own container. Unlike in change_editor, ids already held are not skipped:
    // open_editor merely records them, and this step loads them.
    const std::vector<std::string> ids(session->connections.begin(), session->connections.end());
    for (const auto& id : ids) {
        if (auto r = load_connection(app, *session, id); !r) return Reply::from_error(r.error());
    }
    return Reply::unit();
}

}  // namespace

// Each entry has two stages. The outer function checks the arguments and can fail before the lock
// is taken; the Body it returns runs later, so it captures the parsed values by copy instead of
// holding on to Args. The leading true asks the dispatcher for the state lock, which is why the
// bodies use state without testing it for null.
void register_editor_commands(CommandTable& t) {
    t["open_editor"] = {true, [](const Args& a) -> TextResult<Body> {
                            auto type = a.text("editor_type");
                            if (!type) return fail_text(type.error());
                            auto connections = a.texts("connections");
                            if (!connections) return fail_text(connections.error());
                            auto sql = a.text("sql_query");
                            if (!sql) return fail_text(sql.error());
                            return Body([type = *type, connections = *connections, sql = *sql](
                                            const CommandContext& c, AppState* state) {
                                const std::string id = util::rand_str(10);
                                auto session = state->editor_connect(type, id);
                                if (!session) return Reply::from_error(session.error());
                                (*session)->connections = {connections.begin(), connections.end()};
                                (*session)->sql_query = sql;
                                // A true answer is taken to mean that an editor window is already
                                // there, so the session made above is closed again and does not
                                // stay behind without a window. On success the caller gets the new
                                // id, which the other commands take as editor_id.
                                if (CorvaneApp(c.app).open_window(editor_window(type, id))) {
                                    state->editor_close(id);
                                    return Reply::reject("Editor is already open");
                                }
                                return Reply::success(id);
                            });
                        }};
    t["get_editor"] = {true, [](const Args& a) -> TextResult<Body> {
                           auto id = a.text("editor_id");
                           if (!id) return fail_text(id.error());
                           return Body([id = *id](const CommandContext&, AppState* state) {
                               EditorConnection* session = find_editor(*state, id);
                               if (session == nullptr) return Reply::reject("");
                               return reply_value(editor_object(*session));
                           });
                       }};
    t["update_editor"] = {true, [](const Args& a) -> TextResult<Body> {
                              auto id = a.text("editor_id");
                              if (!id) return fail_text(id.error());
                              auto connections = a.texts("connections");
                              if (!connections) return fail_text(connections.error());
                              auto sql = a.text("sql_query");
                              if (!sql) return fail_text(sql.error());
                              return Body([id = *id, connections = *connections, sql = *sql](
                                              const CommandContext& c, AppState* state) {
                                  EditorConnection* session = find_editor(*state, id);
                                  if (session == nullptr) return Reply::reject("");
                                  session->connections = {connections.begin(), connections.end()};
                                  session->sql_query = sql;
                                  // The payload is made while the session still exists. If it
                                  // cannot be written as JSON, or there is no app, the broadcast
                                  // is left out, but the editor is closed and the reply is still a
                                  // success.
                                  if (auto payload = to_json(editor_object(*session));
                                      payload && c.app) {
                                      c.app->broadcast_event("update-editor", *payload);
                                  }
                                  state->editor_close(id);
                                  return Reply::unit();
                              });
                          }};
    t["change_editor"] = {
        true, [](const Args& a) -> TextResult<Body> {
            auto id = a.text("editor_id");
            if (!id) return fail_text(id.error());
            auto ids = a.texts_or_nothing("connection_ids");
            if (!ids) return fail_text(ids.error());
            return Body([id = *id, ids = *ids](const CommandContext& c, AppState* state) {
                CorvaneApp app = CorvaneApp(c.app).set_secret_key(state->secret_key);
                return change_editor(app, *state, id, ids);
            });
        }};
    t["manage_editor"] = {
        true, [](const Args& a) -> TextResult<Body> {
            auto id = a.text("editor_id");
            if (!id) return fail_text(id.error());
            auto step = a.text("step_name");
            if (!step) return fail_text(step.error());
            return Body([id = *id, step = *step](const CommandContext& c, AppState* state) {
                CorvaneApp app = CorvaneApp(c.app).set_secret_key(state->secret_key);
                return manage_editor(app, *state, id, step);
            });
        }};
    t["editor_query"] = {
        true, [](const Args& a) -> TextResult<Body> {
            auto id = a.text("editor_id");
            if (!id) return fail_text(id.error());
            auto sql = a.text("sql_query");
            if (!sql) return fail_text(sql.error());
            // Empty SQL is answered at once, without the lock.
            if (sql->empty()) return fail_text("");
            return Body([id = *id, sql = *sql](const CommandContext& c, AppState* state) {
                EditorConnection* session = find_editor(*state, id);
                if (session == nullptr) return Reply::reject("");
                // Carries no secret key, as it is used here only to add events; the query itself
                // goes through the session's workspace.
                CorvaneApp app(c.app);
                auto result = session->workspace.query(sql);
                if (!result) {
                    const std::string text = result.error().display();
                    app.add_event(EventType::sql_run_failure(std::nullopt, sql, text));
                    return Reply::reject(text);
                }
                app.add_event(EventType::sql_run_success(std::nullopt, sql, result->duration,
                                                         result->total_rows));
                // Moves the result out only after the event above has read its duration and row
                // count. The closure shares ownership, so the rows live as long as it does, beyond
                // the end of this body.
                auto shared = std::make_shared<QueryResult>(std::move(*result));
                return Reply::success_later([shared] { return to_json_text(*shared); });
            });
        }};
}

}  // namespace quorvel::commands
