// The reads of the journal and of a task's runs at a heavy user's size
// (200,000 events, 50,000 runs over 10,000 tasks) against a new user's
// (1,000 events, 100 runs over 100 tasks). ours_ms is one call at the large
// size, small_ms the same call at the small one, small_ratio the first over
// the second: how the call grows with the records.
//
//   BM_EventsFirstPage   get_events' body and reply: the newest 25 entries
//   BM_EventsMiddlePage  the page halfway down the journal
//   BM_EventsLastPage    the oldest 25 entries
//   BM_EventsHome        the 3 newest entries, as Home asks for them
//   BM_TaskRuns          get_task_runs' body and reply for one task, the 3
//                        newest of its runs, as the task pane asks for them
//   BM_HomeMetrics       get_metrics' reads and reply: the latest failure
//                        among the tasks' last runs, the totals and the
//                        runs' average duration, as Home asks for them
//                        after any change to the database
//   BM_Tasks             get_tasks' body and reply: every task with its last
//                        run, as the Tasks screen asks for them
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "compare.h"
#include "corvane/corvane_app.h"
#include "fields/json_write.h"
#include "startup/startup.h"
#include "storage/sqlite.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using bench::Round;

struct Size {
    int events, tasks, runs;
};
constexpr Size kLarge{200000, 10000, 50000};
constexpr Size kSmall{1000, 100, 100};

// Journal entries and runs as the program writes them, a few milliseconds
// apart with some written within the same millisecond; every task has runs.
constexpr const char* kFill = R"sql(
with recursive k(i) as (select 0 union all select i + 1 from k where i < :tasks - 1)
insert into task select printf('t%06d', i), 'Task ' || i, 'table_' || (i % 200), '[]',
    'select ' || i || ' as id' from k;
with recursive k(i) as (select 0 union all select i + 1 from k where i < :runs - 1)
insert into task_run select printf('r%09d', i), printf('t%06d', i % :tasks),
    1700000000000 + i * 997, 'stopped', 40 + i % 50,
    case when i % 9 = 0 then 'failure' else 'success' end, i % 100,
    case when i % 9 = 0 then 'no such table: nowhere' else '' end from k;
with recursive k(i) as (select 0 union all select i + 1 from k where i < :events - 1)
insert into event select printf('e%09d', i), 1700000000000 + (i - i % 2) * 211,
    case i % 4 when 0 then 'sql_run_success' when 1 then 'task_run_success'
        when 2 then 'task_update' else 'sql_run_failure' end,
    case i % 4
        when 0 then '{"task_run_id":"' || printf('r%09d', i) ||
            '","sql_query":"select 1 as id","duration":12,"rows":1}'
        when 1 then '{"task_run_id":"' || printf('r%09d', i) || '","duration":57,"rows":1}'
        when 2 then '{"task_id":"' || printf('t%06d', i % 1000) || '"}'
        else '{"task_run_id":"' || printf('r%09d', i) ||
            '","sql_query":"select * from nowhere","error_text":"no such table: nowhere"}'
    end from k;
)sql";

struct Folder {
    fs::path dir;
    AppHandle app;
    Size size{};
    std::string error;

    explicit Folder(Size s) : size(s) {
        dir = bench::make_temp_folder();
        if (dir.empty()) {
            error = "cannot make a temporary folder";
            return;
        }
        app = std::make_shared<bench::BenchShell>(dir);
        (void)setup_app_state(app);
        auto db = sql::Database::open((dir / "system.sqlite").string(), SQLITE_OPEN_READWRITE);
        if (!db) {
            error = db.error();
            return;
        }
        std::string fill = kFill;
        for (const auto& [name, value] :
             {std::pair{":tasks", s.tasks}, {":runs", s.runs}, {":events", s.events}}) {
            for (auto at = fill.find(name); at != std::string::npos; at = fill.find(name)) {
                fill.replace(at, std::string_view(name).size(), std::to_string(value));
            }
        }
        if (auto r = db->exec_batch("begin;" + fill + "commit;"); !r) error = r.error();
    }
    ~Folder() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    static Folder& large() {
        static Folder folder(kLarge);
        return folder;
    }
    static Folder& small() {
        static Folder folder(kSmall);
        return folder;
    }
};

