// Workspace benchmarks. Each one times the program's own path (the reported
// time) and, in the same iterations, a baseline doing the same work with
// plain tools; the counters give both means and ours/baseline as "ratio".
//
//   BM_QueryToJson     query of a 1,000,000-row, 4-column select into a
//                      QueryResult and on into the page's JSON text; baseline:
//                      the sqlite3 command-line tool writing the same query
//                      with -json to /dev/null; floor: the same query stepped
//                      by a C program on the same SQLite library, every
//                      column of every row read and nothing written
//                      (bench/query_floor.c, which times itself).
//   BM_AppendToTable   append_to_table of the same rows into a new table of
//                      an attached file database; baseline: the same create
//                      table as, create unique index and select count(*)
//                      stepped through the C interface.
#include "compare.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dashboard/query_result.h"
#include "dashboard/sqlite_dashboard.h"
#include "storage/sqlite.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Round;
using bench::run_quietly;
using bench::seconds_since;

constexpr int kRows = 1'000'000;
const char* const kSelect = "select id, n, x, s from t";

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

Round ours_query(SqliteDashboard& ws) {
    Round round;
    const auto start = Clock::now();
    auto result = ws.query(kSelect);
    if (!result) return {0, result.error().display()};
    std::string text = *to_json_text(*result);
    benchmark::DoNotOptimize(text.data());
    round.seconds = seconds_since(start);
    round.bytes = text.size();
    return round;
}

Round baseline_query(const std::string& source) {
    const auto start = Clock::now();
    if (!run_quietly({"sqlite3", "-json", source, kSelect})) {
        return {0, "the sqlite3 command-line tool failed"};
    }
    return {seconds_since(start)};
}

// The C floor's own time of the query; it prints seconds and row count.
Round floor_query(const std::string& source) {
    std::string out;
    if (!bench::run_reading({QUORVEL_QUERY_FLOOR, source, kSelect}, out)) {
        return {0, "the C floor of the query failed"};
    }
    double seconds = 0;
    long long rows = 0;
    if (std::sscanf(out.c_str(), "%lf %lld", &seconds, &rows) != 2 || rows != kRows) {
        return {0, "the C floor of the query did not read every row"};
    }
    return {seconds};
}

Round ours_append(const std::string& source, const std::string& target) {
    const auto start = Clock::now();
    {
        auto ws = SqliteDashboard::for_conn_string("");
        if (!ws || !ws->attach_db("src", source) || !ws->attach_db("data", target)) {
            return {0, "cannot prepare the workspace"};
        }
        auto result = ws->append_to_table("data", "copy", "select * from src.t");
        if (!result) return {0, result.error().display()};
        if (result->total_rows != static_cast<std::uint64_t>(kRows)) return {0, "wrong row count"};
    }
    return {seconds_since(start)};
}

// The plain C-interface form of an append into a new table.
Round baseline_append(const std::string& source, const std::string& target) {
    const auto start = Clock::now();
    {
        auto db = sql::Database::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                      SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
        if (!db) return {0, db.error()};
        auto attach =
            db->exec_batch("attach database " + sql::quote_literal(source) +
                           " as src; attach database " + sql::quote_literal(target) + " as data;");
        if (!attach) return {0, attach.error()};
        if (auto r = db->exec("create table data.copy as select * from src.t"); !r) {
            return {0, r.error()};
        }
        if (auto r = db->exec("create unique index data.copy_uk on copy(id)"); !r) {
            return {0, r.error()};
        }
        auto stmt = db->prepare("select count(*) from data.copy");
        if (!stmt) return {0, stmt.error()};
        if (sqlite3_step(stmt->raw()) != SQLITE_ROW) return {0, "the count failed"};
    }
    return {seconds_since(start)};
}

// The fixture must exist before any side runs.
bool fixture_made(benchmark::State& state) {
    if (const auto& e = Fixture::get().error(); !e.empty()) {
        state.SkipWithError(e.c_str());
        return false;
    }
    return true;
}

template <class Ours, class Baseline>
void compare(benchmark::State& state, Ours ours, Baseline baseline) {
    if (fixture_made(state)) bench::compare(state, ours, baseline);
}

void BM_QueryToJson(benchmark::State& state) {
    if (!fixture_made(state)) return;
    auto& fx = Fixture::get();
    auto ws = SqliteDashboard::for_conn_string(fx.source());
    if (!ws) {
        state.SkipWithError("cannot open the workspace");
        return;
    }
    bench::compare_sides(state, [&] { return ours_query(*ws); },
                         {{"baseline", [&] { return baseline_query(fx.source()); }},
                          {"floor", [&] { return floor_query(fx.source()); }}});
}
BENCHMARK(BM_QueryToJson)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AppendToTable(benchmark::State& state) {
    auto& fx = Fixture::get();
    int round = 0;
    // Each round appends into a new file, removed afterwards.
    const auto fresh = [&](const char* side, auto run) {
        const std::string target = fx.file(side + std::to_string(round++) + ".sqlite");
        Round r = run(fx.source(), target);
        std::error_code ec;
        fs::remove(target, ec);
        return r;
    };
    compare(
        state, [&] { return fresh("ours-", ours_append); },
        [&] { return fresh("plain-", baseline_append); });
}
BENCHMARK(BM_AppendToTable)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
