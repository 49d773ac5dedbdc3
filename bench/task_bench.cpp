// Task runs, from run_task until the run's row says "stopped".
//
//   BM_TaskRun           1,000,000 rows into a new target table; baseline:
//                        the sqlite3 command-line tool appending the same
//                        query with the same statements (create table as,
//                        create unique index, select count(*)) into an
//                        attached file.
//   BM_TaskRunIntoLarge  10 new rows into a table of 1,000,000; baseline:
//                        the same 10 rows into a new table (goal: at most
//                        2). A run's cost follows what it adds, but for the
//                        count of the table, which reads every page of its
//                        smallest b-tree (the tasks database's 16 KB pages
//                        make those a quarter as many).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "compare.h"
#include "corvane/corvane_app.h"
#include "corvane/task_run.h"
#include "startup/startup.h"
#include "storage/sqlite.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using bench::Round;

const std::string kQuery =
    "with recursive c(i) as (select 1 union all select i + 1 from c where i < 1000000) "
    "select printf('id-%08d', i) as id, i * 7 as n, i * 0.25 + 0.1 as x, "
    "'some text value ' || i as s from c";

using bench::BenchShell;

struct Setup {
    fs::path dir;
    AppHandle app;
    std::string error;

    Setup() {
        dir = bench::make_temp_folder();
        if (dir.empty()) {
            error = "cannot make a temporary folder";
            return;
        }
        app = std::make_shared<BenchShell>(dir);
        (void)setup_app_state(app);
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// A new task of the query into the table, run once to its end: its time and
// the run's row count, or why it failed.
Round timed_run(Setup& s, const std::string& query, const std::string& table, std::uint64_t rows) {
    CorvaneApp app(s.app);
    InsertTask insert{"bench", query, {}, table};
    auto task = app.add_record(insert);
    if (!task) return {0, task.error().display()};
    const auto start = bench::Clock::now();
    auto run = app.run_task(*task);
    if (!run) return {0, run.error().display()};
    corvane::wait_for_task_runs();
    Round r{bench::seconds_since(start)};
    auto done = app.fetch_task_run(run->task_run_id);
    if (!done || done->result != "success" || done->rows != rows) {
        return {0, done ? "run ended with: " + done->error + " after " +
                              std::to_string(done->rows) + " rows"
                        : done.error().display()};
    }
    return r;
}

void drop_table(Setup& s, const std::string& table) {
    auto db =
        sql::Database::open((s.dir / "data" / "tasks.sqlite").string(), SQLITE_OPEN_READWRITE);
    if (db) (void)db->exec("drop table " + sql::quote_ident(table));
}

Round ours_run(Setup& s, int round) {
    const std::string table = "t" + std::to_string(round);
    Round r = timed_run(s, kQuery, table, 1000000);
    if (!r.error.empty()) return r;
    // Leave the tasks database as small as it was for the next round.
    drop_table(s, table);
    return r;
}

Round baseline_run(Setup& s, int round) {
    const std::string file = (s.dir / ("baseline-" + std::to_string(round) + ".sqlite")).string();
    const std::string sql =
        "attach database " + sql::quote_literal(file) + " as data; create table data.t as " +
        kQuery + "; create unique index data.t_uk on t(id); select count(*) from data.t;";
    const auto start = bench::Clock::now();
    const bool ok = bench::run_quietly({"sqlite3", ":memory:", sql});
    Round r{bench::seconds_since(start)};
    fs::remove(file);
    if (!ok) return {0, "the sqlite3 command-line tool failed"};
    return r;
}

void BM_TaskRun(benchmark::State& state) {
    Setup s;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    int round = 0, base = 0;
    bench::compare(
        state, [&] { return ours_run(s, round++); }, [&] { return baseline_run(s, base++); });
}
BENCHMARK(BM_TaskRun)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ten rows with keys no earlier round used, shaped like kQuery's.
const std::string kTenNewRows =
    "with recursive c(i) as (select 1 union all select i + 1 from c where i < 10) "
    "select 'new-' || lower(hex(randomblob(8))) || '-' || i as id, i * 7 as n, "
    "i * 0.25 + 0.1 as x, 'some text value ' || i as s from c";

void BM_TaskRunIntoLarge(benchmark::State& state) {
    Setup s;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    if (Round filled = timed_run(s, kQuery, "large", 1000000); !filled.error.empty()) {
        state.SkipWithError(filled.error.c_str());
        return;
    }
    std::uint64_t large_rows = 1000000;
    int fresh = 0;
    bench::compare(
        state,
        [&] {
            large_rows += 10;
            return timed_run(s, kTenNewRows, "large", large_rows);
        },
        [&] {
            const std::string table = "fresh" + std::to_string(fresh++);
            Round r = timed_run(s, kTenNewRows, table, 10);
            drop_table(s, table);
            return r;
        });
}
BENCHMARK(BM_TaskRunIntoLarge)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
