#include "storage/file_changes.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvel {

namespace {

// What changes a file or the name: never reading it, nor closing it after
// a read (the database is opened for writing by every connection).
constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Watch {
    std::mutex m;
    int fd = -1;
    int wd = -1;  // the folder's watch; -1 when none
    std::string path;
    std::string name;  // the file's name in its folder
    ChangeHandler handler = nullptr;
    bool broken = false;  // no watch can be had in this process
};

// Never destroyed: its thread reads until the process ends.
Watch& watch() {
    static Watch* const state = new Watch;
    return *state;
}

// Whether a batch of events says anything of the watched path.
bool read_batch(Watch& w, const char* buf, std::size_t size) {
    bool seen = false;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
        inotify_event e{};
        std::memcpy(&e, buf + at, sizeof e);
        const char* name = buf + at + sizeof e;
        at += sizeof e + e.len;
        const bool dropped = (e.mask & IN_Q_OVERFLOW) != 0;
        const bool ours = e.wd == w.wd;  // not an earlier path's watch
        if (ours && (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            if ((e.mask & IN_IGNORED) == 0) (void)::inotify_rm_watch(w.fd, w.wd);
            w.wd = -1;
            seen = true;
        }
        seen = seen || dropped || (ours && e.len > 0 && w.name == name);
    }
    return seen;
}

void watch_loop(int fd) {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        Watch& w = watch();
        bool seen = true;
        ChangeHandler handler = nullptr;
        {
            std::lock_guard<std::mutex> lk(w.m);
            if (n > 0) {
                seen = read_batch(w, buf, static_cast<std::size_t>(n));
            } else {
                w.broken = true;
                w.wd = -1;
            }
            handler = w.handler;
        }
        if (seen && handler) handler();
        if (n <= 0) return;
    }
}

}  // namespace

bool watch_changes(const std::string& path, ChangeHandler handler) {
    Watch& w = watch();
    std::lock_guard<std::mutex> lk(w.m);
    if (w.broken) return false;
    if (w.wd >= 0 && w.path == path) return true;
    if (w.fd < 0) {
        w.fd = ::inotify_init1(IN_CLOEXEC);
        if (w.fd < 0) {
            w.broken = true;
            return false;
        }
        try {
            std::thread(watch_loop, w.fd).detach();
        } catch (const std::system_error&) {
            ::close(w.fd);
            w.fd = -1;
            w.broken = true;
            return false;
        }
    }
    const std::filesystem::path file(path);
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    const int wd = ::inotify_add_watch(w.fd, folder.c_str(), kEvents);
    if (w.wd >= 0 && w.wd != wd) (void)::inotify_rm_watch(w.fd, w.wd);
    w.wd = wd;
    w.path = path;
    w.name = file.filename().string();
    w.handler = handler;
    return wd >= 0;
}

}  // namespace quorvel
