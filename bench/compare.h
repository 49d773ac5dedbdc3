// What the benchmarks share: timing one round of the program's own path and
// one of a baseline doing the same work with plain tools, alternated, with
// both means and their ratio (ours / baseline) as counters.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

extern char** environ;

namespace quorvel::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the command with its standard output sent to /dev/null; true on exit 0.
inline bool run_quietly(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One timed round of each side; a failure is its text, success a time.
struct Round {
    double seconds = 0;
    std::string error;
    std::size_t bytes = 0;
};

// Runs both sides once untimed (caches, first use of large pages), then
// alternates them, timing the program's side as the benchmark's own time.
template <class Ours, class Baseline>
void compare(benchmark::State& state, Ours ours, Baseline baseline) {
    for (const Round& warm : {ours(), baseline()}) {
        if (!warm.error.empty()) {
            state.SkipWithError(warm.error.c_str());
            return;
        }
    }
    double ours_total = 0, baseline_total = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Round a = ours();
        const Round b = baseline();
        if (!a.error.empty() || !b.error.empty()) {
            state.SkipWithError((a.error.empty() ? b.error : a.error).c_str());
            return;
        }
        state.SetIterationTime(a.seconds);
        ours_total += a.seconds;
        baseline_total += b.seconds;
        bytes = a.bytes;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_total * 1000 / n;
    state.counters["baseline_ms"] = baseline_total * 1000 / n;
    state.counters["ratio"] = baseline_total > 0 ? ours_total / baseline_total : 0;
    if (bytes > 0) state.counters["json_mb"] = static_cast<double>(bytes) / 1e6;
}

// A shell without windows over a data folder; it counts broadcast events.
class BenchShell : public Shell {
  public:
    explicit BenchShell(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::optional<std::filesystem::path> app_data_dir() const override { return dir_; }
    void broadcast_event(std::string_view, const Json&) override { ++events; }
    bool open_window(const WindowConfig&) override { return false; }
    bool close_window(std::string_view) override { return false; }
    bool has_window(std::string_view) const override { return false; }
    void clear_website_data(std::string_view) override {}
    void update_route(std::string_view) override {}

    std::atomic<std::size_t> events{0};

  private:
    std::filesystem::path dir_;
};

// A fresh temporary folder; empty when none could be made.
inline std::filesystem::path make_temp_folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace quorvel::bench
