// The pull extension gives up on a demo API that stops sending mid-answer.
#include <gtest/gtest.h>

#include "pull_fixture.h"

namespace quorvel::testing {
namespace {

TEST_F(PullTest, ARequestThatDoesNotEndInTimeIsAnError) {
    PullWorkspace ws;
    // The head and half the body arrive at once, the rest never: only a
    // time-out over the whole request ends it.
    ASSERT_EQ(ws.setup(Json{{"token", kToken},
                            {"base_url", service().url("_fault/stall-body:45/demo/api/")}}),
              "ok");
    EXPECT_EQ(ws.error("select * from demo_customers"),
              "Demo API did not answer within 30 seconds");
}

}  // namespace
}  // namespace quorvel::testing