// One call on the folder, its reply written. The call answers the size of
// its reply, or nothing when it answered other than the folder holds.
template <class Call>
Round one_call(const Folder& folder, Call call) {
    const CorvaneApp app(folder.app);
    const auto start = bench::Clock::now();
    const std::optional<std::size_t> bytes = call(app, folder.size);
    Round r{bench::seconds_since(start)};
    if (!bytes) return {0, "the call answered the wrong items"};
    r.bytes = *bytes;
    return r;
}

template <class Call>
void compare_sizes(benchmark::State& state, Call call) {
    for (const Folder* f : {&Folder::large(), &Folder::small()}) {
        if (!f->error.empty()) {
            state.SkipWithError(f->error.c_str());
            return;
        }
    }
    bench::compare_sides(state, [&] { return one_call(Folder::large(), call); },
                         {{"small", [&] { return one_call(Folder::small(), call); }}});
}

// A page of the journal at the given distance from its newest entry.
auto events_page(double from_newest, std::uint64_t limit) {
    return [=](const CorvaneApp& app, const Size& size) -> std::optional<std::size_t> {
        const auto events = static_cast<std::uint64_t>(size.events);
        const auto offset =
            static_cast<std::uint64_t>(from_newest * static_cast<double>(events - limit));
        auto page = app.read_events(UINT64_MAX >> 12, offset, limit);
        if (!page || page->items.size() != limit || page->total != events) return std::nullopt;
        auto text = to_json_text(*page);
        if (!text) return std::nullopt;
        return text->size();
    };
}

void BM_EventsFirstPage(benchmark::State& state) {
    compare_sizes(state, events_page(0, 25));
}
BENCHMARK(BM_EventsFirstPage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EventsMiddlePage(benchmark::State& state) {
    compare_sizes(state, events_page(0.5, 25));
}
BENCHMARK(BM_EventsMiddlePage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EventsLastPage(benchmark::State& state) {
    compare_sizes(state, events_page(1, 25));
}
BENCHMARK(BM_EventsLastPage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EventsHome(benchmark::State& state) {
    compare_sizes(state, events_page(0, 3));
}
BENCHMARK(BM_EventsHome)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TaskRuns(benchmark::State& state) {
    compare_sizes(state, [](const CorvaneApp& app, const Size& size) -> std::optional<std::size_t> {
        auto runs = app.read_task_runs("t000042", 3);
        const auto want = static_cast<std::size_t>(std::min(3, size.runs / size.tasks));
        if (runs.size() != want) return std::nullopt;
        auto text = to_json_text(runs);
        if (!text) return std::nullopt;
        return text->size();
    });
}
BENCHMARK(BM_TaskRuns)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HomeMetrics(benchmark::State& state) {
    compare_sizes(state, [](const CorvaneApp& app, const Size& size) -> std::optional<std::size_t> {
        // The reads themselves, as after any change: an unchanged database
        // answers the figures kept from its last read.
        auto storage = app.system_db_conn();
        if (!storage) return std::nullopt;
        const AppMetrics metrics = app.count_metrics(*storage);
        if (!metrics.last_task_failure ||
            metrics.total_task_runs != static_cast<std::uint64_t>(size.runs) ||
            metrics.total_tasks != static_cast<std::uint64_t>(size.tasks)) {
            return std::nullopt;
        }
        auto text = to_json_text(metrics);
        if (!text) return std::nullopt;
        return text->size();
    });
}
BENCHMARK(BM_HomeMetrics)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Tasks(benchmark::State& state) {
    compare_sizes(state, [](const CorvaneApp& app, const Size& size) -> std::optional<std::size_t> {
        auto tasks = app.read_tasks();
        if (tasks.size() != static_cast<std::size_t>(size.tasks) || !tasks.front().last_run_at) {
            return std::nullopt;
        }
        auto text = to_json_text(tasks);
        if (!text) return std::nullopt;
        return text->size();
    });
}
BENCHMARK(BM_Tasks)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
