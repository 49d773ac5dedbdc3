// quorvel-call: the back end's commands without windows, driven line by line
// from standard input (see call_runner.h for the protocol). It uses the
// same dispatcher, command table, lock and bodies as the application.
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "corvane/task_run.h"
#include "startup/startup.h"
#include "tools/quorvel_call/call_runner.h"
#include "tools/quorvel_call/call_shell.h"
#include "util/diagnostic.h"

int main() {
    using namespace quorvel;
    std::ios::sync_with_stdio(false);
    std::mutex out_mutex;
    auto write = [&out_mutex](const std::string& line) {
        std::lock_guard<std::mutex> lk(out_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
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
