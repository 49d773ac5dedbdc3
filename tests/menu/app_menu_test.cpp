// The menu bar's items in their order, and what choosing each own item does.
#include "menu/app_menu.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/fake_shell.h"
#include "support/testing.h"

namespace quorvel {
namespace {

using menu::MenuEntry;

// One line per entry: "File/About Quorvel [about]", "-" for separators.
void flatten(std::span<const MenuEntry> entries, const std::string& path,
             std::vector<std::string>& out) {
    // Walks the menu depth first and lengthens the path at each submenu, so an item two levels
    // down reads "View/Zoom/Zoom In [zoom_in]". The submenu itself gets no line; its label shows
    // up in the lines of its entries.
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
            case MenuEntry::Kind::Separator:
                out.push_back(path + "-");
                break;
            case MenuEntry::Kind::Submenu:
                flatten(e.items, path + std::string(e.label) + "/", out);
                break;
            default:
                // Anything that is neither separator nor submenu is written with its id, followed
                // by the shortcut if there is one: "Edit/Undo [undo]", but "File/Quit [quit
                // <Primary>q]".
                out.push_back(path + std::string(e.label) + " [" + std::string(e.id) +
                              (e.accel.empty() ? "" : " " + std::string(e.accel)) + "]");
        }
    }
}

TEST(AppMenu, TheBarHoldsEveryItemInItsPlace) {
    std::vector<std::string> items;
    flatten(menu::menu_bar(), "", items);
    const std::vector<std::string> expected = {
        "File/About Quorvel [about]",
        "File/Check for Updates... [update]",
        "File/-",
        "File/Settings [settings <Primary>comma]",
        "File/-",
        "File/Quit [quit <Primary>q]",
        "Edit/Undo [undo]",
        "Edit/Redo [redo]",
        "Edit/-",
        "Edit/Cut [cut]",
        "Edit/Copy [copy]",
        "Edit/Paste [paste]",
        "Edit/Select All [select_all]",
        "Edit/-",
        "Edit/Find [find <Primary>l]",
        "View/Zoom/Zoom In [zoom_in]",
        "View/Zoom/Zoom Out [zoom_out]",
        "View/Zoom/-",
        "View/Zoom/Actual Size [zoom_reset]",
        "Window/Close Window [close_window <Primary>w]",
        "Window/Minimize [minimize]",
        "Window/Maximize [maximize]",
        "Help/Open Source Licenses [opensource]",
        "Help/-",
        "Help/Clear App Data [clear]",
        "Help/Give Feedback [feedback]",
    };
    // One comparison covers order, nesting, separators, ids and shortcuts. The ids matter beyond
    // this test, since they are what the handler below is given.
    EXPECT_EQ(items, expected);
}

// What the handler wrote to its output stream.
std::string handle(const AppHandle& app, std::string_view id) {
    std::FILE* out = std::tmpfile();
    menu::handle_menu_event(app, id, out);
    // A stream that was written to must be repositioned before it is read. The rewind also takes
    // the reading back to the first byte.
    std::rewind(out);
    std::string text;
    // c is an int because fgetc returns EOF outside the range of a byte; in a char, the byte 0xFF
    // could be mistaken for the end.
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

TEST(AppMenu, OwnItemsBroadcastOrMoveTheMainWindow) {
    auto shell = testing::fake_shell(std::nullopt);
    (void)shell->open_window(WindowConfig::new_("main"));
    // A case fills either route or event. An empty route is what sends the loop below into the
    // broadcast branch.
    struct Case {
        std::string id;
        std::string route;  // or the event broadcast
        std::string event;
        std::string value;
    };
    // Feedback leads to the same route as About. Update and find broadcast an empty value, and the
    // zoom items a step as text.
    const std::vector<Case> cases = {
        {"about", "/settings/about", "", ""},
        {"settings", "/settings", "", ""},
        {"opensource", "/settings/opensource", "", ""},
        {"clear", "/settings/clear", "", ""},
        {"feedback", "/settings/about", "", ""},
        {"update", "", "update", ""},
        {"find", "", "find", ""},
        {"zoom_in", "", "zoom", "1"},
        {"zoom_out", "", "zoom", "-1"},
        {"zoom_reset", "", "zoom", "0"},
    };
    for (const Case& c : cases) {
        // The shell's records grow from case to case, so the counts are taken before each one.
        // Afterwards one record must have grown by exactly one and the other not at all, which
        // rules out an item that does both.
        const auto routes = shell->routes().size();
        const auto events = shell->events().size();
        // No output means that the handler knew the id; unknown ones are printed.
        EXPECT_EQ(handle(shell, c.id), "") << c.id;
        if (!c.route.empty()) {
            ASSERT_EQ(shell->routes().size(), routes + 1) << c.id;
            EXPECT_EQ(shell->routes().back(), c.route);
            EXPECT_EQ(shell->events().size(), events) << c.id;
        } else {
            ASSERT_EQ(shell->events().size(), events + 1) << c.id;
            EXPECT_EQ(shell->events().back().first, "app-event");
            // Compared as text, so the order of the keys counts too, and value must be a string:
            // "1", not 1.
            EXPECT_EQ(util::dump_compact(shell->events().back().second),
                      util::dump_compact(Json{{"event", c.event}, {"value", c.value}}));
            EXPECT_EQ(shell->routes().size(), routes) << c.id;
        }
    }
}

TEST(AppMenu, WithoutTheMainWindowRoutesDoNothingAndBroadcastsStillGo) {
    auto shell = testing::fake_shell(std::nullopt);
    (void)shell->open_window(WindowConfig::new_("editor"));
    // A window is open, but it is not "main". The route is dropped without a message and is not
    // given to the other window.
    EXPECT_EQ(handle(shell, "settings"), "");
    EXPECT_TRUE(shell->routes().empty());
    EXPECT_EQ(handle(shell, "zoom_out"), "");
    // Sent twice to show that the value is a step, not a running level: the second event is again
    // "-1", not "-2".
    EXPECT_EQ(handle(shell, "zoom_out"), "");
    ASSERT_EQ(shell->events().size(), 2U);
    EXPECT_EQ(shell->events()[1].second["value"], "-1");
}

TEST(AppMenu, AnUnknownIdIsOnlyPrinted) {
    auto shell = testing::fake_shell(std::nullopt);
    (void)shell->open_window(WindowConfig::new_("main"));
    // Ids are matched by case, so "About" is unknown although "about" is not. "quit" stands in the
    // menu bar, yet this handler does not act on it. The last id shows the quoting: a quote and a
    // backslash each get a backslash in front.
    for (const auto& [id, line] : std::vector<std::pair<std::string, std::string>>{
             {"About", "unexpected menu event MenuId(\"About\")\n"},
             {"", "unexpected menu event MenuId(\"\")\n"},
             {"quit", "unexpected menu event MenuId(\"quit\")\n"},
             {"a\"b\\c", "unexpected menu event MenuId(\"a\\\"b\\\\c\")\n"},
         }) {
        EXPECT_EQ(handle(shell, id), line);
    }
    EXPECT_TRUE(shell->routes().empty());
    EXPECT_TRUE(shell->events().empty());
}

}  // namespace
}  // namespace quorvel
