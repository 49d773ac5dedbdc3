/*
 * Works out the data folder's path: an absolute XDG_DATA_HOME wins, then HOME, then the user's
 * passwd entry.
 */
#include "platform/shell.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quorvel {

std::optional<std::filesystem::path> default_app_data_dir() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string home_dir = home && *home ? home : "";
        if (home_dir.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home_dir = pw->pw_dir;
        }
        // A relative HOME such as "me" ends here with no folder; the passwd entry is consulted
        // only when HOME is unset or empty.
        if (home_dir.empty() || home_dir.front() != '/') return std::nullopt;
        base = std::filesystem::path(home_dir) / ".local" / "share";
    }
    return base / std::string(kAppIdentifier);
}

}  // namespace quorvel
