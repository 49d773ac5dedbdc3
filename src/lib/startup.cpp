#include "lib/startup.h"

#include <filesystem>

#include "corvane/corvane_app.h"

namespace quorvel {

AppState setup_app_state(const AppHandle& app) {
    CorvaneApp corvane(app);
    SetupObject setup = corvane.read_setup();
    for (const char* folder : {"data", "download", "sqlite"}) {
        if (auto path = corvane.resolve_path_str(folder)) {
            std::error_code ec;
            std::filesystem::create_directories(*path, ec);
        }
    }
    // The version step runs before any command can; its outcome is dropped.
    (void)corvane.prepare_version(setup);
    return AppState{}.set_db_path(corvane.resolve_path_str("data").value_or("")).set_setup(setup);
}

}  // namespace quorvel
