// AppState: the state that lives as long as the application, kept behind
// the one asynchronous mutex; every access happens while holding it.
#pragma once

#include <map>
#include <string>

#include "dashboard/editor_connection.h"
#include "error/app_error.h"
#include "runtime/runtime.h"
#include "setup/setup_record.h"

namespace quorvel {

struct AppState {
    std::string db_path;     // the data folder; empty when it cannot be resolved
    std::string secret_key;  // the unlocked password; memory only
    SetupObject setup;       // cached setup values
    std::map<std::string, EditorConnection> editors;  // open editors by id

    AppState set_db_path(std::string path) && {
        db_path = std::move(path);
        return std::move(*this);
    }
    AppState set_setup(const SetupObject& values) && {
        update_setup(values);
        return std::move(*this);
    }
    void update_setup(const SetupObject& values) {
        setup.app_version = values.app_version;
        setup.secret_hash = values.secret_hash;
        setup.schema_version = values.schema_version;
    }

    // The open editor with the id, opened when absent: on the tasks database
    // for the type "tasks", else on a private in-memory database.
    // Unspecified when the workspace cannot be opened (nothing is stored).
    AppResult<EditorConnection*> editor_connect(const std::string& editor_type,
                                                const std::string& editor_id);
    // Closes and forgets the editor; an unknown id is ignored.
    void editor_close(const std::string& editor_id) { editors.erase(editor_id); }
    // The open editor, or an Unspecified error (the empty text) naming it.
    AppResult<EditorConnection*> find_editor(const std::string& editor_id);

    // get_setup's answer: whether a password was ever set, and whether one
    // is unlocked now.
    Json setup_summary() const;
};

// The state and its lock, as the shell's managed state holds them.
struct ManagedState {
    ManagedState(AppState initial, AsyncMutex::Post post)
        : lock(std::move(post)), state(std::move(initial)) {}
    AsyncMutex lock;
    AppState state;
};

}  // namespace quorvel
