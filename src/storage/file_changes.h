// Word that a file may have changed, as soon as the kernel gives it: the
// file written, truncated or its attributes changed, or a file moved, made
// or removed under its name (inotify on its folder, so that a file renamed
// over it is seen too). One path of the process is watched at a time, on a
// thread of its own that runs the handler after each such event, and also
// when events were dropped or the watch is lost (the folder removed or
// moved); after a loss nothing more is said until the path is watched
// again. Safe from any thread.
#pragma once

#include <string>

namespace quorvel {

// What the watching thread runs. It must not call watch_changes.
using ChangeHandler = void (*)();

// Watches the path from now on, in place of any other, the handler called
// for each event; true when it is watched (also when it already was). The
// handler is the same for every call of the process.
bool watch_changes(const std::string& path, ChangeHandler handler);

}  // namespace quorvel
