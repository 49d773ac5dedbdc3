#include "platform/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include "util/encrypt/random.h"

namespace quorvel {

std::string system_error_text(int err) {
    return std::system_category().message(err);
}

namespace {

std::unexpected<std::string> fail_errno() {
    return std::unexpected(system_error_text(errno));
}

// Files written whole and then synced (downloads, installed libraries): the
// kernel is asked to start writing each few megabytes out as soon as they
// are written, so that the closing sync waits for the last of them only
// rather than for the whole file.
class PosixWritableFile : public WritableFile {
  public:
    explicit PosixWritableFile(int fd) : fd_(fd) {}
    ~PosixWritableFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    TextResult<void> append(std::string_view data) override {
        while (!data.empty()) {
            const ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail_errno();
            }
            data.remove_prefix(static_cast<std::size_t>(n));
            written_ += static_cast<off_t>(n);
        }
        if (written_ - started_ >= kWriteBehind) {
            // A hint only: where it is refused, the sync does it all.
            (void)::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
        return {};
    }
    TextResult<void> sync() override {
        if (::fsync(fd_) != 0) return fail_errno();
        return {};
    }
    TextResult<void> close() override {
        const int fd = fd_;
        fd_ = -1;
        // Linux releases the descriptor even when close fails, so it is
        // never retried.
        if (::close(fd) != 0) return fail_errno();
        return {};
    }

  private:
    static constexpr off_t kWriteBehind = off_t{4} << 20;
    int fd_;
    off_t written_ = 0;  // bytes appended
    off_t started_ = 0;  // of them, asked to be written out
};

class PosixReadableFile : public ReadableFile {
  public:
    PosixReadableFile(int fd, const struct stat& st)
        : fd_(fd),
          is_directory_(S_ISDIR(st.st_mode)),
          size_(static_cast<std::uint64_t>(st.st_size)) {}
    ~PosixReadableFile() override { ::close(fd_); }
    bool is_directory() const override { return is_directory_; }
    std::uint64_t size() const override { return size_; }
    TextResult<std::size_t> read_at(std::uint64_t offset, std::span<char> out) override {
        for (;;) {
            const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return fail_errno();
        }
    }

  private:
    int fd_;
    bool is_directory_;
    std::uint64_t size_;
};

class PosixEnv : public Env {
  public:
    TextResult<std::unique_ptr<WritableFile>> open_writable(const std::string& path,
                                                            WriteMode mode) override {
        const int how = mode == WriteMode::create_new ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
        // The user's alone whatever the umask, as the databases are: the
        // folders' 0700 does not go with a file copied or moved out of them.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | how, 0600);
        if (fd < 0) return fail_errno();
        return std::make_unique<PosixWritableFile>(fd);
    }
    TextResult<std::unique_ptr<ReadableFile>> open_readable(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail_errno();
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(system_error_text(err));
        }
        return std::make_unique<PosixReadableFile>(fd, st);
    }
    TextResult<void> rename_file(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno();
        return {};
    }
    TextResult<void> sync_folder(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail_errno();
        const int synced = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        if (synced != 0) return std::unexpected(system_error_text(synced));
        return {};
    }
    TextResult<void> remove_file(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return fail_errno();
        return {};
    }

    std::chrono::system_clock::time_point now() override {
        return std::chrono::system_clock::now();
    }
    TextResult<void> random_bytes(std::span<std::uint8_t> out) override {
        return util::encrypt::fill_random(out);
    }

    bool start_thread(std::function<void()> body) override {
        try {
            std::thread(std::move(body)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        } catch (const std::bad_alloc&) {
            // The new thread's stack or state could not be had: as refused.
            return false;
        }
    }
};

}  // namespace

const std::shared_ptr<Env>& Env::default_env() {
    // Never destroyed: a detached run thread may still use it while static
    // objects are torn down at exit.
    static const auto* env = new std::shared_ptr<Env>(std::make_shared<PosixEnv>());
    return *env;
}

}  // namespace quorvel
