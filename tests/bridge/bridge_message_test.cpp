// What the shell reads from a page: a call's text. Outside text never ends
// a call unanswered, and never comes back whole inside an error.
#include <gtest/gtest.h>

#include "bridge/bridge_message.h"
#include "support/dispatch_fixture.h"
#include "util/clip.h"

namespace quorvel {
namespace {

TEST(BridgeCall, ReadsTheCommandAndItsArguments) {
    auto call = read_bridge_call(R"({"cmd":"get_task","args":{"task_id":"x"}})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->cmd, "get_task");
    EXPECT_EQ(call->args, Json({{"task_id", "x"}}));
    // Leaving out args is no error: the call reads as if it had given an empty object.
    auto bare = read_bridge_call(R"({"cmd":"get_tasks"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, Json::object());
}

TEST(BridgeCall, EveryUnreadableTextIsAnErrorThatSaysSo) {
    // The brackets balance, so depth is the only ground for refusal: 200 levels against the 128
    // that the expected text names.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::string deep_args = R"({"cmd":"get_tasks","args":)" + deep + "}";
    const std::pair<std::string, std::string> cases[] = {
        {"", "not JSON"},
        {"not json", "not JSON"},
        {R"({"cmd":"get_task","args":{"task_id":"\ud800"}})", "not JSON"},  // lone surrogate
        {R"({"cmd":"get_task","args":{"task_id":"\udc00x"}})", "not JSON"},
        {deep_args, "nests deeper than 128"},
        {"[1,2]", "not an object"},
        {R"({"args":{}})", "names no command"},
        {R"({"cmd":7})", "names no command"},
        {"{\"cmd\":\"get_tasks\"} trailing", "not JSON"},
    };
    // An error has to carry both the general sentence and the reason for its own case, so a text
    // refused on the wrong ground fails too.
    for (const auto& [text, why] : cases) {
        auto call = read_bridge_call(text);
        ASSERT_FALSE(call) << text.substr(0, 60);
        EXPECT_NE(call.error().find("The call could not be read"), std::string::npos);
        EXPECT_NE(call.error().find(why), std::string::npos) << call.error();
    }
}

TEST(ClipText, KeepsTheFirstCharactersWholeAndMarksTheCut) {
    EXPECT_EQ(util::clip_text("short"), "short");
    EXPECT_EQ(util::clip_text(std::string(200, 'a')), std::string(200, 'a'));
    // 200 characters is the longest text left alone. With 201, the first 200 stay and the mark
    // takes the place of the rest.
    EXPECT_EQ(util::clip_text(std::string(201, 'a')), std::string(200, 'a') + "…");
    // Two-byte characters count as one each and are never cut in half.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    const std::string clipped = util::clip_text(accents);
    // é is two bytes in UTF-8, so the 200 characters kept are 400 bytes; a limit counted in bytes
    // would have kept only 100 of them.
    EXPECT_EQ(clipped.size(), 400 + std::string("…").size());
    EXPECT_TRUE(util::is_valid_utf8(clipped));
}

TEST(ClipText, AHugeArgumentComesBackAsItsFirstCharacters) {
    testing::DispatchFixture f;
    f.start();
    const std::string huge(10'000'000, 'a');
    const std::pair<std::string, Json> calls[] = {
        {"get_task", Json{{"task_id", huge}}},
        {"get_task", Json{{"task_id", 5}}},  // an error that quotes no text stays as it was
        {"get_events", Json{{"before_at", huge}}},
        {"get_task_run", Json{{"task_run_id", huge}}},
    };
    for (const auto& [name, args] : calls) {
        auto r = f.call(name, args);
        // The call must be answered, and the answer must be a rejection; only then is its value
        // read as the error text.
        ASSERT_TRUE(r) << name;
        ASSERT_FALSE(r->ok) << name;
        const std::string text = r->value.get<std::string>();
        // The bound leaves room for 200 clipped characters and the error's own words. The search
        // for 201 letters in a row then shows that no longer piece of the argument came through.
        EXPECT_LT(text.size(), 400U) << text.substr(0, 300);
        EXPECT_EQ(text.find(std::string(201, 'a')), std::string::npos);
    }
    // A command's name comes from the page as well, so it is clipped by the same rule.
    EXPECT_EQ(command_not_found_text(huge), "command " + std::string(200, 'a') + "… not found");
}

}  // namespace
}  // namespace quorvel
