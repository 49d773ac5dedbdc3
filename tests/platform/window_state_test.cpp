// The remembered window states: saved and read back, and what a damaged
// file or entry reads as.
#include "platform/window_state.h"

#include <gtest/gtest.h>

#include "support/testing.h"

namespace quorvel {
namespace {

TEST(WindowStateFile, SavedStatesReadBackByLabel) {
    testing::TempDir dir;
    const auto file = dir.path() / kWindowStateFile;
    EXPECT_TRUE(load_window_states(file).empty());  // nothing saved yet
    WindowStates states;
    states["main"] = WindowState{600, 700, 40, 30, true};
    states["editor"] = WindowState{800, 500, std::nullopt, std::nullopt, false};
    ASSERT_TRUE(save_window_states(file, states));
    EXPECT_EQ(load_window_states(file), states);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "window-state.json.new"));

    // A folder that is gone: the save fails and says so.
    EXPECT_FALSE(save_window_states(dir.path() / "gone" / kWindowStateFile, states));
}

TEST(WindowStateFile, DamagedFilesAndEntriesCountAsNothingRemembered) {
    testing::TempDir dir;
    const auto file = dir.path() / kWindowStateFile;
    for (const char* text : {"", "{", "[]", "null", "\xEF\xBB\xBF{}"}) {
        testing::write_file(file, text);
        EXPECT_TRUE(load_window_states(file).empty()) << text;
    }
    testing::write_file(file, R"({"main": {"width": 600, "height": 700, "x": 5},
        "zero": {"width": 0, "height": 700}, "text": {"width": "600", "height": 700},
        "huge": {"width": 99999999999, "height": 700}, "list": [1, 2],
        "editor": {"width": 800, "height": 500, "x": -20, "y": 10, "decorated": false}})");
    const WindowStates states = load_window_states(file);
    ASSERT_EQ(states.size(), 2U);
    // Half a position is no position.
    EXPECT_EQ(states.at("main"), (WindowState{600, 700, std::nullopt, std::nullopt, true}));
    EXPECT_EQ(states.at("editor"), (WindowState{800, 500, -20, 10, false}));
}

}  // namespace
}  // namespace quorvel
