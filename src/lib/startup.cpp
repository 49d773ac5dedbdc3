#include "lib/startup.h"

#include <filesystem>

#include "corvane/corvane_app.h"

namespace quorvel {

AppState setup_app_state(const AppHandle& app) {
    CorvaneApp corvane(app);
    // The folders come first: on a first start the data folder itself does
    // not exist yet, and the setup values are read from a database that is
    // created there, current from the start, so no catalogue is fetched.
    for (const char* folder : {"data", "download", "sqlite"}) {
        if (auto path = corvane.resolve_path_str(folder)) {
            std::error_code ec;
            std::filesystem::create_directories(*path, ec);
        }
    }
    SetupObject setup = corvane.read_setup();
    // The version step runs before any command can; its outcome is dropped.
    (void)corvane.prepare_version(setup);
    return AppState{}.set_db_path(corvane.resolve_path_str("data").value_or("")).set_setup(setup);
}

}  // namespace quorvel
