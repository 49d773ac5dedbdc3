// Download and installation of an extension whose archive is 50 MB, from the
// local stand-in of the maker's service on loopback: download_extension
// (streamed to the archive file, a progress event per chunk) followed by
// install_extension (the library entry inflated into sqlite/). Baseline: the
// curl command writing the same answer to a file (-o), then the unzip command
// taking the same entry out of it.
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "compare.h"
#include "corvane/corvane_app.h"
#include "startup/startup.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using bench::Round;

// base64-like text: deflate brings it to about three quarters, so an entry
// of this size makes an archive of about 50 MB.
constexpr std::size_t kEntryBytes = 66'000'000;

using bench::BenchShell;

// The stand-in as a child process; it exits when its standard input closes.
class StandIn {
  public:
    // A failure throws nothing: it leaves its text in error and base_url empty, so error has to be
    // tested before the address is used.
    explicit StandIn(const fs::path& catalogue) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            error = "cannot make pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must not keep the writing end of its own input. With it open, closing the
        // parent's end would bring no end of file, and the wait in the destructor would not
        // return.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string python =
            access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        std::vector<std::string> argv = {python, QUORVEL_SOURCE_DIR "/tools/service/service.py",
                                         "--extensions", catalogue.string(), "--watch-stdin"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // With this writing end still open here, the read loop below would block if the child died
        // before printing a line, instead of seeing end of file.
        close(out[1]);
        stdin_fd_ = in[1];
        if (rc != 0) {
            pid_ = -1;
            close(out[0]);
            error = "cannot start python3 for the stand-in";
            return;
        }
        // The first line is "PORT <n>".
        std::string line;
        // Reads byte by byte up to the newline or end of file. "PORT 8123" gives the port "8123";
        // anything else is quoted in the error.
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.rfind("PORT ", 0) != 0) {
            error = "the stand-in did not start: " + line;
            return;
        }
        base_url = "http://127.0.0.1:" + line.substr(5) + "/";
    }
    // Closing the input is what makes the child exit, so it comes before the wait; the other order
    // would block.
    ~StandIn() {
        if (stdin_fd_ >= 0) close(stdin_fd_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    std::string base_url;
    std::string error;

  private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
};

// What the rounds share, built once and untimed. When error is set, later members may be unfilled,
// service among them, so no round may run.
struct Setup {
    fs::path dir;
    std::shared_ptr<BenchShell> shell;
    std::optional<StandIn> service;
    std::uint64_t archive_bytes = 0;
    std::string error;

    Setup() {
        dir = bench::make_temp_folder();
        if (dir.empty()) {
            error = "cannot make a temporary folder";
            return;
        }
        const fs::path catalogue = dir / "catalogue";
        const fs::path parts = dir / "parts";
        fs::create_directories(catalogue);
        fs::create_directories(parts);
        {
            static const char kAlphabet[] =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::mt19937_64 gen(42);
            std::string block(1 << 20, '\0');
            std::ofstream f(parts / "probe.dylib", std::ios::binary);
            for (std::size_t written = 0; written < kEntryBytes; written += block.size()) {
                // Masking with 63 picks one of the 64 characters, not the terminating zero. Each
                // byte carries 6 random bits of 8, so deflate approaches 66,000,000 * 6 / 8 =
                // 49,500,000 bytes.
                for (auto& ch : block) ch = kAlphabet[gen() & 63];
                // The size is no multiple of the block: 62 full blocks make 65,011,712 bytes, and
                // the 63rd write is cut to 988,288.
                f.write(block.data(), static_cast<std::streamsize>(
                                          std::min(block.size(), kEntryBytes - written)));
            }
        }
        const fs::path archive = catalogue / "probe-1.0.0.zip";
        // Changing into the folder stores the entry as plain probe.dylib, the name baseline_run
        // asks unzip for.
        if (!bench::run_quietly({"sh", "-c",
                                 "cd '" + parts.string() + "' && zip -q -X '" + archive.string() +
                                     "' probe.dylib"})) {
            error = "the zip command failed";
            return;
        }
        archive_bytes = fs::file_size(archive);
        std::ofstream(catalogue / "probe.json")
            << R"({"extension_id":"probe","version":"1.0.0","title":"Probe",)"
            << R"("file_name":"probe","archive":"probe-1.0.0.zip"})";

        // Built in place so that one object owns the pipe end and the process; a copy's destructor
        // would close and wait for the same ones.
        service.emplace(catalogue);
        if (!service->error.empty()) {
            error = service->error;
            return;
        }
        setenv("QUORVEL_SERVICE_URL", service->base_url.c_str(), 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        setenv("no_proxy", "127.0.0.1,localhost", 1);

        const fs::path data = dir / "app";
        fs::create_directories(data);
        shell = std::make_shared<BenchShell>(data);
        (void)setup_app_state(shell);
        // Refreshed here so that the rounds time only the download and the installation.
        if (auto r = CorvaneApp(shell).refresh_extensions(); !r) {
            error = "catalogue refresh: " + r.error().display();
        }
    }
    ~Setup() {
        service.reset();
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Round ours_run(Setup& s) {
    CorvaneApp app(s.shell);
    const auto start = bench::Clock::now();
    if (auto r = app.download_extension("probe"); !r) return {0, r.error().display()};
    if (auto r = app.install_extension("probe"); !r) return {0, r.error().display()};
    Round round{bench::seconds_since(start)};
    // Checked after the time is taken, so the check costs the round nothing.
    if (fs::file_size(s.dir / "app" / "sqlite" / "probe.dylib") != kEntryBytes) {
        return {0, "the installed library has the wrong size"};
    }
    return round;
}

Round baseline_run(Setup& s) {
    const fs::path archive = s.dir / "baseline.zip";
    const fs::path out = s.dir / "baseline";
    fs::create_directories(out);
    const std::string url =
        s.service->base_url + "desktop/download?extension_id=probe&version=1.0.0";
    const auto start = bench::Clock::now();
    if (!bench::run_quietly({"curl", "-sf", "--noproxy", "*", "-o", archive.string(), url})) {
        return {0, "curl failed"};
    }
    // Rounds reuse the same paths, so -o is needed to overwrite the last round's library without a
    // prompt.
    if (!bench::run_quietly(
            {"unzip", "-o", "-q", archive.string(), "probe.dylib", "-d", out.string()})) {
        return {0, "unzip failed"};
    }
    Round round{bench::seconds_since(start)};
    if (fs::file_size(out / "probe.dylib") != kEntryBytes) return {0, "unzip wrote the wrong size"};
    return round;
}

void BM_DownloadInstall(benchmark::State& state) {
    Setup s;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    bench::compare(
        state, [&] { return ours_run(s); }, [&] { return baseline_run(s); });
    state.counters["archive_mb"] = static_cast<double>(s.archive_bytes) / 1e6;
}
// Manual time reports only the program's side, set by compare_sides; the wall clock would include
// curl and unzip. With the warm-up, 5 iterations run each side 6 times.
BENCHMARK(BM_DownloadInstall)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
