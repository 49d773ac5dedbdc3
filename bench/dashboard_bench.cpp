// Workspace benchmarks. Each one times the program's own path (the reported
// time) and, in the same iterations, a baseline doing the same work with
// plain tools; the counters give both means and ours/baseline as "ratio".
//
//   BM_QueryToJson     query of a 1,000,000-row, 4-column select into a
//                      QueryResult and on into the page's JSON text; baseline:
//                      the sqlite3 command-line tool writing the same query
//                      with -json to /dev/null.
//   BM_AppendToTable   append_to_table of the same rows into a new table of
//                      an attached file database; baseline: the same create
//                      table as, create unique index and select * stepped
//                      through the C interface, nothing kept.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dashboard/query_result.h"
#include "dashboard/sqlite_dashboard.h"
#include "storage/sqlite.h"

extern char** environ;

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 1'000'000;
const char* const kSelect = "select id, n, x, s from t";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A folder with the source database, made once per run and removed at exit.
class Fixture {
  public:
    static Fixture& get() {
        static Fixture fixture;
        return fixture;
    }
    const std::string& error() const { return error_; }
    std::string source() const { return (dir_ / "source.sqlite").string(); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    ~Fixture() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

  private:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            error_ = "cannot make a temporary folder";
            return;
        }
        dir_ = pattern;
        auto db = sql::Database::open(source(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!db) {
            error_ = db.error();
            return;
        }
        auto made = db->exec_batch(
            "create table t(id text, n integer, x real, s text);"
            "with recursive c(i) as (select 1 union all select i + 1 from c where i < " +
            std::to_string(kRows) +
            ") insert into t select printf('id-%08d', i), i * 7, i * 0.25 + 0.1, "
            "'some text value ' || i from c;");
        if (!made) error_ = made.error();
    }

    fs::path dir_;
    std::string error_;
};

// Runs the command with its standard output sent to /dev/null; true on exit 0.
bool run_quietly(const std::vector<std::string>& argv) {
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

void report(benchmark::State& state, double ours, double baseline) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1000 / n;
    state.counters["baseline_ms"] = baseline * 1000 / n;
    state.counters["ratio"] = baseline > 0 ? ours / baseline : 0;
}

void BM_QueryToJson(benchmark::State& state) {
    auto& fx = Fixture::get();
    if (!fx.error().empty()) {
        state.SkipWithError(fx.error().c_str());
        return;
    }
    auto ws = SqliteDashboard::for_conn_string(fx.source());
    if (!ws) {
        state.SkipWithError("cannot open the workspace");
        return;
    }
    double ours = 0, baseline = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto result = ws->query(kSelect);
        if (!result) {
            state.SkipWithError(result.error().display().c_str());
            return;
        }
        std::string text = *to_json_text(*result);
        benchmark::DoNotOptimize(text.data());
        const double t = seconds_since(start);
        ours += t;
        bytes = text.size();
        state.SetIterationTime(t);

        start = Clock::now();
        if (!run_quietly({"sqlite3", "-json", fx.source(), kSelect})) {
            state.SkipWithError("the sqlite3 command-line tool failed");
            return;
        }
        baseline += seconds_since(start);
    }
    state.counters["json_mb"] = static_cast<double>(bytes) / 1e6;
    report(state, ours, baseline);
}
BENCHMARK(BM_QueryToJson)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The plain C-interface form of an append into a new table.
bool baseline_append(const std::string& source, const std::string& target) {
    auto db = sql::Database::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                  SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!db) return false;
    auto attach =
        db->exec_batch("attach database " + sql::quote_literal(source) +
                       " as src; attach database " + sql::quote_literal(target) + " as data;");
    if (!attach) return false;
    if (!db->exec("create table data.copy as select * from src.t")) return false;
    if (!db->exec("create unique index data.copy_uk on copy(id)")) return false;
    auto stmt = db->prepare("select * from data.copy");
    if (!stmt) return false;
    while (sqlite3_step(stmt->raw()) == SQLITE_ROW) {
    }
    return true;
}

void BM_AppendToTable(benchmark::State& state) {
    auto& fx = Fixture::get();
    if (!fx.error().empty()) {
        state.SkipWithError(fx.error().c_str());
        return;
    }
    double ours = 0, baseline = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string target = fx.file("target-" + std::to_string(round) + ".sqlite");
        const std::string plain = fx.file("plain-" + std::to_string(round) + ".sqlite");
        ++round;

        auto start = Clock::now();
        {
            auto ws = SqliteDashboard::for_conn_string("");
            if (!ws || !ws->attach_db("src", fx.source()) || !ws->attach_db("data", target)) {
                state.SkipWithError("cannot prepare the workspace");
                return;
            }
            auto result = ws->append_to_table("data", "copy", "select * from src.t");
            if (!result || result->total_rows != static_cast<std::uint64_t>(kRows)) {
                state.SkipWithError(result ? "wrong row count" : result.error().display().c_str());
                return;
            }
            benchmark::DoNotOptimize(result->rows.size());
        }
        const double t = seconds_since(start);
        ours += t;
        state.SetIterationTime(t);

        start = Clock::now();
        if (!baseline_append(fx.source(), plain)) {
            state.SkipWithError("the baseline append failed");
            return;
        }
        baseline += seconds_since(start);

        std::error_code ec;
        fs::remove(target, ec);
        fs::remove(plain, ec);
    }
    report(state, ours, baseline);
}
BENCHMARK(BM_AppendToTable)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
