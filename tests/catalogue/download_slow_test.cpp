// The archive download's time-out of 30 seconds in real time, against the
// stand-in: it bounds the stretches in which nothing arrives, not a download
// that keeps arriving. (A connection closed early is told as broken off in
// download_test.cpp, without waiting.)
#include <gtest/gtest.h>

#include <chrono>

#include "catalogue/catalogue_fixture.h"

namespace quorvel {
namespace {

using std::chrono::steady_clock;

class DownloadTimeOut : public testing::CatalogueTest {
  protected:
    // "probe" offered with its library zipped on every download, and the
    // catalogue refreshed.
    void offer_probe() {
        catalogue_entry("probe",
                        {{"extension_id", "probe"},
                         {"title", "Probe"},
                         {"setup_func", "probe_setup"},
                         {"file_name", "probe"},
                         {"archive_files", {{"probe.dylib", testing::probe_path().string()}}}});
        ASSERT_TRUE(app.refresh_extensions());
    }
};

TEST_F(DownloadTimeOut, ASenderThatKeepsSendingForLongerThanTheTimeOutInstalls) {
    offer_probe();
    use_service("_fault/steady:32/");
    const auto start = steady_clock::now();
    auto r = app.download_and_install("probe");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_GT(steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(testing::read_file(data("sqlite/probe.dylib")), testing::probe_library());
    EXPECT_EQ(rows("select is_installed from extension"), (testing::Rows{{"1"}}));
}

// The stand-in sends half the archive and then nothing for 45 s; the
// download ends in the time-out before the connection closes, leaves no
// file and installs nothing.
TEST_F(DownloadTimeOut, ASenderThatStopsFailsWithTheTimeOut) {
    offer_probe();
    use_service("_fault/stall-body:45/");
    auto r = app.download_and_install("probe");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Download of extension Probe failed: Timeout after 30 seconds");
    EXPECT_FALSE(shell->events().empty());  // the half that came
    EXPECT_TRUE(names_in("download").empty());
    EXPECT_TRUE(names_in("sqlite").empty());
    EXPECT_EQ(rows("select is_installed from extension"), (testing::Rows{{"0"}}));
}

}  // namespace
}  // namespace quorvel
