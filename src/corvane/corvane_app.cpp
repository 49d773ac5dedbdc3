#include "corvane/corvane_app.h"

#include "util/json.h"

namespace quorvel {

AppResult<std::string> CorvaneApp::resolve_path_str(std::string_view relative) const {
    auto dir = app ? app->app_data_dir() : std::nullopt;
    if (!dir)
        return fail(AppError::unspecified("the application data folder cannot be determined"));
    std::string joined = (*dir / std::filesystem::path(relative)).string();
    if (!util::is_valid_utf8(joined)) return fail(AppError::unspecified("the path is not UTF-8"));
    return joined;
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
