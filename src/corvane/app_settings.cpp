// The settings screens' facts and the clearing of the user's data.
#include <sqlite3.h>

#include <algorithm>

#include "corvane/app_state.h"
#include "corvane/corvane_app.h"

namespace quorvel {

AppResult<AppSettings> CorvaneApp::read_settings() const {
    auto extensions = resolve_path_str("sqlite");
    if (!extensions) return fail(extensions.error());
    const std::string data = resolve_path_str("data").value_or("");
    const std::string site(kProviderUrl);
    return AppSettings{"Quorvel", "0.2.4", "2026", site + "/feedback#desktop",
                       std::string(kProviderName), site, site + "/h/desktop", *extensions,
                       // The library this program runs on, not a text fixed at build.
                       sqlite3_libversion(), data + "/tasks.sqlite"};
}

void CorvaneApp::clear_ui_settings() const {
    if (app) app->clear_website_data("main");
}

void CorvaneApp::clear_data(AppState& state, const std::vector<std::string>& names) const {
    state.editors.clear();
    const auto named = [&](std::string_view group) {
        return std::find(names.begin(), names.end(), group) != names.end();
    };
    if (named("user_settings")) clear_ui_settings();
    if (named("connections")) (void)clear_connections();
    if (named("tasks")) (void)clear_tasks();
    if (named("events")) (void)clear_events();
}

}  // namespace quorvel
