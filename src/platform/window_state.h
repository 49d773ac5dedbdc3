// What is remembered of each window between runs, by window label: its
// size, its position (where the windowing system lets the application place
// its windows) and whether it is decorated. Never whether it was maximized,
// visible or full screen. Kept in one small JSON file of the data folder:
//   {"main": {"width": 550, "height": 650, "x": 40, "y": 30, "decorated": true}}
// An unreadable or malformed file, or a malformed entry, counts as nothing
// remembered; a save replaces the file whole (written beside it, then
// renamed), so a crash leaves the old one or the new one.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quorvel {

struct WindowState {
    int width = 0;
    int height = 0;
    std::optional<int> x;  // both or neither
    std::optional<int> y;
    bool decorated = true;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

inline constexpr const char* kWindowStateFile = "window-state.json";

WindowStates load_window_states(const std::filesystem::path& file);
// False when the file could not be written (the old one stays).
bool save_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace quorvel
