// The system database as every command opens it, in a data folder holding
// 100 tasks. Each round makes kOpens calls; ours_ms / kOpens * 1000 is the
// time of one call in microseconds (the per_call_us counter).
//
//   BM_SystemDbOpen  CorvaneApp::system_db_conn followed by one count of the
//                    tasks; baseline: sqlite3_open_v2 of the same file, the
//                    same count stepped through the C interface, close.
//   BM_GetTasks      CorvaneApp::read_tasks (the body of get_tasks, its
//                    reply not written); baseline: the same open and a
//                    select of every task row stepped through the C
//                    interface, every column read.
//   BM_TasksReply    the reply of get_tasks for the 100 tasks read once:
//                    their JSON text written directly, as the command does;
//                    baseline: the same text by way of a JSON document, as
//                    the command wrote it before.
#include <filesystem>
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

constexpr int kTasks = 100;
constexpr int kOpens = 500;

struct Folder {
    fs::path dir;
    AppHandle app;
    std::string error;

    static Folder& get() {
        static Folder folder;
        return folder;
    }
    std::string system_db() const { return (dir / "system.sqlite").string(); }
    ~Folder() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

  private:
    Folder() {
        dir = bench::make_temp_folder();
        if (dir.empty()) {
            error = "cannot make a temporary folder";
            return;
        }
        app = std::make_shared<bench::BenchShell>(dir);
        (void)setup_app_state(app);
        CorvaneApp corvane(app);
        for (int i = 0; i < kTasks; ++i) {
            const std::string n = std::to_string(i);
            auto added = corvane.add_record(
                InsertTask{"task " + n, "select " + n + " as id", {}, "table_" + n});
            if (!added) {
                error = added.error().display();
                return;
            }
        }
    }
};

// kOpens calls of one side, timed together.
template <class Call>
Round calls(Call call) {
    const auto start = bench::Clock::now();
    for (int i = 0; i < kOpens; ++i) {
        if (std::string e = call(); !e.empty()) return {0, e};
    }
    return {bench::seconds_since(start)};
}

// The plain C form: open, step the statement reading every column, close.
std::string plain_read(const std::string& path, const char* sql, int want_rows) {
    auto db = sql::Database::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!db) return db.error();
    auto stmt = db->prepare(sql);
    if (!stmt || stmt->raw() == nullptr) return "cannot prepare the baseline's statement";
    sqlite3_stmt* const raw = stmt->raw();
    const int width = sqlite3_column_count(raw);
    int rows = 0;
    std::size_t sum = 0;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < width; ++c) {
            if (sqlite3_column_type(raw, c) == SQLITE_TEXT) {
                sum += static_cast<std::size_t>(sqlite3_column_bytes(raw, c));
            } else {
                sum += static_cast<std::size_t>(sqlite3_column_int64(raw, c));
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    return rows == want_rows ? "" : "the baseline read the wrong rows";
}

// Times kOpens calls of ours (given the application object) against
// kOpens of the plain C read of the statement, which must find want_rows.
template <class Ours>
void compare_calls(benchmark::State& state, Ours ours, const char* plain_sql, int want_rows) {
    auto& folder = Folder::get();
    if (!folder.error.empty()) {
        state.SkipWithError(folder.error.c_str());
        return;
    }
    const CorvaneApp app(folder.app);
    bench::compare(
        state, [&] { return calls([&] { return ours(app); }); },
        [&] {
            return calls([&] { return plain_read(folder.system_db(), plain_sql, want_rows); });
        });
    if (state.counters.count("ours_ms") != 0) {
        state.counters["per_call_us"] = state.counters["ours_ms"] * 1000 / kOpens;
    }
}

void BM_SystemDbOpen(benchmark::State& state) {
    compare_calls(
        state,
        [](const CorvaneApp& app) -> std::string {
            auto storage = app.system_db_conn();
            if (!storage) return storage.error().display();
            auto count = storage->find_records_with<CountValue>("select count(*) from task", {});
            return count.size() == 1 && count[0].value == kTasks ? "" : "wrong task count";
        },
        "select count(*) from task", 1);
}
BENCHMARK(BM_SystemDbOpen)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GetTasks(benchmark::State& state) {
    compare_calls(
        state,
        [](const CorvaneApp& app) -> std::string {
            return app.read_tasks().size() == kTasks ? "" : "wrong task count";
        },
        "select * from task order by title", kTasks);
}
BENCHMARK(BM_GetTasks)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TasksReply(benchmark::State& state) {
    auto& folder = Folder::get();
    if (!folder.error.empty()) {
        state.SkipWithError(folder.error.c_str());
        return;
    }
    const std::vector<TaskSummaryRecord> tasks = CorvaneApp(folder.app).read_tasks();
    if (tasks.size() != kTasks) {
        state.SkipWithError("wrong task count");
        return;
    }
    // Both sides must write the same text for the times to compare.
    const auto document_text = [&] { return util::dump_compact(*to_json(tasks)); };
    if (*to_json_text(tasks) != document_text()) {
        state.SkipWithError("the direct text differs from the document's");
        return;
    }
    std::size_t bytes = 0;
    bench::compare(
        state,
        [&] {
            return calls([&] {
                bytes = to_json_text(tasks)->size();
                return std::string();
            });
        },
        [&] {
            return calls([&] {
                benchmark::DoNotOptimize(document_text().size());
                return std::string();
            });
        });
    if (state.counters.count("ours_ms") != 0) {
        state.counters["per_reply_us"] = state.counters["ours_ms"] * 1000 / kOpens;
        state.counters["document_us"] = state.counters["baseline_ms"] * 1000 / kOpens;
        state.counters["reply_bytes"] = static_cast<double>(bytes);
    }
}
BENCHMARK(BM_TasksReply)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
