// The SQL editor's sessions: opening one with its window, handing its
// connections and SQL back, loading its connections into its workspace,
// running SQL in it, and closing it.
#include <unordered_set>

#include "corvane/app_state.h"
#include "corvane/corvane_app.h"
#include "fields/json_write.h"
#include "util/ids.h"

namespace quorvel {

namespace {

// Type and id travel in the route: type "sql" with id "ab12" gives "/editor/sql/ab12".
WindowConfig editor_window(const std::string& type, const std::string& id) {
    WindowConfig c = WindowConfig::new_("editor").set_route("/editor/" + type + "/" + id);
    c.page = "dialog.html";
    c.title = "Editor";
    c.width = 850;
    c.height = 550;
    c.min_width = 470;
    c.min_height = 300;
    c.title_visible = false;
    return c;
}

// Copies the session's data, so the answer stays valid after the session is closed.
EditorObject editor_object(const EditorConnection& session) {
    return {std::vector<std::string>(session.connections.begin(), session.connections.end()),
            session.sql_query};
}

// Loads one connection into the session. A connection or extension that
// cannot be fetched is skipped; a credential, library or setup failure
// stops the caller.
AppResult<void> load_connection(const CorvaneApp& app, EditorConnection& session,
                                const std::string& connection_id) {
    auto connection = app.fetch_connection(connection_id);
    if (!connection) return {};
    auto extension = app.fetch_extension(connection->extension_id);
    if (!extension) return {};
    // The commands that lead here, change_editor and manage_editor, first give the app the state's
    // password.
    auto params = app.find_connection_credential_params(connection->connection_id);
    if (!params) return fail(params.error());
    return session.add_connection(*extension, *connection, *params);
}

}  // namespace

// The session is registered and filled before its window opens, so the new page can already find
// its connections and SQL by id.
AppResult<std::string> CorvaneApp::open_editor(AppState& state, const std::string& editor_type,
                                               const std::vector<std::string>& connections,
                                               const std::string& sql_query) const {
    const std::string id = util::rand_str(*env, 10);
    auto session = state.editor_connect(editor_type, id);
    if (!session) return fail(session.error());
    (*session)->connections = {connections.begin(), connections.end()};
    (*session)->sql_query = sql_query;
    // A true answer is the failure case. The session made above is removed again; otherwise it
    // would stay in the state under an id the caller never receives.
    if (open_window(editor_window(editor_type, id))) {
        state.editor_close(id);
        return fail(AppError::message("Editor is already open"));
    }
    return id;
}

AppResult<EditorObject> CorvaneApp::get_editor(AppState& state,
                                               const std::string& editor_id) const {
    auto session = state.find_editor(editor_id);
    if (!session) return fail(session.error());
    return editor_object(**session);
}

AppResult<void> CorvaneApp::update_editor(AppState& state, const std::string& editor_id,
                                          const std::vector<std::string>& connections,
                                          const std::string& sql_query) const {
    auto session = state.find_editor(editor_id);
    if (!session) return fail(session.error());
    (*session)->connections = {connections.begin(), connections.end()};
    (*session)->sql_query = sql_query;
    // The payload is built from the session just updated, so this has to precede the close.
    // Without an app, or if the payload cannot be written, the event is skipped and the session
    // still closes successfully.
    if (auto payload = to_json(editor_object(**session)); payload && app) {
        app->broadcast_event("update-editor", *payload);
    }
    state.editor_close(editor_id);
    return {};
}

// Brings the session in line with the wanted list, then reports its connections, functions and
// tables. If it holds a and the list is a, b, nothing is dropped, a is skipped and only b is
// loaded.
AppResult<AppEditorSetup> CorvaneApp::change_editor(
    AppState& state, const std::string& editor_id,
    const std::optional<std::vector<std::string>>& wanted) const {
    auto found = state.find_editor(editor_id);
    if (!found) return fail(found.error());
    EditorConnection& session = **found;
    if (wanted) {
        const std::unordered_set<std::string> listed(wanted->begin(), wanted->end());
        bool dropped = false;
        // One missing connection is enough to reopen the whole workspace: holding a and b with
        // only b wanted sets dropped because of a.
        for (const auto& id : session.connections) dropped = dropped || !listed.count(id);
        // A reopen that fails leaves the workspace closed; the table listing
        // below reports it.
        if (dropped) (void)session.reconnect();
        for (const auto& id : *wanted) {
            // Asks the session as it stands after any reconnect, not the set it held at the start.
            if (session.connections.count(id)) continue;
            // Stops at the first failure without undoing the connections already loaded in this
            // loop.
            if (auto r = load_connection(*this, session, id); !r) return fail(r.error());
        }
    }
    auto tables = session.workspace.get_tables();
    // The page gets this fixed text; the workspace's own error is not passed on.
    if (!tables) return fail(AppError::message("Failed to get schema"));

    // Functions are keyed by their prefixed name: prefix "crm_" and function "contacts" give
    // "crm_contacts". Two connections to one extension thus list their functions separately when
    // their prefixes differ.
    util::OrderedMap<AppEditorSetupFunction> functions;
    for (const auto& id : session.connections) {
        auto connection = fetch_connection(id);
        // A connection whose record or extension can no longer be fetched adds no functions, but
        // its id still appears in setup.connections below.
        if (!connection) continue;
        auto extension = fetch_extension(connection->extension_id);
        if (!extension) continue;
        for (const auto& [name, f] : extension->functions) {
            const std::string function_id = connection->prefix + name;
            functions.insert(function_id, {function_id, connection->prefix + f.complete});
        }
    }
    AppEditorSetup setup;
    setup.connections.assign(session.connections.begin(), session.connections.end());
    for (const auto& [id, f] : functions) setup.functions.push_back(f);
    setup.tables = std::move(*tables);
    return setup;
}

// Knows two steps, "close" and "connect"; any other name succeeds with no effect. Closing does not
// look the session up first, so this branch reports no error for an unknown id.
AppResult<void> CorvaneApp::manage_editor(AppState& state, const std::string& editor_id,
                                          const std::string& step_name) const {
    if (step_name == "close") {
        state.editor_close(editor_id);
        return {};
    }
    if (step_name != "connect") return {};
    auto session = state.find_editor(editor_id);
    if (!session) return fail(session.error());
    // load_connection may change the session, so the loop walks a copy of the ids rather than the
    // collection being modified.
    const std::vector<std::string> ids((*session)->connections.begin(),
                                       (*session)->connections.end());
    for (const auto& id : ids) {
        if (auto r = load_connection(*this, **session, id); !r) return fail(r.error());
    }
    return {};
}

// Runs the SQL in the session's workspace and records an event for either outcome before
// answering. An unknown editor id returns earlier and records none.
AppResult<QueryResult> CorvaneApp::editor_query(AppState& state, const std::string& editor_id,
                                                const std::string& sql_query) const {
    auto session = state.find_editor(editor_id);
    if (!session) return fail(session.error());
    auto result = (*session)->workspace.query(sql_query);
    if (!result) {
        // The event carries the same error text that the caller's rejection shows.
        add_event(EventType::sql_run_failure(std::nullopt, sql_query, result.error().display()));
        return fail(result.error());
    }
    // Duration and row count are read while the result is still held here, before it is handed to
    // the caller.
    add_event(
        EventType::sql_run_success(std::nullopt, sql_query, result->duration, result->total_rows));
    return result;
}

}  // namespace quorvel
