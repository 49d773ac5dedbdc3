// An Env over the real one that fails chosen operations the way the machine
// would: a disk that fills up part way through a write, a device whose sync
// or read fails, a refused rename, a random source that does not answer, a
// process that can make no more threads. It answers the system's text for
// the error number, as the real Env does. It can also hold the threads of
// task runs until the test lets them go, and stop its clock.
//
// Everything it does not fail it hands to the real Env, so the files it lets
// through are on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace quorvel::testing {

class FaultEnv : public Env {
  public:
    enum class Op {
        create,  // open_writable
        write,   // WritableFile::append
        sync,    // WritableFile::sync
        rename,  // rename_file, matched on either path
        sync_folder,
        remove,
        open_read,
        read,  // ReadableFile::read_at
        random,
        start_thread,
    };

    // From now on every `op` on a path that contains `where` fails with the
    // text of `err`. A write first lets `room` more bytes of each such file
    // through, as a disk with that much room left does.
    void fail(Op op, std::string where, int err, std::uint64_t room = 0) {
        std::lock_guard<std::mutex> lk(m_);
        faults_.push_back({op, std::move(where), err, room});
    }
    // Runs started from now on wait here until release_threads().
    void hold_threads() {
        std::lock_guard<std::mutex> lk(m_);
        holding_ = true;
    }
    // Runs the held bodies, in the order they came, on the calling thread.
    void release_threads() {
        std::vector<std::function<void()>> bodies;
        {
            std::lock_guard<std::mutex> lk(m_);
            holding_ = false;
            bodies.swap(held_);
        }
        for (auto& body : bodies) body();
    }
    void freeze_clock(std::chrono::system_clock::time_point at) {
        std::lock_guard<std::mutex> lk(m_);
        clock_ = at;
    }

    // A held body must still run: the process waits for every run it started.
    ~FaultEnv() override { release_threads(); }

    TextResult<std::unique_ptr<WritableFile>> open_writable(const std::string& path,
                                                            WriteMode mode) override {
        if (auto f = fault(Op::create, path)) return std::unexpected(text(*f));
        auto file = real_.open_writable(path, mode);
        if (!file) return file;
        return std::make_unique<File>(*this, path, std::move(*file));
    }
    TextResult<std::unique_ptr<ReadableFile>> open_readable(const std::string& path) override {
        if (auto f = fault(Op::open_read, path)) return std::unexpected(text(*f));
        auto file = real_.open_readable(path);
        if (!file) return file;
        return std::make_unique<Readable>(*this, path, std::move(*file));
    }
    TextResult<void> rename_file(const std::string& from, const std::string& to) override {
        if (auto f = fault(Op::rename, from)) return std::unexpected(text(*f));
        if (auto f = fault(Op::rename, to)) return std::unexpected(text(*f));
        return real_.rename_file(from, to);
    }
    TextResult<void> sync_folder(const std::string& path) override {
        if (auto f = fault(Op::sync_folder, path)) return std::unexpected(text(*f));
        return real_.sync_folder(path);
    }
    TextResult<void> remove_file(const std::string& path) override {
        if (auto f = fault(Op::remove, path)) return std::unexpected(text(*f));
        return real_.remove_file(path);
    }
    std::chrono::system_clock::time_point now() override {
        {
            std::lock_guard<std::mutex> lk(m_);
            if (clock_) return *clock_;
        }
        return real_.now();
    }
    TextResult<void> random_bytes(std::span<std::uint8_t> out) override {
        if (auto f = fault(Op::random, "")) return std::unexpected(text(*f));
        return real_.random_bytes(out);
    }
    bool start_thread(std::function<void()> body) override {
        if (fault(Op::start_thread, "")) return false;
        {
            std::lock_guard<std::mutex> lk(m_);
            if (holding_) {
                held_.push_back(std::move(body));
                return true;
            }
        }
        return real_.start_thread(std::move(body));
    }

  private:
    struct Fault {
        Op op;
        std::string where;
        int err;
        std::uint64_t room;
    };

    std::optional<Fault> fault(Op op, const std::string& path) {
        std::lock_guard<std::mutex> lk(m_);
        for (const auto& f : faults_) {
            if (f.op == op && path.find(f.where) != std::string::npos) return f;
        }
        return std::nullopt;
    }
    static std::string text(const Fault& f) { return system_error_text(f.err); }

    class File : public WritableFile {
      public:
        File(FaultEnv& env, std::string path, std::unique_ptr<WritableFile> real)
            : env_(env), path_(std::move(path)), real_(std::move(real)) {}
        TextResult<void> append(std::string_view data) override {
            if (auto f = env_.fault(Op::write, path_)) {
                const std::uint64_t left = f->room > written_ ? f->room - written_ : 0;
                if (data.size() > left) {
                    // What fits is written, as write(2) does before ENOSPC.
                    if (left > 0) (void)real_->append(data.substr(0, left));
                    written_ += left;
                    return std::unexpected(text(*f));
                }
            }
            written_ += data.size();
            return real_->append(data);
        }
        TextResult<void> sync() override {
            if (auto f = env_.fault(Op::sync, path_)) return std::unexpected(text(*f));
            return real_->sync();
        }
        TextResult<void> close() override { return real_->close(); }

      private:
        FaultEnv& env_;
        std::string path_;
        std::unique_ptr<WritableFile> real_;
        std::uint64_t written_ = 0;
    };

    class Readable : public ReadableFile {
      public:
        Readable(FaultEnv& env, std::string path, std::unique_ptr<ReadableFile> real)
            : env_(env), path_(std::move(path)), real_(std::move(real)) {}
        bool is_directory() const override { return real_->is_directory(); }
        std::uint64_t size() const override { return real_->size(); }
        TextResult<std::size_t> read_at(std::uint64_t offset, std::span<char> out) override {
            if (auto f = env_.fault(Op::read, path_)) return std::unexpected(text(*f));
            return real_->read_at(offset, out);
        }

      private:
        FaultEnv& env_;
        std::string path_;
        std::unique_ptr<ReadableFile> real_;
    };

    Env& real_ = *Env::default_env();
    std::mutex m_;
    std::vector<Fault> faults_;
    bool holding_ = false;
    std::vector<std::function<void()>> held_;
    std::optional<std::chrono::system_clock::time_point> clock_;
};

}  // namespace quorvel::testing
