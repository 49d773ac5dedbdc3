#include "extension/zip_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "util/ids.h"

namespace quorvel {

namespace {

std::string os_error_text(int err) {
    return std::system_category().message(err);
}

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string reader_text(archive* a) {
    const char* msg = archive_error_string(a);
    return msg ? msg : "unknown error";
}

bool says_unsupported(const std::string& msg) {
    for (const char* word : {"nsupported", "not supported", "ncrypt", "assphrase"}) {
        if (msg.find(word) != std::string::npos) return true;
    }
    return false;
}

std::string zip_failure(archive* a) {
    const std::string msg = reader_text(a);
    return (says_unsupported(msg) ? "unsupported Zip archive: " : "invalid Zip archive: ") + msg;
}

constexpr std::size_t kTempSuffix = 10;

bool is_temp_name(std::string_view name) {
    // "." name "." then the suffix.
    if (name.size() < kTempSuffix + 3 || name.front() != '.') return false;
    const std::size_t dot = name.size() - kTempSuffix - 1;
    if (name[dot] != '.') return false;
    for (const char c : name.substr(dot + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Makes a rename in the folder survive a power cut.
int sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return synced;
}

// A file beside the destination that is renamed over it once complete.
class TempFile {
  public:
    explicit TempFile(const std::string& destination) {
        const auto dest = std::filesystem::path(destination);
        path_ = (dest.parent_path() /
                 ("." + dest.filename().string() + "." + util::rand_str(kTempSuffix)))
                    .string();
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) error_ = errno;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }
    int error() const { return error_; }
    TextResult<void> write(const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail_text(os_error_text(errno));
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    }
    TextResult<void> commit(const std::string& destination) {
        const int synced = ::fsync(fd_) == 0 ? 0 : errno;
        const int closed = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        if (synced != 0 || closed != 0) return fail_text(os_error_text(synced ? synced : closed));
        if (::rename(path_.c_str(), destination.c_str()) != 0)
            return fail_text(os_error_text(errno));
        committed_ = true;
        if (const int err = sync_folder(std::filesystem::path(destination).parent_path()); err) {
            return fail_text(os_error_text(err));
        }
        return {};
    }

  private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
};

}  // namespace

void remove_install_leftovers(const std::string& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code type_ec;
        const auto type = it->symlink_status(type_ec).type();
        if (type_ec || type != std::filesystem::file_type::regular) continue;
        if (!is_temp_name(it->path().filename().string())) continue;
        std::error_code removed;
        std::filesystem::remove(it->path(), removed);
    }
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

TextResult<void> extract_zip_entry(const std::string& archive_path, const std::string& entry_name,
                                   const std::string& destination) {
    // The archive must open as a file first: its failure is the system's text.
    {
        const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail_text(os_error_text(errno));
        struct stat st {};
        const bool is_dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        ::close(fd);
        if (is_dir) return fail_text("i/o error: " + os_error_text(EISDIR));
    }
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return fail_text("invalid Zip archive: " + reader_text(a.get()));
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return fail_text("specified file not found in archive");
        if (r < ARCHIVE_WARN) return fail_text(zip_failure(a.get()));
        const char* name = archive_entry_pathname(entry);
        if (name != nullptr && entry_name == name) break;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) {
        return fail_text("invalid Zip archive: " + entry_name + " is not a regular file");
    }
    if (archive_entry_is_encrypted(entry)) {
        return fail_text("unsupported Zip archive: encrypted file");
    }

    TempFile out(destination);
    if (out.error() != 0) return fail_text(os_error_text(out.error()));
    char buf[256 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) return fail_text(zip_failure(a.get()));
        if (auto w = out.write(buf, static_cast<std::size_t>(n)); !w) return w;
    }
    return out.commit(destination);
}

}  // namespace quorvel
