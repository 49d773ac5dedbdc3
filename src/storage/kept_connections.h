// The system database's connections between two operations. Opening one
// costs more than most commands' own work (the file, the WAL index and, on a
// connection's first statement, the whole schema read), so an operation's
// connection is kept for the next one instead of closed, wherever that
// cannot be seen:
//   - a kept connection is idle: no transaction open, no statement left; a
//     statement on it reads what was last committed, as on a new one;
//   - it is given out again only while its path names the file it was left
//     on, unchanged since (device, inode, mode, size, and the times of the
//     last change to the nanosecond, as recorded after this process's own
//     last operation on it) and not empty. A file removed, replaced, emptied,
//     copied over in place or changed in any way by another gets a new
//     open, with the schema and the errors a new open brings. Nor is a
//     connection kept whose path names another file at the end of its
//     operation, or whose file another changed while the operation only
//     read;
//   - the idle connections are closed as soon as word comes that the file
//     may have changed (file_changes.h), and none is kept where no such
//     word can be had, nor when word came during its operation. An open
//     connection holds the WAL index that every process's connections to
//     the file share, and a file copied or renamed over the database would
//     otherwise be read, by any process, through an index made for the old
//     one. Only a connection opened in the moment between such a change and
//     that word (or beside a program other than this one that keeps the
//     database open) can still read through the old index;
//   - an operation leaves the WAL empty: when it holds frames at the end
//     of an operation (as after a write), a truncating checkpoint writes
//     them into the file and cuts the WAL to no bytes, which the idle
//     connections of this or another process do not hinder. A connection
//     is kept only then; one that finds readers in the way until the busy
//     timeout is closed, and the next operation to end tries again;
//   - a connection whose operation failed is not kept: a failure may come
//     of a file changed under it (a page count or a page it held of the old
//     one), and the next operation must read the file as it is;
//   - a write whose file another renamed over or removed before the write
//     was given back puts its frames into its own file, the one it wrote,
//     and leaves the WAL empty: the WAL is found by the path's name, so the
//     file named now would otherwise read them as its own;
//   - a connection that leaves the pool for any reason but an operation is
//     closed without the checkpoint of a last close, so that a connection
//     out of step with the file never writes into it;
//   - only the connections of one path are kept, a few at most, and they
//     are closed when the process ends.
// Safe from any thread; a connection is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "storage/sqlite.h"

namespace quorvel {

// Which file a path names and what tells its content from another's.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::time_t modified_s = 0;
    long modified_ns = 0;
    std::time_t changed_s = 0;
    long changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The file the path names now; nothing when it is absent, unreadable or
// empty (such a file is never reached through a kept connection).
std::optional<FileStamp> stamp_of(const std::string& path);

// The path through any symbolic links of its last part: where SQLite opens
// the database, and keeps its WAL and index beside it. The path itself when
// it names no link (or a link that cannot be read).
std::string resolve_links(const std::string& path);

// A connection lent to one operation on a path.
struct KeptConnection {
    sql::Database db;
    // Which of this process's opens the connection came of: never 0, never
    // given to two connections.
    std::uint64_t serial = 0;
    // The file as the operation found it: as this process left it, for a
    // kept connection; as it was just before the open, for a new one.
    std::optional<FileStamp> file;
    // The connection's count of changed rows when the operation began.
    std::int64_t changes = 0;
    // Whether any of the operation's statements failed.
    bool failed = false;
};

// A new connection lent to an operation that found the file as stamped.
KeptConnection lend(sql::Database db, std::optional<FileStamp> file);

// An idle connection to the file the path names now, as this process left
// it, lent to an operation; or nothing.
std::optional<KeptConnection> take_kept_connection(const std::string& path);

// Given back at the end of the operation: keeps the connection for a
// later operation on the path, or closes it.
void keep_connection(const std::string& path, KeptConnection connection);

}  // namespace quorvel
