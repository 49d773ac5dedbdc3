// quorvel-call: the back end's commands without windows, driven line by line
// from standard input (see call_runner.h for the protocol). It uses the
// same dispatcher, command table, lock and bodies as the application.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "corvane/task_run.h"
#include "platform/large_blocks.h"
#include "startup/startup.h"
#include "tools/quorvel_call/call_runner.h"
#include "tools/quorvel_call/call_shell.h"
#include "util/diagnostic.h"

namespace {

// Writes head, body and the line's end to standard output with no copy
// between them, going on where a partial write stopped. A failed write (the
// reader has gone) ends the line: there is no one left to tell.
void write_line(std::string_view head, std::string_view body) {
    iovec parts[3] = {{const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(body.data()), body.size()},
                      {const_cast<char*>("\n"), 1}};
    int first = 0;
    while (first < 3) {
        ssize_t n = writev(STDOUT_FILENO, parts + first, 3 - first);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (; first < 3 && static_cast<std::size_t>(n) >= parts[first].iov_len; ++first) {
            n -= static_cast<ssize_t>(parts[first].iov_len);
        }
        if (first < 3) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
            parts[first].iov_len -= static_cast<std::size_t>(n);
        }
    }
}

}  // namespace

int main() {
    using namespace quorvel;
    return_large_blocks_to_the_system();
    std::ios::sync_with_stdio(false);
    std::mutex out_mutex;
    // Each line whole, one writer at a time; nothing is buffered.
    auto write = [&out_mutex](std::string_view head, std::string_view body) {
        std::lock_guard<std::mutex> lk(out_mutex);
        write_line(head, body);
    };

    // Standard output is the protocol; what the back end reports besides
    // goes to standard error.
    util::set_diagnostic_sink([](std::string_view line) {
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    });

    auto shell = std::make_shared<CallShell>(write);
    WorkerPool pool(8);
    auto managed = std::make_shared<ManagedState>(
        setup_app_state(shell), [&pool](std::function<void()> job) { pool.post(std::move(job)); });
    Dispatcher dispatcher(CommandContext{shell, managed}, commands::make_command_table(), pool);
    CallRunner runner(dispatcher, write);
    runner.run(std::cin);
    pool.join();
    corvane::wait_for_task_runs();
    return 0;
}
