#include "startup/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "corvane/corvane_app.h"
#include "extension/zip_install.h"
#include "platform/private_files.h"

namespace quorvel {

namespace {

// Whether no other process works on the data folder. Every process that
// starts on a folder holds a shared lock on its "instance.lock" for the rest
// of its life; one that finds no other holder may take the exclusive lock
// for a moment, and only then may it treat what was left "started" as
// belonging to a process that has ended. A folder this process already
// started on is never its alone: its runs may be going.
bool sole_user_of(const std::string& folder) {
    static std::mutex m;
    static std::set<std::string> held;
    std::lock_guard<std::mutex> lk(m);
    if (held.count(folder)) return false;
    const std::string path = (std::filesystem::path(folder) / "instance.lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sole = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The descriptor stays open on purpose: the shared lock lasts as long
    // as the process.
    (void)::flock(fd, LOCK_SH);
    held.insert(folder);
    return sole;
}

}  // namespace

WindowConfig main_window_config() {
    WindowConfig c = WindowConfig::new_("main").set_route("/");
    c.title = "Quorvel";
    c.width = 550;
    c.height = 650;
    c.min_width = 470;
    c.min_height = 350;
    c.title_visible = false;
    return c;
}

AppState setup_app_state(const AppHandle& app) {
    CorvaneApp corvane(app);
    // On a first start the data folder itself does not exist yet: it is
    // made first, so that the setup values are read from a database created
    // there, current from the start (no catalogue is fetched). It is the
    // user's alone, and so are the databases an earlier start left and the
    // lock, which whoever came first made and every start keeps.
    if (auto root = corvane.resolve_path_str("")) {
        (void)make_private_folder(*root, true);
        for (const char* database : {"system.sqlite", "data/tasks.sqlite"}) {
            for (const char* suffix : {"", "-wal", "-shm"}) {
                narrow_private_file(*root + "/" + database + suffix);
            }
        }
        narrow_private_file(*root + "/instance.lock");
    }
    SetupObject setup = corvane.read_setup();
    // A folder that cannot be made does not stop the start.
    (void)corvane.prepare_app();
    // The version step runs before any command can; its outcome is dropped.
    (void)corvane.prepare_version(setup);
    // What an earlier process left half done: its runs, and the temporary
    // files of an installation or a download it did not finish.
    if (auto root = corvane.resolve_path_str(""); root && sole_user_of(*root)) {
        (void)corvane.stop_interrupted_runs();
        if (auto libraries = corvane.resolve_path_str("sqlite")) {
            remove_install_leftovers(*libraries);
        }
        if (auto archives = corvane.resolve_path_str("download")) {
            remove_install_leftovers(*archives);
        }
    }
    return AppState{}.set_db_path(corvane.resolve_path_str("data").value_or("")).set_setup(setup);
}

}  // namespace quorvel
