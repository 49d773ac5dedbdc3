#include "corvane/task_run.h"

#include <chrono>
#include <exception>

#include "corvane/corvane_app.h"
#include "corvane/run_queue.h"
#include "dashboard/editor_connection.h"
#include "util/diagnostic.h"
#include "util/ids.h"

namespace quorvel {

namespace corvane {

namespace {

std::uint64_t millis_since(std::chrono::system_clock::time_point start) {
    const auto d = std::chrono::system_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

struct RunOutcome {
    bool success = false;
    std::uint64_t rows = 0;
    std::string error;
};

// Holds no connection to the system database while the query runs: each
// read and each journal entry takes its own and gives it back at once.
RunOutcome run_in_workspace(const CorvaneApp& app, const TaskRunInput& in) {
    auto session = EditorConnection::new_from("");
    if (!session) return {false, 0, "Failed to connect to memory database"};
    for (const auto& id : in.connections) {
        auto connection = app.fetch_connection(id);
        if (!connection) return {false, 0, "Failed to get connection " + id};
        auto extension = app.fetch_extension(connection->extension_id);
        if (!extension) return {false, 0, "Failed to get extension " + connection->extension_id};
        auto params = app.find_connection_credential_params(connection->connection_id);
        if (!params) return {false, 0, params.error().display()};
        if (auto r = session->add_connection(*extension, *connection, *params); !r) {
            return {false, 0, r.error().display()};
        }
    }
    if (auto r = session->workspace.attach_db("data", in.tasks_db_path); !r) {
        return {false, 0, r.error()};
    }
    const auto append_start = std::chrono::system_clock::now();
    auto table = session->workspace.append_to_table("data", in.target_table, in.sql_query);
    if (!table) {
        const std::string text = table.error().display();
        app.add_event(EventType::sql_run_failure(in.task_run_id, in.sql_query, text));
        return {false, 0, text};
    }
    const std::uint64_t rows = table->total_rows;
    app.add_event(
        EventType::sql_run_success(in.task_run_id, in.sql_query, millis_since(append_start), rows));
    return {true, rows, ""};
}

void finish_task_run(const CorvaneApp& app, SystemStorage& storage, const std::string& task_run_id,
                     std::uint64_t duration, const RunOutcome& outcome) {
    TaskRunRecord row{task_run_id,
                      "",
                      0,
                      "stopped",
                      duration,
                      outcome.success ? "success" : "failure",
                      outcome.success ? outcome.rows : 0,
                      outcome.error};
    // Many runs ending together can outlast one busy time-out; a run that can
    // reach its database is not left "started" for that. A failed attempt's
    // connection is not kept, and the next reads the file as it is now.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            if (auto fresh = app.system_db_conn()) storage = std::move(*fresh);
        }
        if (storage.update_record("task_run", row,
                                  {"status", "duration", "result", "rows", "error"})) {
            break;
        }
    }
    app.insert_event(storage, outcome.success
                                  ? EventType::task_run_success(task_run_id, duration, row.rows)
                                  : EventType::task_run_failure(task_run_id, outcome.error));
}

}  // namespace

void perform_task_run(TaskRunInput in) {
    const auto start = std::chrono::system_clock::now();
    CorvaneApp app = CorvaneApp(in.app, in.env).set_secret_key(in.secret_key);
    // A run whose end could not be recorded does no work: the database is
    // looked at before the query, and its connection given back at once.
    if (!app.system_db_conn()) {
        util::diagnostic("error connecting to db");
        return;
    }
    RunOutcome outcome;
    try {
        outcome = run_in_workspace(app, in);
    } catch (const std::exception& e) {
        // Whatever ends the work early, the run still ends as a failure.
        outcome = {false, 0, e.what()};
    }
    // Taken only now: a connection held through the query would write the
    // run's end into a file another program has since put a backup over.
    auto storage = app.system_db_conn();
    if (!storage) {
        util::diagnostic("error connecting to db");
        return;
    }
    finish_task_run(app, *storage, in.task_run_id, millis_since(start), outcome);
}

void wait_for_task_runs() {
    RunQueue::for_process().wait_idle();
}

namespace {

// Queues the run behind those started before it; false when it can never
// run (no thread could be made to work it).
bool start_task_run_thread(TaskRunInput input) {
    Env& env = *input.env;
    return RunQueue::for_process().submit(
        env, [input = std::move(input)]() mutable { perform_task_run(std::move(input)); });
}

}  // namespace

}  // namespace corvane

AppResult<TaskRunRecord> CorvaneApp::run_task(const std::string& task_id) const {
    // A task that is not there answers "not found"; a database that could
    // not be read says why, so that a busy moment is not taken for a
    // removed task.
    auto task = fetch_task(task_id);
    if (!task) return fail(task.error());
    if (task->target_table.empty()) return fail(AppError::message("Target table is empty"));
    TaskRunRecord run{
        util::rand_str(*env, 10), task->task_id, util::now_millis(*env), "started", 0, "", 0, ""};
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    if (auto r = storage->insert_record("task_run", run); !r) return fail(r.error());

    // From here on the row exists: a run that cannot go on is finished as a
    // failure rather than left "started" for good.
    auto tasks_db = resolve_path_str("data/tasks.sqlite");
    if (!tasks_db) {
        corvane::finish_task_run(*this, *storage, run.task_run_id, 0,
                                 {false, 0, "The tasks database cannot be located"});
        return fail(tasks_db.error());
    }
    if (!corvane::start_task_run_thread({app, env, run.task_run_id, task->connections,
                                         task->sql_query, *tasks_db, task->target_table,
                                         secret_key})) {
        corvane::finish_task_run(*this, *storage, run.task_run_id, 0,
                                 {false, 0, "The task run could not be started"});
        return fail(AppError::message("The task run could not be started"));
    }
    return run;
}

std::size_t CorvaneApp::stop_interrupted_runs() const {
    auto storage = system_db_conn();
    if (!storage) return 0;
    // The index of the runs still started answers it, in the rows' order.
    const auto runs = storage->find_records_with<TaskRunRecord>(
        "select * from task_run where status = 'started' order by rowid", {});
    for (const auto& run : runs) {
        corvane::finish_task_run(*this, *storage, run.task_run_id, 0,
                                 {false, 0, "The application ended during the run"});
    }
    return runs.size();
}

}  // namespace quorvel
