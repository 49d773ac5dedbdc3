// get_events takes unsigned 64-bit integers, but SQLite's integers are
// signed: an offset or a limit above the signed range would reach the
// statement as a real and fail it with SQLite's own "datatype mismatch". It
// is refused as the argument it is, in the bridge's words; a time stamp
// above that range still reads every entry, as every time stamp is below it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/dispatch_fixture.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kSignedMax = std::numeric_limits<std::int64_t>::max();

TEST(EventPages, CountsBeyondSqlitesIntegersAreArgumentErrors) {
    testing::DispatchFixture app;
    app.start();
    app.ok("add_record", Json{{"record",
                               {{"record_type", "task"},
                                {"title", "T"},
                                {"sql_query", "select 1"},
                                {"connections", Json::array()},
                                {"target_table", "t"}}}});
    auto page = [&](std::uint64_t before_at, std::uint64_t offset, std::uint64_t limit) {
        return app
            .call("get_events",
                  Json{{"before_at", before_at}, {"offset", offset}, {"limit", limit}})
            .value();
    };

    for (const std::uint64_t before_at : {kSignedMax, kSignedMax + 1, UINT64_MAX}) {
        auto r = page(before_at, 0, 10);
        ASSERT_TRUE(r.ok) << before_at << ": " << r.value;
        EXPECT_EQ(testing::DispatchFixture::json_of(r)["total"], 1);
    }
    EXPECT_TRUE(page(UINT64_MAX, kSignedMax, kSignedMax).ok);

    const struct {
        const char* key;
        std::uint64_t offset, limit, value;
    } refused[] = {
        {"offset", kSignedMax + 1, 10, kSignedMax + 1},
        {"offset", UINT64_MAX, 10, UINT64_MAX},
        {"limit", 0, kSignedMax + 1, kSignedMax + 1},
        {"limit", 0, UINT64_MAX, UINT64_MAX},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.value);
        auto r = page(1, c.offset, c.limit);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.value, "invalid args `" + std::string(c.key) +
                               "` for command `get_events`: invalid value: integer `" +
                               std::to_string(c.value) +
                               "`, expected u64 at most 9223372036854775807");
    }
}

}  // namespace
}  // namespace quorvel
