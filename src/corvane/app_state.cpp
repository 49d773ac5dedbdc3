/*
 * Opens, finds and reuses the editors' workspaces, kept in one map by editor id. editor_connect
 * fills the map, while find_editor only looks in it. Both hand out pointers into the map, which
 * stay good while other editors come and go but not once their own is erased.
 */
#include "corvane/app_state.h"

namespace quorvel {

AppResult<EditorConnection*> AppState::editor_connect(const std::string& editor_type,
                                                      const std::string& editor_id) {
    // An open editor is returned whatever editor_type says; the type matters only when it is first
    // opened.
    if (auto it = editors.find(editor_id); it != editors.end()) return &it->second;
    std::string path;
    if (editor_type == "tasks") {
        // Without a data folder there is no tasks database to open; a file
        // at the root would be a different one.
        if (db_path.empty()) {
            return fail(
                AppError::message("The tasks database cannot be located: the application "
                                  "data folder is unknown"));
        }
        path = db_path + "/tasks.sqlite";
    }
    auto session = EditorConnection::new_from(path);
    if (!session) {
        return fail(AppError::unspecified("the workspace could not be opened: " +
                                          session.error().display()));
    }
    auto [it, inserted] = editors.emplace(editor_id, std::move(*session));
    return &it->second;
}

AppResult<EditorConnection*> AppState::find_editor(const std::string& editor_id) {
    auto it = editors.find(editor_id);
    if (it == editors.end())
        return fail(AppError::unspecified("Editor " + editor_id + " is not open"));
    return &it->second;
}

// Answers with two booleans, so neither the hash nor the password leaves the state.
Json AppState::setup_summary() const {
    Json summary = Json::object();
    summary["has_secret_hash"] = !setup.secret_hash.empty();
    summary["has_secret_key"] = !secret_key.empty();
    return summary;
}

}  // namespace quorvel
