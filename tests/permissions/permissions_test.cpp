// The grants of the shell's own commands by window, and the parse of their
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "permissions/permissions.h"

namespace quorvel {
namespace {

using namespace permissions;

// Literal tables of names are put to the permission functions and the answers compared. A grant is
// asked for in two ways, as separate family and command through is_granted and as one
// "plugin:family|command" string through may_call, and both must agree. Another test goes the
// other way, walking grants() and checking that is_granted and granted_count answer just what the
// table lists. The remaining tests cover the steps around that lookup: splitting a name, telling
// built-in calls from application ones, and matching addresses against scope patterns. The tests
// share only this list of windows, so they can run in any order.
const std::vector<std::string> kWindows = {"main", "editor"};

// Holds only pairs on which both windows agree, since each pair is asked for every entry of
// kWindows. A command granted to one window alone needs a test of its own, as the opener family
// has.
TEST(Permissions, WhatBothWindowsMayAndMayNotCall) {
    const std::vector<std::pair<std::string, std::string>> granted = {
        {"window", "show"},
        {"window", "start_dragging"},
        {"window", "internal_toggle_maximize"},
        {"event", "listen"},
        {"event", "emit"},
        {"event", "unlisten"},
        {"event", "emit_to"},
        {"app", "version"},
        {"menu", "popup"},
        {"webview", "internal_toggle_devtools"},
        {"resources", "close"},
    };
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"window", "set_title"},
        {"window", "close"},
        {"window", "set_size"},
        {"window", "destroy"},
        {"window-state", "save_window_state"},
        {"window-state", "restore_state"},
        {"window-state", "filename"},
        // Names are matched exactly: no case folding, no trimming, no
        // command granted under one family leaks into another.
        {"window", "Show"},
        {"Window", "show"},
        {"window", "show "},
        {"window", ""},
        {"", "show"},
        {"event", "show"},
        {"shell", "open"},
    };
    for (const auto& window : kWindows) {
        for (const auto& [family, command] : granted) {
            EXPECT_TRUE(is_granted(window, family, command))
                << window << " " << family << "|" << command;
            EXPECT_TRUE(may_call(window, "plugin:" + family + "|" + command));
        }
        for (const auto& [family, command] : refused) {
            EXPECT_FALSE(is_granted(window, family, command))
                << window << " " << family << "|" << command;
            // Some refused pairs fail here for another reason than in is_granted: {"window", ""}
            // becomes "plugin:window|" and {"", "show"} becomes "plugin:|show", which do not parse
            // at all. May_call must answer false for a malformed name just as for a missing grant.
            EXPECT_FALSE(may_call(window, "plugin:" + family + "|" + command));
        }
    }
}

TEST(Permissions, OpenerBelongsToTheMainWindowAlone) {
    for (const char* command : {"open_url", "reveal_item_in_dir"}) {
        EXPECT_TRUE(is_granted("main", "opener", command)) << command;
        EXPECT_FALSE(is_granted("editor", "opener", command)) << command;
    }
    // The scope is the one pattern "*": every address, as the shell's own
    // http/https check is what narrows it.
    ASSERT_EQ(std::vector<std::string_view>(open_url_scope().begin(), open_url_scope().end()),
              std::vector<std::string_view>{"*"});
    // The addresses differ in scheme and one is empty, yet the answer changes only with the
    // window. With "*" as the scope, may_open_url does not judge the scheme, so file: and mailto:
    // addresses get true for "main" as well.
    for (const char* url : {"https://example.com/a?b#c", "http://127.0.0.1:8080/", "mailto:a@b",
                            "file:///etc/passwd", ""}) {
        EXPECT_TRUE(may_open_url("main", url)) << url;
        EXPECT_FALSE(may_open_url("editor", url)) << url;
        EXPECT_FALSE(may_open_url("other", url)) << url;
    }
}

TEST(Permissions, AnUnknownWindowGetsNothing) {
    // Near misses of the real labels, in case, trailing space or an added digit: a window's label
    // has to match exactly, and an empty label is no wildcard.
    for (const char* window : {"other", "", "Main", "main ", "editor2"}) {
        EXPECT_EQ(granted_count(window), 0u) << window;
        // Walks the whole table instead of a sample, so a grant added later is covered here
        // without a change to this test.
        for (const auto& grant : grants()) {
            for (auto command : grant.commands) {
                EXPECT_FALSE(is_granted(window, grant.family, command))
                    << window << " " << grant.family << "|" << command;
            }
        }
    }
}

