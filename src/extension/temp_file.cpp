/*
 * Writes a file under a temporary name beside its destination and renames it into place on commit.
 * The constructor opens it, write appends, and commit may run once, since it gives up the file
 * handle. The destructor removes what was not committed.
 */
#include "extension/temp_file.h"

#include <filesystem>

#include "util/ids.h"

namespace quorvel {

namespace {

constexpr std::size_t kTempSuffix = 10;

}  // namespace

bool is_temp_name(std::string_view name) {
    // "." name "." then the suffix.
    if (name.size() < kTempSuffix + 3 || name.front() != '.') return false;
    // The shortest name accepted has 13 characters: in ".a.0123456789" the second dot is at 13 -
    // 10 - 1 = 2.
    const std::size_t dot = name.size() - kTempSuffix - 1;
    if (name[dot] != '.') return false;
    for (const char c : name.substr(dot + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

TempFile::TempFile(Env& env, const std::string& destination)
    : env_(env), destination_(destination) {
    const auto dest = std::filesystem::path(destination);
    path_ = (dest.parent_path() /
             ("." + dest.filename().string() + "." + util::rand_str(env, kTempSuffix)))
                .string();
    auto opened = env_.open_writable(path_, WriteMode::create_new);
    if (opened) {
        file_ = std::move(*opened);
    } else {
        error_ = std::move(opened.error());
    }
}

TempFile::~TempFile() {
    file_.reset();
    // After a failed open there is no file of ours to remove.
    if (!committed_ && !error_) (void)env_.remove_file(path_);
}

TextResult<void> TempFile::write(std::string_view data) {
    return file_->append(data);
}

TextResult<void> TempFile::commit() {
    // Closed even when the sync failed; the sync's failure is the one told.
    auto synced = file_->sync();
    auto closed = file_->close();
    file_.reset();
    if (!synced) return synced;
    if (!closed) return closed;
    if (auto renamed = env_.rename_file(path_, destination_); !renamed) return renamed;
    // Set before the folder's sync, so a failure there does not make the destructor remove a file
    // already renamed.
    committed_ = true;
    return env_.sync_folder(std::filesystem::path(destination_).parent_path().string());
}

}  // namespace quorvel
