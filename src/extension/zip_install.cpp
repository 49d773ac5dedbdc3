/*
 * Copies one named entry of a zip archive into a destination file, with libarchive doing the
 * decoding. Archive bytes are pulled through two callbacks that share an ArchiveSource, whose
 * position is moved by both reads and seeks. install_zip_entry walks the headers to the wanted
 * entry, checks it, then moves its data chunk by chunk into a TempFile, and the destination is
 * replaced only at the final commit. extract_zip_entry is the same operation with the failure
 * reduced to its text. The leftover sweep and the name check stand apart from that path.
 */
#include "extension/zip_install.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "extension/temp_file.h"
#include "util/size_text.h"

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
    // First letters are left off so that either case matches: "nsupported" is found in both
    // "Unsupported" and "unsupported".
    for (const char* word : {"nsupported", "not supported", "ncrypt", "assphrase"}) {
        if (msg.find(word) != std::string::npos) return true;
    }
    return false;
}

std::string zip_failure(archive* a) {
    const std::string msg = reader_text(a);
    return (says_unsupported(msg) ? "unsupported Zip archive: " : "invalid Zip archive: ") + msg;
}

// libarchive reads the archive through these, so its reads are the Env's.
struct ArchiveSource {
    ReadableFile& file;
    std::uint64_t position = 0;
    // libarchive reads from this buffer after the callback has returned, so it lives here and not
    // on the callback's stack.
    std::vector<char> block = std::vector<char>(64 * 1024);
};

la_ssize_t read_archive(archive* a, void* data, const void** out) {
    auto& source = *static_cast<ArchiveSource*>(data);
    auto got = source.file.read_at(source.position, source.block);
    if (!got) {
        // The text is stored on the archive, where reader_text picks it up once the libarchive
        // call fails.
        archive_set_error(a, EIO, "%s", got.error().c_str());
        return ARCHIVE_FATAL;
    }
    source.position += *got;
    *out = source.block.data();
    // At the end of the file this is 0, which libarchive takes as the end of input.
    return static_cast<la_ssize_t>(*got);
}

la_int64_t seek_archive(archive*, void* data, la_int64_t offset, int whence) {
    auto& source = *static_cast<ArchiveSource*>(data);
    // Stays 0 for SEEK_SET. With SEEK_END, a file of 1000 bytes and an offset of -22 give position
    // 978.
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(source.position);
    if (whence == SEEK_END) base = static_cast<la_int64_t>(source.file.size());
    if (base + offset < 0) return ARCHIVE_FATAL;
    source.position = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

std::string too_large(const std::string& entry_name, std::uint64_t max_bytes) {
    return "unsupported Zip archive: " + entry_name + " is larger than " +
           util::size_text(max_bytes);
}

}  // namespace

void remove_install_leftovers(const std::string& folder) {
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop ends at once and nothing is reported.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code type_ec;
        // symlink_status does not follow links, so a link to a regular file is skipped.
        const auto type = it->symlink_status(type_ec).type();
        if (type_ec || type != std::filesystem::file_type::regular) continue;
        if (!is_temp_name(it->path().filename().string())) continue;
        // Kept apart from ec, so one file that cannot be removed does not end the scan.
        std::error_code removed;
        std::filesystem::remove(it->path(), removed);
    }
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 3 is spelled out because the set contains a NUL, which would otherwise end the
    // literal.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<void, ExtractFailure> install_zip_entry(const std::string& archive_path,
                                                      const std::string& entry_name,
                                                      const std::string& destination, Env& env,
                                                      std::uint64_t max_bytes) {
    auto failure = [](std::string text) {
        return std::unexpected(ExtractFailure{std::move(text), false});
    };
    // The archive must open as a file first: its failure is the system's text.
    auto file = env.open_readable(archive_path);
    if (!file) return failure(std::move(file.error()));
    if ((*file)->is_directory()) return failure("i/o error: " + system_error_text(EISDIR));
    // Declared before the archive handle, so it is destroyed after it; the handle holds a raw
    // pointer to it.
    ArchiveSource source{**file};

    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    archive_read_set_read_callback(a.get(), read_archive);
    archive_read_set_seek_callback(a.get(), seek_archive);
    archive_read_set_callback_data(a.get(), &source);
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
        return failure("invalid Zip archive: " + reader_text(a.get()));
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return failure("specified file not found in archive");
        // ARCHIVE_WARN itself passes, so an entry whose header reads with a warning is still
        // compared by name.
        if (r < ARCHIVE_WARN) return failure(zip_failure(a.get()));
        const char* name = archive_entry_pathname(entry);
        // The first entry with the name wins; later duplicates are never reached.
        if (name != nullptr && entry_name == name) break;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) {
        return failure("invalid Zip archive: " + entry_name + " is not a regular file");
    }
    if (archive_entry_is_encrypted(entry)) {
        return failure("unsupported Zip archive: encrypted file");
    }

    // The reader checks the declared size only once the whole entry has
    // been handed out, so the bound is kept here, chunk by chunk.
    std::optional<std::uint64_t> declared;
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0) {
        declared = static_cast<std::uint64_t>(archive_entry_size(entry));
        if (*declared > max_bytes) return failure(too_large(entry_name, max_bytes));
    }

    TempFile out(env, destination);
    if (const auto& created = out.error(); created) return failure(*created);
    char buf[256 * 1024];
    std::uint64_t written = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) return failure(zip_failure(a.get()));
        const auto size = static_cast<std::size_t>(n);
        // Tested before the write: with 300000 bytes declared and 262144 written, a chunk of 40000
        // makes 302144 and is refused whole.
        if (declared && written + size > *declared) {
            return failure("invalid Zip archive: " + entry_name + " holds more than the " +
                           std::to_string(*declared) + " bytes it declares");
        }
        // Still needed when no size was declared, as nothing else then limits the output.
        if (written + size > max_bytes) return failure(too_large(entry_name, max_bytes));
        if (auto w = out.write(std::string_view(buf, size)); !w) {
            return failure(std::move(w.error()));
        }
        written += size;
    }
    if (auto committed = out.commit(); !committed) {
        // The one failure that can carry a true flag; those built by the failure lambda come
        // before the rename and say false.
        return std::unexpected(ExtractFailure{std::move(committed.error()), out.in_place()});
    }
    return {};
}

TextResult<void> extract_zip_entry(const std::string& archive_path, const std::string& entry_name,
                                   const std::string& destination, Env& env,
                                   std::uint64_t max_bytes) {
    auto r = install_zip_entry(archive_path, entry_name, destination, env, max_bytes);
    if (!r) return fail_text(std::move(r.error().text));
    return {};
}

}  // namespace quorvel
