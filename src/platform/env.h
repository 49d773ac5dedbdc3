// Env: the operating system as the back end reaches it where a fault must be
// something a test can cause on purpose: the files an installation and a
// download write, the archive an installation reads, the clock, random bytes
// and the threads of task runs. Env::default_env() is the real one; a test
// hands CorvaneApp (and extract_zip_entry) another that fails on cue.
//
// Every failure is answered as the system's text for its error number
// (system_error_text), because that text is what a reply shows; an Env that
// makes faults up must answer the same texts to be taken for the disk.
//
// Threads. An Env is shared by every command and by the run threads it
// started, so each implementation must take calls from any thread at once.
// Files are used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "error/app_error.h"

namespace quorvel {

// The strerror-like text of an error number, as std::system_category has it.
std::string system_error_text(int err);

// A file open for writing. Dropping it closes it and forgets any failure of
// that close.
class WritableFile {
  public:
    virtual ~WritableFile() = default;
    // Writes all of data after what was written before, or fails; after a
    // failure part of data may be on disk.
    virtual TextResult<void> append(std::string_view data) = 0;
    // Makes what was written survive a power cut (fsync).
    virtual TextResult<void> sync() = 0;
    // Closes the file; nothing may be called on it afterwards.
    virtual TextResult<void> close() = 0;
};

// A file open for reading at any offset.
class ReadableFile {
  public:
    virtual ~ReadableFile() = default;
    // A folder opens like a file on this system; its reads are what fail.
    virtual bool is_directory() const = 0;
    virtual std::uint64_t size() const = 0;
    // Up to out.size() bytes from offset; 0 at the end of the file.
    virtual TextResult<std::size_t> read_at(std::uint64_t offset, std::span<char> out) = 0;
};

enum class WriteMode {
    // A new file; one already at the path is a failure (EEXIST).
    create_new,
    // The file at the path emptied, or a new one.
    replace,
};

class Env {
  public:
    virtual ~Env() = default;

    // The real Env. It lives until the process ends, so detached run threads
    // may hold it past main.
    static const std::shared_ptr<Env>& default_env();

    // ---- files ----
    // A file made here is 0600 under any umask (an existing one replaced
    // keeps its mode).
    virtual TextResult<std::unique_ptr<WritableFile>> open_writable(const std::string& path,
                                                                    WriteMode mode) = 0;
    virtual TextResult<std::unique_ptr<ReadableFile>> open_readable(const std::string& path) = 0;
    // Replaces `to` in one step (rename(2)).
    virtual TextResult<void> rename_file(const std::string& from, const std::string& to) = 0;
    // Makes the entries of a folder (a rename into it) survive a power cut.
    virtual TextResult<void> sync_folder(const std::string& path) = 0;
    virtual TextResult<void> remove_file(const std::string& path) = 0;

    // ---- time and chance ----
    virtual std::chrono::system_clock::time_point now() = 0;
    // Fills every byte of out from a cryptographic source, or fails.
    virtual TextResult<void> random_bytes(std::span<std::uint8_t> out) = 0;

    // ---- threads ----
    // Runs body on a new thread that nobody joins. False when no thread can
    // be made; body has then not run and never will.
    virtual bool start_thread(std::function<void()> body) = 0;
};

using EnvHandle = std::shared_ptr<Env>;

}  // namespace quorvel
