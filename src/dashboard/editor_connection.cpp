/*
 * Keeps a workspace and the sets that describe it in step, so that attaching a connection again
 * repeats no finished work. add_connection records a load or a setup once it has succeeded;
 * reconnect replaces the workspace and then drops those records.
 */
#include "dashboard/editor_connection.h"

#include <utility>

namespace quorvel {

AppResult<EditorConnection> EditorConnection::new_from(const std::string& path) {
    auto workspace = SqliteDashboard::for_conn_string(path);
    if (!workspace) return fail(workspace.error());
    return EditorConnection{std::move(*workspace), {}, path, {}, {}, {}};
}

AppResult<void> EditorConnection::reconnect() {
    workspace.close();
    auto reopened = SqliteDashboard::for_conn_string(path);
    if (!reopened) return fail(reopened.error());
    workspace = std::move(*reopened);
    // A new workspace has no library loaded: an id left in these sets would make add_connection
    // skip a step it needs.
    connections.clear();
    loaded_extensions.clear();
    setup_connections.clear();
    return {};
}

AppResult<void> EditorConnection::add_connection(const ExtensionObject& extension,
                                                 const ConnectionObject& connection,
                                                 const dashboard::SetupParams& params) {
    connections.insert(connection.connection_id);

    // Two connections of one extension share a single load. An extension without file_buf is not
    // recorded, so a later call that brings the file still loads it.
    if (!loaded_extensions.contains(extension.extension_id) && extension.file_buf) {
        if (auto r = workspace.enable_extension(*extension.file_buf); !r) return r;
        loaded_extensions.insert(extension.extension_id);
    }

    // Without parameters there is nothing to set up yet; a later call with
    // parameters still runs the setup.
    if (params.empty()) return {};
    if (setup_connections.contains(connection.connection_id)) return {};

    const auto arguments = dashboard::setup_arguments(extension, connection, params);
    if (auto r =
            workspace.call_setup(extension.setup_func, dashboard::setup_argument_text(arguments));
        !r) {
        return r;
    }
    // Reached only after the call succeeded, so a failed setup is tried again next time.
    setup_connections.insert(connection.connection_id);
    return {};
}

EditorObject EditorConnection::to_editor_object() const {
    return EditorObject{{connections.begin(), connections.end()}, sql_query};
}

}  // namespace quorvel
