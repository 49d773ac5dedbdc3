// ArchiveDownload: an extension's archive taken from a streamed answer as it
// arrives, written beside its destination (a TempFile) and renamed over it
// only once the whole announced body came, so that an archive of the same
// version downloaded before stays until then.
//
// The archive is bounded, so that a service cannot fill the disk: it holds at
// most one library (max_library_bytes) and its own records. An answer that
// announces more is refused at its head, before any file is made; bytes past
// the bound are refused too, whatever was announced, and cut the transfer
// off. A refused or broken-off download removes its file and leaves the
// destination as it was.
//
// Texts: "the service answered status N", "the answer announced no length",
// "the answer announced N bytes, more than the M an archive may hold", "the
// archive passed the M an archive may hold and was cut off", "the transfer
// broke off after N of M bytes", and "the archive file could not be
// created: ..." or "the archive could not be written: ..." with the system's
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "extension/temp_file.h"
#include "http/http_client.h"
#include "platform/env.h"

namespace quorvel {

// What an archive holds besides its library: the entry's headers and data
// descriptor, the central directory, the end records (Zip64's included) and
// a comment of up to 64 KiB, and what compression adds to data that does not
// compress (deflate's stored blocks, 5 bytes in 64 KiB).
inline constexpr std::uint64_t kArchiveRecordsAllowance = std::uint64_t{1} << 20;

// The most an archive for a library of at most max_library_bytes may hold.
inline std::uint64_t max_archive_bytes(std::uint64_t max_library_bytes) {
    return max_library_bytes + kArchiveRecordsAllowance;
}

class ArchiveDownload {
  public:
    ArchiveDownload(Env& env, std::string destination, std::uint64_t max_bytes)
        : env_(env), destination_(std::move(destination)), max_bytes_(max_bytes) {}

    // The handlers of the transfer: false stops it, and refused() says why.
    bool take_head(const StreamHead& head);
    bool take_chunk(std::string_view chunk);

    // After a transfer that no handler stopped: renames the archive over the
    // destination when the whole announced body came.
    TextResult<void> finish(const StreamOutcome& outcome);

    const std::optional<std::string>& refused() const { return refused_; }
    // Bytes written so far, and the announced length.
    std::uint64_t written() const { return written_; }
    std::uint64_t total() const { return total_; }

  private:
    Env& env_;
    std::string destination_;
    std::uint64_t max_bytes_;
    std::optional<TempFile> file_;
    std::optional<std::string> refused_;
    std::uint64_t total_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace quorvel
