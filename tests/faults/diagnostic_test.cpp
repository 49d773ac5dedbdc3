// Where the back end's diagnostic lines land: standard output, each line
// flushed as it is written (a front end reading the pipe sees it at once),
// unless a sink takes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/testing.h"
#include "util/diagnostic.h"

namespace quorvel {
namespace {

// Standard output's descriptor pointed at a file while it lives.
class StdoutToFile {
  public:
    explicit StdoutToFile(const std::string& path) {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutToFile() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

  private:
    int saved_;
};

TEST(Diagnostic, StandardOutputFlushedUnlessASinkTakesTheLines) {
    testing::TempDir dir;
    const std::string out = dir.file("stdout");
    std::vector<std::string> taken;
    {
        StdoutToFile redirect(out);
        util::diagnostic("error connecting to db");
        // Read before anything else flushes: the line must be out already.
        EXPECT_EQ(testing::read_file(out), "error connecting to db\n");

        util::set_diagnostic_sink([&](std::string_view line) { taken.emplace_back(line); });
        util::diagnostic("Failed to empty table event before writing: locked");
        util::set_diagnostic_sink(nullptr);
        util::diagnostic("again");
    }
    EXPECT_EQ(testing::read_file(out), "error connecting to db\nagain\n");
    EXPECT_EQ(taken,
              (std::vector<std::string>{"Failed to empty table event before writing: locked"}));
}

}  // namespace
}  // namespace quorvel
