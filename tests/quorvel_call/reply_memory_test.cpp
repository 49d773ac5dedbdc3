// What quorvel-call holds at its peak while it answers a large result: the
// stored rows and the reply's text, not room reserved for escapes that the
// text never needs.
#include <gtest/gtest.h>

#include <string>

#include "support/call_process.h"
#include "support/testing.h"

namespace quorvel {
namespace {

// An editor query of 70,000 rows (enough to be written in parts on several
// threads) with one text of 48 MB in their middle. Writing it in one go
// holds the rows and the text, about twice the reply; each part's worst-case
// room (six bytes for every byte of a text) must stay reserved, not filled.
TEST(QuorvelCallMemory, ALongTextCostsAboutItsLengthWhileTheReplyIsWritten) {
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks in quarantine and pads every
    // allocation, so the peak says nothing of the writer's own need.
    GTEST_SKIP() << "peak memory is not the program's own under AddressSanitizer";
#endif
    constexpr std::size_t kLong = 48'000'000;
    testing::TempDir data;
    testing::CallSession call(data.path());
    auto reply = call.play_query(
        "with recursive c(i) as (select 1 union all select i + 1 from c where i < 70000) "
        "select i, case when i = 35000 then printf('%.*c', " +
        std::to_string(kLong) + ", 'x') else 'row ' || i end as t from c");
    ASSERT_EQ(reply.first, "ok") << reply.second.substr(0, 200);
    ASSERT_GT(reply.second.size(), kLong);
    EXPECT_TRUE(reply.second.ends_with(",\"total_rows\":70000}"));
    EXPECT_NE(reply.second.find("[35000,\"xxxxxxxx"), std::string::npos);
    const std::size_t peak = call.peak_resident_bytes();
    ASSERT_GT(peak, 0u);
    EXPECT_LT(static_cast<double>(peak), 4.0 * static_cast<double>(reply.second.size()))
        << "peak " << peak / 1'000'000 << " MB for a reply of " << reply.second.size() / 1'000'000
        << " MB";
    EXPECT_EQ(call.finish(), 0);
}

}  // namespace
}  // namespace quorvel