// A consistency check of the data: the families' sizes as they were agreed,
// every command once, each answered by is_granted for exactly its windows.
TEST(Permissions, TheTableHoldsEachGrantOnce) {
    // Adding or removing a command means changing its family's number here and the totals at the
    // end. The window-state family is expected with size 0: it has to be listed in grants()
    // although it grants nothing.
    const std::map<std::string, std::size_t> expected_sizes = {
        {"app", 7},     {"event", 4},     {"image", 5},        {"menu", 22},
        {"path", 8},    {"resources", 1}, {"tray", 11},        {"webview", 4},
        {"window", 28}, {"opener", 2},    {"window-state", 0},
    };
    std::map<std::string, std::size_t> sizes;
    for (const auto& grant : grants()) {
        // emplace leaves the map alone and returns false for a key it already holds, so a second
        // entry for a family is reported here rather than overwriting the first size.
        EXPECT_TRUE(sizes.emplace(grant.family, grant.commands.size()).second)
            << grant.family << " listed twice";
        std::set<std::string_view> unique(grant.commands.begin(), grant.commands.end());
        EXPECT_EQ(unique.size(), grant.commands.size()) << grant.family;
        for (auto command : grant.commands) {
            // Only lower-case letters and underscores are allowed. That keeps "|" and ":" out of
            // command names, so a granted command can always be written as a built-in name and
            // split again at its single bar.
            EXPECT_FALSE(command.empty() ||
                         command.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") !=
                             std::string_view::npos)
                << grant.family << "|" << command;
            for (const auto& window : kWindows) {
                // The expected answer comes from the grant's own window list, so is_granted is
                // checked in both directions: true for a listed window and false for one that is
                // not.
                bool listed = std::find(grant.windows.begin(), grant.windows.end(), window) !=
                              grant.windows.end();
                EXPECT_EQ(is_granted(window, grant.family, command), listed)
                    << window << " " << grant.family << "|" << command;
            }
        }
    }
    EXPECT_EQ(sizes, expected_sizes);
    // 92 is the sum of the sizes above: 7 + 4 + 5 + 22 + 8 + 1 + 11 + 4 + 28 + 2 + 0. The editor
    // lacks just the two opener commands, which leaves 90.
    EXPECT_EQ(granted_count("main"), 92u);
    EXPECT_EQ(granted_count("editor"), 90u);
}

TEST(Permissions, ParsingBuiltInNames) {
    struct Case {
        std::string name;
        std::optional<std::pair<std::string, std::string>> parsed;
    };
    // A name needs the exact prefix "plugin:", a family, one bar and a command, with neither part
    // empty. A second bar makes the name malformed instead of becoming part of the command, and a
    // hyphen is allowed in the family.
    const std::vector<Case> cases = {
        {"plugin:window|show", std::pair{"window", "show"}},
        {"plugin:window-state|filename", std::pair{"window-state", "filename"}},
        {"plugin:event|emit_to", std::pair{"event", "emit_to"}},
        {"plugin:window", std::nullopt},
        {"plugin:|show", std::nullopt},
        {"plugin:window|", std::nullopt},
        {"plugin:|", std::nullopt},
        {"plugin:", std::nullopt},
        {"plugin:window|show|x", std::nullopt},
        {"window|show", std::nullopt},
        {"Plugin:window|show", std::nullopt},
        {" plugin:window|show", std::nullopt},
        {"get_tasks", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_built_in(c.name);
        if (c.parsed) {
            // ASSERT leaves the test on failure, so the lines below never look into a result that
            // holds an error. The text after << is evaluated only on failure, when error() is
            // there to be read.
            ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
            EXPECT_EQ(parsed->family, c.parsed->first) << c.name;
            EXPECT_EQ(parsed->command, c.parsed->second) << c.name;
        } else {
            EXPECT_FALSE(parsed) << c.name;
        }
    }
    EXPECT_EQ(parse_built_in("window|show").error(),
              "malformed built-in command name `window|show`");
}

TEST(Permissions, ApplicationCommandsAreNeverChecked) {
    // The prefix alone decides the kind. "window|show" has the shape of a built-in name but no
    // "plugin:", so it counts as an application command, as does the empty name.
    const std::vector<std::pair<std::string, CallKind>> kinds = {
        {"get_tasks", CallKind::Application},
        {"window|show", CallKind::Application},
        {"", CallKind::Application},
        {"plugin:window|show", CallKind::BuiltIn},
        // Malformed, yet built-in: it is refused, not taken for an
        // application command.
        {"plugin:window", CallKind::BuiltIn},
        {"plugin:", CallKind::BuiltIn},
    };
    for (const auto& [name, kind] : kinds) EXPECT_EQ(call_kind(name), kind) << name;
    // "other" has no grants at all and may still call application commands, which shows that they
    // bypass the table. A malformed built-in name is refused even to "main", which holds the most
    // grants.
    for (const char* window : {"main", "editor", "other"}) {
        EXPECT_TRUE(may_call(window, "get_tasks")) << window;
        EXPECT_TRUE(may_call(window, "clear_data")) << window;
        EXPECT_FALSE(may_call(window, "plugin:window")) << window;
        EXPECT_FALSE(may_call(window, "plugin:|show")) << window;
    }
    EXPECT_FALSE(may_call("other", "plugin:window|show"));
}

TEST(Permissions, ScopePatterns) {
    // A star stands for any run of characters, also an empty one or one with slashes, and the
    // pattern must cover the whole address: "*.pdf" fails on "a.pdf.exe" because ".exe" is left
    // over. In "a*b*c" against "abcbc" the second star has to take "cb"; a matcher that settled
    // for the first "c" would wrongly stop with "bc" unread.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"*", "", true},
        {"*", "https://example.com/a/b?c", true},
        {"https://example.com/", "https://example.com/", true},
        {"https://example.com/", "https://example.com/x", false},
        {"https://*", "https://a/b", true},
        {"https://*", "http://a/b", false},
        {"https://*.example.com/*", "https://docs.example.com/a/b", true},
        {"https://*.example.com/*", "https://example.com/a", false},
        {"*.pdf", "file:///a.pdf.exe", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "acb", false},
        {"**", "x", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& [pattern, url, matches] : cases) {
        EXPECT_EQ(scope_pattern_matches(pattern, url), matches) << pattern << " ~ " << url;
    }
}

}  // namespace
}  // namespace quorvel
