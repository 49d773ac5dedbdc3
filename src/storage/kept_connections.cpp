#include "storage/kept_connections.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// More than the commands that read at once, as a rule.
constexpr std::size_t kMaxIdle = 4;

struct Kept {
    std::mutex m;
    std::string path;
    std::vector<KeptConnection> idle;
    bool ending = false;
};

// Never destroyed: a connection may come back from a thread still running
// while the process ends; by then it is closed instead of kept.
Kept& kept() {
    static Kept* const state = [] {
        auto* made = new Kept;
        std::atexit([] {
            std::vector<KeptConnection> closing;
            {
                std::lock_guard<std::mutex> lk(kept().m);
                kept().ending = true;
                closing = std::move(kept().idle);
            }
        });
        return made;
    }();
    return *state;
}

bool wal_is_empty(const std::string& path) {
    struct stat st {};
    if (::stat((path + "-wal").c_str(), &st) != 0) return true;  // no WAL: not in WAL mode
    return st.st_size == 0;
}

bool is_idle(sqlite3* db) {
    return sqlite3_get_autocommit(db) != 0 && sqlite3_next_stmt(db, nullptr) == nullptr;
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_mode};
}

std::optional<KeptConnection> take_kept_connection(const std::string& path) {
    const auto now = identity_of(path);
    std::vector<KeptConnection> stale;  // closed once the lock is let go
    std::optional<KeptConnection> found;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lk(k.m);
        if (k.path != path) return std::nullopt;
        while (!k.idle.empty() && !found) {
            KeptConnection c = std::move(k.idle.back());
            k.idle.pop_back();
            if (now && c.file == *now) {
                found = std::move(c);
            } else {
                stale.push_back(std::move(c));
            }
        }
        if (!found) {
            // The file is another now: none of the others is of it either.
            for (auto& c : k.idle) stale.push_back(std::move(c));
            k.idle.clear();
        }
    }
    return found;
}

void keep_connection(const std::string& path, KeptConnection connection) {
    if (!connection.db || !is_idle(connection.db.raw())) return;  // closed here
    std::vector<KeptConnection> closing;                          // closed once the lock is let go
    const bool keep = wal_is_empty(path);
    Kept& k = kept();
    std::lock_guard<std::mutex> lk(k.m);
    if (k.ending) {
        closing.push_back(std::move(connection));
        return;
    }
    if (k.path != path || !keep) {
        closing = std::move(k.idle);
        k.idle.clear();
        k.path = path;
    }
    if (keep && k.idle.size() < kMaxIdle) {
        k.idle.push_back(std::move(connection));
    } else {
        closing.push_back(std::move(connection));
    }
}

}  // namespace quorvel
