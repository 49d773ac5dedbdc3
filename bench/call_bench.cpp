// quorvel-call answering editor_query with a 1,000,000-row result (the
// query of the editor window's benchmark), its reply read whole through a
// pipe: from the command line written until the reply's line has been read
// to its end. Baseline: the sqlite3 command-line tool writing the same
// query's rows with -json into a pipe, read whole. Besides the times:
// quorvel-call's peak memory (VmHWM of its process, read once it has
// answered) against the reply's JSON text, as rss_mb and rss_ratio. (The
// rusage of a child started by posix_spawn is no measure: it begins with
// the high-water mark of the parent's memory, that of this benchmark.)
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "compare.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using bench::Round;

constexpr int kRows = 1'000'000;
const std::string kQuery =
    "with recursive c(i) as (select 1 union all select i + 1 from c where i < " +
    std::to_string(kRows) +
    ") select printf('id-%08d', i) as id, i * 7 as n, i * 0.25 + 0.1 as x, "
    "'some text value ' || i as s from c";

// quorvel-call as a child on pipes over its own data folder.
class CallChild {
  public:
    explicit CallChild(const fs::path& home) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        std::vector<std::string> env{"XDG_DATA_HOME=" + home.string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(QUORVEL_CALL), nullptr};
        if (posix_spawn(&pid_, QUORVEL_CALL, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~CallChild() { (void)finish(); }
    CallChild(const CallChild&) = delete;
    CallChild& operator=(const CallChild&) = delete;

    bool started() const { return pid_ > 0; }

    // Sends "NAME JSON" and reads up to its reply; the reply's JSON text, or
    // nothing when it failed or the process ended.
    std::optional<std::string> call(const std::string& name, const std::string& args) {
        const std::string line = name + " " + args + "\n";
        if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        const std::string ok = std::to_string(++number_) + " ok ";
        const std::string err = std::to_string(number_) + " err ";
        for (;;) {
            auto reply = read_line();
            if (!reply) return {};
            if (reply->starts_with(ok)) return reply->substr(ok.size());
            if (reply->starts_with(err)) return {};
        }
    }

    // Its peak resident memory so far in bytes, or 0 when unknown.
    std::size_t peak_memory() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
        }
        return 0;
    }

    // Closes its input and waits; true when it exited with status 0.
    bool finish() {
        if (in_ >= 0) close(in_);
        in_ = -1;
        bool well = false;
        if (pid_ > 0) {
            int status = 0;
            well =
                waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
        return well;
    }

  private:
    std::optional<std::string> read_line() {
        std::size_t scanned = 0;
        for (;;) {
            if (auto nl = buffer_.find('\n', scanned); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            scanned = buffer_.size();
            const std::size_t chunk = 1 << 20;
            buffer_.resize(scanned + chunk);
            const ssize_t n = read(out_, buffer_.data() + scanned, chunk);
            buffer_.resize(scanned + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n <= 0) return {};
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::size_t number_ = 0;
    std::string buffer_;
};

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

Round ours_call() {
    const fs::path home = bench::make_temp_folder();
    if (home.empty()) return {0, "cannot make a temporary folder"};
    Round round;
    {
        CallChild child(home);
        if (!child.started()) return {0, "cannot start quorvel-call"};
        auto id =
            child.call("open_editor", R"({"editor_type":"play","connections":[],"sql_query":""})");
        if (!id || id->size() < 2) return {0, "open_editor failed"};
        const std::string args =
            R"({"editor_id":)" + *id + R"(,"sql_query":)" + json_string(kQuery) + "}";
        const auto start = bench::Clock::now();
        auto text = child.call("editor_query", args);
        round.seconds = bench::seconds_since(start);
        if (!text || !text->starts_with("{") ||
            !text->ends_with("\"total_rows\":" + std::to_string(kRows) + "}")) {
            round.error = "editor_query did not answer the whole result";
        } else {
            round.bytes = text->size();
        }
        round.peak_rss = child.peak_memory();
        if (!child.finish() && round.error.empty()) round.error = "quorvel-call failed";
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return round;
}

Round baseline_call() {
    std::string out;
    const auto start = bench::Clock::now();
    if (!bench::run_reading({"sqlite3", "-json", ":memory:", kQuery}, out)) {
        return {0, "the sqlite3 command-line tool failed"};
    }
    return {bench::seconds_since(start)};
}

void BM_CallEditorQuery(benchmark::State& state) {
    bench::compare(state, ours_call, baseline_call);
}
BENCHMARK(BM_CallEditorQuery)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
