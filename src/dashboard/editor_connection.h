// EditorConnection: one open SQL editor, or the workspace of one task run. It
// owns its workspace and remembers, for the current workspace only, which
// extension libraries are loaded into it and which connections have had their
// extension's setup function run: a library is loaded at most once per
// workspace and a connection set up at most once. Reopening the workspace
// forgets both, together with the editor's connections.
//
// The sets have no defined order. One thread at a time.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "connection/connection_record.h"
#include "dashboard/editor_records.h"
#include "dashboard/setup_arguments.h"
#include "dashboard/sqlite_dashboard.h"
#include "error/app_error.h"
#include "extension/extension_record.h"

namespace quorvel {

struct EditorConnection {
    SqliteDashboard workspace;
    std::string sql_query;
    std::string path;  // empty for a private in-memory database
    std::unordered_set<std::string> connections;
    std::unordered_set<std::string> loaded_extensions;
    std::unordered_set<std::string> setup_connections;

    // A session on a new workspace for the path (empty: in memory), with no
    // SQL and empty sets; the open's failure when the database cannot be
    // opened.
    static AppResult<EditorConnection> new_from(const std::string& path);

    // Closes the workspace and opens a new one on the same path, emptying
    // the sets. When the open fails the workspace stays closed, the sets as
    // they were, and the failure is answered.
    AppResult<void> reconnect();

    // Attaches a connection: enters its id into connections (kept even when
    // a later step fails), loads the extension's library (file_buf) unless it
    // is loaded or absent, and, with parameters and not yet set up, calls the
    // extension's setup function with the setup arguments. Failures are those
    // of the load and of the call; the call's text never holds the arguments.
    AppResult<void> add_connection(const ExtensionObject& extension,
                                   const ConnectionObject& connection,
                                   const dashboard::SetupParams& params);

    // The page's view: the connections (in the set's order) and the SQL.
    EditorObject to_editor_object() const;
};

}  // namespace quorvel
