// What the application remembers of its windows between runs, by label, in
// the data folder's window-state file (platform/window_state.h): the size,
// the place on X11 (the windowing system places windows on Wayland) and
// whether the window is decorated. Main thread only.
#pragma once

#include <filesystem>
#include <vector>

#include "shell/shell_window.h"

namespace quorvel::shell {

// Gives a new window what was remembered of its label, if anything.
void restore_window(ShellWindow& window, const std::filesystem::path& file);

// Writes the windows' states into the file, one read and one write, keeping
// what it holds of other labels.
void remember_windows(const std::vector<const ShellWindow*>& windows,
                      const std::filesystem::path& file);

}  // namespace quorvel::shell
