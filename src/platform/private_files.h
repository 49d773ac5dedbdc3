// The application data folder is the user's alone: it holds the password's
// hash, the encrypted credentials and the user's data. Its folders are made
// 0700 whatever the umask, and a folder or database that an earlier start
// left open to group or others is narrowed (folders to 0700, files to 0600).
// The databases themselves are created 0600 by SQLite (a build setting), and
// their -wal and -shm files take the database's mode.
#pragma once

#include <string>

#include "error/app_error.h"

namespace quorvel {

// Makes the folder with mode 0700 unless it is a folder already; with
// `parents`, missing folders above it are made first with the usual modes
// (they are not the program's). An existing folder that group or others can
// reach is narrowed to 0700; a narrowing that fails is dropped. Answers
// "cannot create PATH: " and the system's text when the folder cannot be
// made (a file in its place is "File exists").
TextResult<void> make_private_folder(const std::string& path, bool parents);

// Narrows an existing file that group or others can reach to 0600. A missing
// file is left missing, and a failure is dropped: the folder is private.
void narrow_private_file(const std::string& path);

}  // namespace quorvel
