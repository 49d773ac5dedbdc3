// The line protocol of quorvel-call, apart from its process so tests can
// drive it too. Input lines:
//   NAME [JSON]     dispatch and wait for the reply (no JSON means {})
//   & NAME [JSON]   dispatch without waiting
//   wait            wait for every reply still outstanding
// Output lines, each written whole and flushed (a reply's JSON text goes out
// as it is, never copied into a line first):
//   N ok JSON | N err JSON | N bad TEXT   (N is the input line's number)
//   event NAME JSON | window OPERATION LABEL ...
// The back end's diagnostic lines (util::diagnostic) are no output lines:
// quorvel-call writes them to standard error, unchanged, so standard output
// holds only the lines above.
#pragma once

#include <condition_variable>
#include <functional>
#include <istream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"

namespace quorvel {

class CallRunner {
  public:
    // Writes one output line: head, then body, then the line's end.
    using Writer = std::function<void(std::string_view head, std::string_view body)>;

    CallRunner(Dispatcher& dispatcher, Writer write)
        : dispatcher_(dispatcher), write_(std::move(write)) {}

    // Handles one input line, numbered from 1.
    void handle(std::size_t number, const std::string& line);
    // Reads lines until the end of input, then waits for every reply.
    void run(std::istream& in);
    void wait_all();

  private:
    void wait_for(std::size_t number);

    Dispatcher& dispatcher_;
    Writer write_;
    std::mutex m_;
    std::condition_variable cv_;
    std::set<std::size_t> pending_;
};

}  // namespace quorvel
