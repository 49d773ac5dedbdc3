#include "storage/kept_connections.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/file_changes.h"

namespace quorvel {

namespace {

// More than the commands that read at once, as a rule.
constexpr std::size_t kMaxIdle = 4;
// As many links as SQLite itself follows before it gives up on a path.
constexpr int kMaxLinks = 100;

struct Kept {
    std::mutex m;
    std::string path;
    std::vector<KeptConnection> idle;
    bool ending = false;
    // How many times word came that the file may have changed.
    std::atomic<std::uint64_t> changes{0};
};

// Closes the connection without the checkpoint SQLite runs when the last
// connection to a file closes: one that may be out of step with the file
// its path names must write no WAL frame into it.
void close_unchecked(KeptConnection& c) {
    if (!c.db) return;
    sqlite3_db_config(c.db.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    c.db.close();
}

void close_unchecked(std::vector<KeptConnection>& list) {
    for (auto& c : list) close_unchecked(c);
}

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
            close_unchecked(closing);
        });
        return made;
    }();
    return *state;
}

// An idle connection holds the database's WAL index open, which every
// process's connections share; a file copied or renamed over the database
// while any process holds it would be read through an index made for the
// old one, new connections of another process included. So the idle
// connections go at any word that the file may have changed, also where
// its stamp would not tell (a copy of the same size within one tick of a
// coarse clock).
void on_file_change() {
    Kept& k = kept();
    k.changes.fetch_add(1);
    std::vector<KeptConnection> closing;
    {
        std::lock_guard<std::mutex> lk(k.m);
        closing = std::move(k.idle);
        k.idle.clear();
    }
    close_unchecked(closing);
}

bool wal_is_empty(const std::string& path) {
    struct stat st {};
    if (::stat((path + "-wal").c_str(), &st) != 0) return true;  // no WAL: not in WAL mode
    return st.st_size == 0;
}

// Every frame of the WAL into the file and the WAL cut to no bytes, once
// the readers of older snapshots are done (within the busy timeout). Idle
// connections, of this process or another, hold no snapshot and so never
// stop it.
bool empty_wal(sqlite3* db) {
    int frames = -1;
    return sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &frames, nullptr) ==
               SQLITE_OK &&
           frames == 0;
}

bool same_file(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.mode == b.mode;
}

bool is_idle(sqlite3* db) {
    return sqlite3_get_autocommit(db) != 0 && sqlite3_next_stmt(db, nullptr) == nullptr;
}

}  // namespace

std::optional<FileStamp> stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return std::nullopt;
    return FileStamp{st.st_dev,         st.st_ino,          st.st_mode,        st.st_size,
                     st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::string resolve_links(const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
        if (ec) return at;
        // Not normalised: ".." after a linked folder is the kernel's to read.
        at = target.is_absolute() ? target.string()
                                  : (std::filesystem::path(at).parent_path() / target).string();
    }
    return at;
}

KeptConnection lend(sql::Database db, std::optional<FileStamp> file) {
    static std::atomic<std::uint64_t> opened{0};
    const std::int64_t changes = db ? sqlite3_total_changes64(db.raw()) : 0;
    return KeptConnection{std::move(db), ++opened, file, changes};
}

std::optional<KeptConnection> take_kept_connection(const std::string& path) {
    const auto now = stamp_of(path);
    std::vector<KeptConnection> stale;
    std::optional<KeptConnection> found;
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lk(k.m);
        if (k.path != path) return std::nullopt;
        while (!k.idle.empty() && !found) {
            KeptConnection c = std::move(k.idle.back());
            k.idle.pop_back();
            if (now && c.file == now) {
                found = std::move(c);
            } else {
                stale.push_back(std::move(c));
            }
        }
        if (!found) {
            // The file is another now, or was changed by another: none of
            // the others is in step with it either.
            for (auto& c : k.idle) stale.push_back(std::move(c));
            k.idle.clear();
        }
    }
    close_unchecked(stale);
    if (found) found->changes = sqlite3_total_changes64(found->db.raw());
    return found;
}

void keep_connection(const std::string& path, KeptConnection connection) {
    if (!connection.db || !is_idle(connection.db.raw())) return;  // closed here
    sqlite3* const db = connection.db.raw();
    const bool wrote = sqlite3_total_changes64(db) != connection.changes;
    // What a failed read holds of the file is not to be trusted, nor is it
    // to be checkpointed through: it may have failed on an index of the WAL
    // made for a file copied over since (a smaller page count), which a
    // checkpoint would cut the file down to.
    if (connection.failed && !wrote) {
        close_unchecked(connection);
        return;
    }
    // Watched before the file is looked at, so that no later change goes
    // unseen; the watch of another path ends, and so do its connections.
    const bool watched = watch_changes(path, on_file_change);
    const std::uint64_t changes_before = kept().changes.load();
    {
        std::vector<KeptConnection> others;
        {
            Kept& k = kept();
            std::lock_guard<std::mutex> lk(k.m);
            if (k.path != path) {
                others = std::move(k.idle);
                k.idle.clear();
                k.path = path;
            }
        }
        close_unchecked(others);
    }
    auto now = stamp_of(path);
    // The path must still name the file the connection has open; and what
    // it holds of it cannot be trusted if another changed the file while
    // this operation only read.
    const bool in_step = now && (wrote ? !connection.file || same_file(*now, *connection.file)
                                       : now == connection.file);
    if (!in_step) {
        // A write's frames belong to the file it was made on, which the path
        // no longer names; the WAL goes by the path's name, and the file it
        // names now would read them as its own. So they go into their own
        // file through this connection, and the WAL is left empty.
        if (wrote) (void)empty_wal(db);
        close_unchecked(connection);
        return;
    }
    if (!wal_is_empty(path)) {
        if (!empty_wal(db)) return;  // closed here; the next to be given back tries again
        now = stamp_of(path);
        if (!now) {
            close_unchecked(connection);
            return;
        }
    }
    if (!watched || connection.failed) {
        close_unchecked(connection);
        return;
    }
    connection.file = now;

    std::vector<KeptConnection> closing;  // closed once the lock is let go
    {
        Kept& k = kept();
        std::lock_guard<std::mutex> lk(k.m);
        // Not when word came meanwhile (as it does of this operation's own
        // checkpoint), handled before the connection could be kept, nor
        // when another path is kept now.
        const bool keep = !k.ending && k.changes.load() == changes_before && k.path == path &&
                          k.idle.size() < kMaxIdle;
        if (keep) {
            k.idle.push_back(std::move(connection));
        } else {
            closing.push_back(std::move(connection));
        }
    }
    close_unchecked(closing);
}

}  // namespace quorvel
