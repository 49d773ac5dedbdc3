/*
 * Turns the application data folder into full paths, and makes the folders and opens the system
 * database on them. prepare_app and system_db_conn both go through resolve_path_str, so an unknown
 * folder stops either before it creates anything.
 */
#include "corvane/corvane_app.h"

#include <filesystem>
#include <vector>

#include "platform/private_files.h"
#include "util/json.h"

namespace quorvel {

AppResult<std::string> CorvaneApp::resolve_path_str(std::string_view relative) const {
    auto dir = app ? app->app_data_dir() : std::nullopt;
    // A null app handle ends here too, just like a shell that knows no folder.
    if (!dir)
        return fail(AppError::unspecified("the application data folder cannot be determined"));
    std::string joined = (*dir / std::filesystem::path(relative)).string();
    if (!util::is_valid_utf8(joined)) return fail(AppError::unspecified("the path is not UTF-8"));
    return joined;
}

AppResult<void> CorvaneApp::prepare_app() const {
    // All three paths are resolved before the first folder is made, so a path failure leaves
    // nothing half created.
    std::vector<std::string> paths;
    for (const char* folder : {"data", "download", "sqlite"}) {
        auto path = resolve_path_str(folder);
        if (!path) return fail(path.error());
        paths.push_back(std::move(*path));
    }
    for (const std::string& path : paths) {
        if (auto made = make_private_folder(path, false); !made) {
            return fail(AppError::unspecified(std::move(made.error())));
        }
    }
    return {};
}

AppResult<SystemStorage> CorvaneApp::system_db_conn() const {
    auto path = resolve_path_str("system.sqlite");
    if (!path) {
        return fail(AppError::message("The application data folder cannot be determined"));
    }
    auto storage = SystemStorage::for_conn_string(*path);
    if (!storage) return fail(storage.error());
    return std::move(*storage);
}

}  // namespace quorvel
