// The system database's connections between two operations. Opening one
// costs more than most commands' own work (the file, the WAL index and, on a
// connection's first statement, the whole schema read), so an operation's
// connection is kept for the next one instead of closed, wherever that
// cannot be seen:
//   - a kept connection is idle: no transaction open, no statement left; a
//     statement on it reads what was last committed, as on a new one;
//   - it is given out again only while its path names the file it was
//     opened on (same device, inode and mode) and that file is not empty: a
//     database removed, replaced, emptied or changed in mode gets a new
//     open, with the schema and the errors a new open brings;
//   - it is kept only while the database's WAL is empty. One that leaves
//     frames there is closed, and so are the idle ones, so that the last
//     connection to close checkpoints the WAL and empties it to no bytes,
//     as when every operation closed its own;
//   - only the connections of one path are kept, a few at most, and they
//     are closed when the process ends.
// Safe from any thread; a connection is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "storage/sqlite.h"

namespace quorvel {

// Which file a path named when a connection was opened on it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file the path names now; nothing when it is absent, unreadable or
// empty (such a file is never reached through a kept connection).
std::optional<FileIdentity> identity_of(const std::string& path);

struct KeptConnection {
    sql::Database db;
    FileIdentity file;
};

// An idle connection to the file the path names now, or nothing.
std::optional<KeptConnection> take_kept_connection(const std::string& path);

// Keeps the connection for a later operation on the path, or closes it.
void keep_connection(const std::string& path, KeptConnection connection);

}  // namespace quorvel
