// A task run of 1,000,000 rows into a new target table, from run_task until
// the run's row says "stopped"; baseline: the sqlite3 command-line tool
// appending the same query with the same statements (create table as,
// create unique index, select *) into an attached file.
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

Round ours_run(Setup& s, int round) {
    CorvaneApp app(s.app);
    const std::string table = "t" + std::to_string(round);
    InsertTask insert{"bench", kQuery, {}, table};
    auto task = app.add_record(insert);
    if (!task) return {0, task.error().display()};
    const auto start = bench::Clock::now();
    auto run = app.run_task(*task);
    if (!run) return {0, run.error().display()};
    corvane::wait_for_task_runs();
    Round r{bench::seconds_since(start)};
    auto done = app.fetch_task_run(run->task_run_id);
    if (!done || done->result != "success" || done->rows != 1000000) {
        return {0, done ? "run ended with: " + done->error : done.error().display()};
    }
    // Leave the tasks database as small as it was for the next round.
    auto db =
        sql::Database::open((s.dir / "data" / "tasks.sqlite").string(), SQLITE_OPEN_READWRITE);
    if (db) (void)db->exec("drop table " + sql::quote_ident(table));
    return r;
}

Round baseline_run(Setup& s, int round) {
    const std::string file = (s.dir / ("baseline-" + std::to_string(round) + ".sqlite")).string();
    const std::string sql = "attach database " + sql::quote_literal(file) +
                            " as data; create table data.t as " + kQuery +
                            "; create unique index data.t_uk on t(id); select * from data.t;";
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

}  // namespace
}  // namespace quorvel
