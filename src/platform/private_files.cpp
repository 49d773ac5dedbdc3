#include "platform/private_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/env.h"

namespace quorvel {

namespace {

constexpr mode_t kGroupOrOthers = S_IRWXG | S_IRWXO;

// Follows a symbolic link on purpose: a data folder moved elsewhere and
// linked back is still the user's folder.
void narrow(const std::string& path, bool folder, mode_t to) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & kGroupOrOthers) != 0) (void)::chmod(path.c_str(), to);
}

}  // namespace

TextResult<void> make_private_folder(const std::string& path, bool parents) {
    std::filesystem::path folder(path);
    // "a/b/" names the folder b, not a folder inside it.
    if (!folder.has_filename()) folder = folder.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (parents && folder.has_parent_path()) {
            std::filesystem::create_directories(folder.parent_path(), ec);
        }
        if (::mkdir(folder.c_str(), S_IRWXU) == 0) return {};
        const int err = errno;
        // Another process may have made it in the meantime.
        if (err != EEXIST || !std::filesystem::is_directory(folder, ec)) {
            return fail_text("cannot create " + path + ": " + system_error_text(err));
        }
    }
    narrow(folder.string(), true, S_IRWXU);
    return {};
}

void narrow_private_file(const std::string& path) {
    narrow(path, false, S_IRUSR | S_IWUSR);
}

}  // namespace quorvel
