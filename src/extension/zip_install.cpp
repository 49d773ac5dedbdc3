#include "extension/zip_install.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "util/ids.h"

namespace quorvel {

namespace {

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

// A file beside the destination that is renamed over it once complete.
class TempFile {
  public:
    TempFile(Env& env, const std::string& destination) : env_(env) {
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
    ~TempFile() {
        file_.reset();
        // A removal that fails leaves the file to the sweep at the next start.
        if (!committed_ && !error_) (void)env_.remove_file(path_);
    }
    // The system's text when the file could not be created.
    const std::optional<std::string>& error() const { return error_; }
    TextResult<void> write(const void* data, std::size_t size) {
        return file_->append(std::string_view(static_cast<const char*>(data), size));
    }
    TextResult<void> commit(const std::string& destination) {
        // Closed even when the sync failed; the sync's failure is the one told.
        auto synced = file_->sync();
        auto closed = file_->close();
        file_.reset();
        if (!synced) return synced;
        if (!closed) return closed;
        if (auto renamed = env_.rename_file(path_, destination); !renamed) return renamed;
        committed_ = true;
        // Makes the rename survive a power cut.
        return env_.sync_folder(std::filesystem::path(destination).parent_path().string());
    }

  private:
    Env& env_;
    std::string path_;
    std::unique_ptr<WritableFile> file_;
    std::optional<std::string> error_;
    bool committed_ = false;
};

// libarchive reads the archive through these, so its reads are the Env's.
struct ArchiveSource {
    ReadableFile& file;
    std::uint64_t position = 0;
    std::vector<char> block = std::vector<char>(64 * 1024);
};

la_ssize_t read_archive(archive* a, void* data, const void** out) {
    auto& source = *static_cast<ArchiveSource*>(data);
    auto got = source.file.read_at(source.position, source.block);
    if (!got) {
        archive_set_error(a, EIO, "%s", got.error().c_str());
        return ARCHIVE_FATAL;
    }
    source.position += *got;
    *out = source.block.data();
    return static_cast<la_ssize_t>(*got);
}

la_int64_t seek_archive(archive*, void* data, la_int64_t offset, int whence) {
    auto& source = *static_cast<ArchiveSource*>(data);
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(source.position);
    if (whence == SEEK_END) base = static_cast<la_int64_t>(source.file.size());
    if (base + offset < 0) return ARCHIVE_FATAL;
    source.position = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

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
                                   const std::string& destination, Env& env) {
    // The archive must open as a file first: its failure is the system's text.
    auto file = env.open_readable(archive_path);
    if (!file) return fail_text(std::move(file.error()));
    if ((*file)->is_directory()) return fail_text("i/o error: " + system_error_text(EISDIR));
    ArchiveSource source{**file};

    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    archive_read_set_read_callback(a.get(), read_archive);
    archive_read_set_seek_callback(a.get(), seek_archive);
    archive_read_set_callback_data(a.get(), &source);
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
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

    TempFile out(env, destination);
    if (auto failure = out.error(); failure) return fail_text(*failure);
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
