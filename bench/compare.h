// What the benchmarks share: timing one round of the program's own path and
// one of a baseline doing the same work with plain tools, alternated, with
// both means and their ratio (ours / baseline) as counters.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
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

// Starts the command with the file actions; its process id, or -1.
inline pid_t spawn_with(const std::vector<std::string>& argv,
                        const posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Waits for the process; true when it exited with status 0.
inline bool exited_well(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the command with its standard output sent to /dev/null; true on exit 0.
inline bool run_quietly(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn_with(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return exited_well(pid);
}

// Runs the command and collects its standard output; true on exit 0.
inline bool run_reading(const std::vector<std::string>& argv, std::string& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const pid_t pid = spawn_with(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out.clear();
    char buffer[1 << 16];
    for (ssize_t n; pid >= 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    return exited_well(pid);
}

// One timed round of each side; a failure is its text, success a time.
struct Round {
    double seconds = 0;
    std::string error;
    std::size_t bytes = 0;     // the size of the JSON text made, when there is one
    std::size_t peak_rss = 0;  // the peak memory of the process measured, when known
};

// One side of a comparison: its name in the counters and its round.
struct Side {
    std::string name;
    std::function<Round()> round;
};

// Runs every side once untimed (caches, first use of large pages), then
// alternates them, timing the program's side as the benchmark's own time.
// Counters: ours_ms, and for each other side NAME_ms with the ratio
// ours / NAME as NAME_ratio ("ratio" for the side named "baseline").
inline void compare_sides(benchmark::State& state, const std::function<Round()>& ours,
                          const std::vector<Side>& others) {
    std::vector<double> totals(others.size(), 0.0);
    for (std::size_t i = 0; i <= others.size(); ++i) {
        const Round warm = i == 0 ? ours() : others[i - 1].round();
        if (!warm.error.empty()) {
            state.SkipWithError(warm.error.c_str());
            return;
        }
    }
    double ours_total = 0;
    std::size_t bytes = 0, peak_rss = 0;
    for (auto _ : state) {
        const Round a = ours();
        if (!a.error.empty()) {
            state.SkipWithError(a.error.c_str());
            return;
        }
        for (std::size_t i = 0; i < others.size(); ++i) {
            const Round b = others[i].round();
            if (!b.error.empty()) {
                state.SkipWithError(b.error.c_str());
                return;
            }
            totals[i] += b.seconds;
        }
        state.SetIterationTime(a.seconds);
        ours_total += a.seconds;
        bytes = a.bytes;
        peak_rss = std::max(peak_rss, a.peak_rss);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_total * 1000 / n;
    for (std::size_t i = 0; i < others.size(); ++i) {
        const std::string& name = others[i].name;
        state.counters[name + "_ms"] = totals[i] * 1000 / n;
        state.counters[name == "baseline" ? "ratio" : name + "_ratio"] =
            totals[i] > 0 ? ours_total / totals[i] : 0;
    }
    if (bytes > 0) state.counters["json_mb"] = static_cast<double>(bytes) / 1e6;
    // The highest peak of all rounds, against the JSON text it was for.
    if (peak_rss > 0) {
        state.counters["rss_mb"] = static_cast<double>(peak_rss) / 1e6;
        if (bytes > 0) {
            state.counters["rss_ratio"] =
                static_cast<double>(peak_rss) / static_cast<double>(bytes);
        }
    }
}

template <class Ours, class Baseline>
void compare(benchmark::State& state, Ours ours, Baseline baseline) {
    compare_sides(state, ours, {{"baseline", baseline}});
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
