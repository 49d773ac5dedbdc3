// Taking one library out of an extension's zip archive. The entry is read
// through libarchive (which checks each entry's CRC-32), written to a
// temporary file beside the destination and renamed over it, so a library
// that a workspace has loaded is never truncated in place and a failed
// extraction leaves the old file as it was.
//
// Failure texts: the system's text when the archive cannot be opened;
// "invalid Zip archive: ..." for damage, "unsupported Zip archive: ..." for
// what the reader cannot decode (compression methods, encryption);
// "specified file not found in archive" when no top-level entry has the name.
// An entry that is not a regular file (a symbolic link, a folder) is refused
// as damage: it holds no library.
//
// The library is bounded: at most max_bytes (1 GiB unless a caller says
// less), and never more than the size its entry declares, so that a small
// archive cannot fill the disk. An entry that declares more than max_bytes is
// refused before anything is written ("unsupported Zip archive: NAME is
// larger than 1 GiB"); one that inflates past what it declares is cut off
// before the first byte beyond it is written ("invalid Zip archive: NAME
// holds more than the N bytes it declares"), and past max_bytes likewise.
// Either way the temporary file is removed and the old library stays.
//
// A failing write, sync or rename of the
// temporary file answers the system's text and removes that file; a failing
// sync of the folder after the rename answers its text too, though the new
// library is then in place (install_zip_entry says so).
//
// Every read of the archive and every write, sync, rename and removal goes
// through the Env; the temporary file's name comes from its clock and random
// bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "error/app_error.h"
#include "platform/env.h"

namespace quorvel {

// The most a library taken out of an archive may hold.
inline constexpr std::uint64_t kMaxLibraryBytes = std::uint64_t{1} << 30;

TextResult<void> extract_zip_entry(const std::string& archive_path, const std::string& entry_name,
                                   const std::string& destination, Env& env = *Env::default_env(),
                                   std::uint64_t max_bytes = kMaxLibraryBytes);

// A failed extraction: its text, and whether the new library had already
// replaced the old one (only a failing sync of the folder after the rename
// leaves it so, whole and loadable).
struct ExtractFailure {
    std::string text;
    bool in_place = false;
};

// extract_zip_entry, telling a failure after the rename from the others.
std::expected<void, ExtractFailure> install_zip_entry(const std::string& archive_path,
                                                      const std::string& entry_name,
                                                      const std::string& destination, Env& env,
                                                      std::uint64_t max_bytes = kMaxLibraryBytes);

// Removes the temporary files that an extraction or a download cut off (by
// a crash or a power cut) left in the folder, and nothing else: names of the
// form "." + file name + "." + ten lowercase hexadecimal digits (TempFile's).
// Only safe while nothing can be writing into the folder.
void remove_install_leftovers(const std::string& folder);

// True for a name that can stand as one path component: not empty, not
// "." or "..", without "/", "\\" or NUL.
bool is_plain_name(std::string_view name);

}  // namespace quorvel
