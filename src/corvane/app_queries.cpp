// Reads of setup values, tasks, runs, connections and credentials, the home
// screen's metrics, and the two bulk clears.
#include <future>
#include <limits>
#include <optional>
#include <system_error>

#include "corvane/corvane_app.h"
#include "corvane/metrics_memo.h"
#include "util/clip.h"

namespace quorvel {

namespace {

// A task's last run is the first its runs' index gives: the greatest time
// stamp and, among runs that share it, the one stored first. That is the run
// the grouping over every run kept (its max() keeps the first greatest row
// it meets, and it met them in rowid order). A last run stamped 0 counts as
// none, as the grouping's `having` dropped it. `indexed by` makes the
// statement fail where the index is missing rather than look up each task
// in every run; the grouping forms below answer then.
constexpr const char* kTasksSql = R"sql(select t.*,
    r.created_at as last_run_at,
    r.result as last_run_result,
    r.rows as last_run_rows
from task t
left join task_run r on r.rowid = (
        select rowid from task_run indexed by task_run_task_id_created_at
        where task_id = t.task_id
        order by created_at desc, rowid
        limit 1)
    and r.created_at
order by t.title)sql";

// Of tasks whose last failures share the latest time stamp, the grouping
// answered the one of the greatest id: its groups came out in descending id
// order and its sort by time kept that order among equals.
constexpr const char* kLastFailureSql = R"sql(select t.task_id,
    r.created_at as last_run_at,
    r.error as last_run_error
from task t
join task_run r on r.rowid = (
        select rowid from task_run indexed by task_run_task_id_created_at
        where task_id = t.task_id
        order by created_at desc, rowid
        limit 1)
where r.result = 'failure' and r.created_at
order by r.created_at desc, t.task_id desc
limit 1)sql";

// The same reads over every run, for a database whose index could not be
// made: they cost a sort of all runs but give the same rows.
constexpr const char* kTasksByGroupingSql = R"sql(select t.*,
    r.last_run_at,
    r.last_run_result,
    r.last_run_rows
from task t
left join (
    select task_id,
        created_at as last_run_at,
        result as last_run_result,
        rows as last_run_rows
    from task_run not indexed
    group by task_id
    having max(created_at)
    order by created_at desc
) r on r.task_id=t.task_id
order by t.title)sql";

constexpr const char* kLastFailureByGroupingSql = R"sql(select t.task_id,
    r.last_run_at,
    r.last_run_error
from task t
left join (
    select task_id,
        created_at as last_run_at,
        result as last_run_result,
        error as last_run_error
    from task_run not indexed
    group by task_id
    having max(created_at)
    order by created_at desc
) r on r.task_id=t.task_id
where r.last_run_result='failure'
order by r.last_run_at desc
limit 1)sql";

// The rows of the indexed read, else those of the grouping one.
template <class T>
std::vector<T> through_index(SystemStorage& s, const char* indexed, const char* grouping) {
    auto rows = s.query_records<T>(indexed, {});
    if (rows) return std::move(*rows);
    return s.find_records_with<T>(grouping, {});
}

// The successful runs' average duration; nothing when it cannot be read.
std::optional<double> read_average(SystemStorage& s) {
    auto average = s.query_records<AverageValue>(
        "select avg(duration) from task_run where result='success'", {});
    if (!average) return std::nullopt;
    return average->empty() ? 0.0 : average->front().value;
}

// The average read on a thread and a connection of its own; no future
// where no thread can be had, nor for a temporary database, which no other
// connection reaches.
std::future<std::optional<double>> average_on_own_connection(const std::string& path) {
    if (path.empty()) return {};
    try {
        return std::async(std::launch::async, [path] {
            auto other = SystemStorage::for_conn_string(path);
            if (!other) return std::optional<double>();
            return read_average(*other);
        });
    } catch (const std::system_error&) {
        return {};
    }
}

std::uint64_t first_count(SystemStorage& s, const std::string& sql) {
    auto rows = s.find_records_with<CountValue>(sql, {});
    return rows.empty() ? 0 : rows.front().value;
}

}  // namespace

SetupObject CorvaneApp::read_setup() const {
    auto storage = system_db_conn();
    if (!storage) return {};
    return SetupObject::from_records(
        storage->find_records_with<SetupRecord>("select * from setup", {}));
}

AppResult<TaskObject> CorvaneApp::fetch_task(const std::string& task_id) const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    // Unlike the list reads, a failed read is not taken for a missing task: a
    // run refused as "not found" while its task is there misleads.
    auto rows = storage->query_records<TaskRecord>("select * from task where task_id=?", {task_id});
    if (!rows) return fail(rows.error());
    if (rows->empty())
        return fail(AppError::message("Task " + util::clip_text(task_id) + " not found"));
    auto& t = rows->front();
    std::string folder = resolve_path_str("data").value_or("");
    return TaskObject{t.task_id,      t.title,       folder + "/tasks.sqlite",
                      t.target_table, t.connections, t.sql_query};
}

std::vector<TaskSummaryRecord> CorvaneApp::read_tasks() const {
    auto storage = system_db_conn();
    if (!storage) return {};
    return through_index<TaskSummaryRecord>(*storage, kTasksSql, kTasksByGroupingSql);
}

AppResult<TaskRunRecord> CorvaneApp::fetch_task_run(const std::string& task_run_id) const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    auto rows = storage->find_records_with<TaskRunRecord>(
        "select * from task_run where task_run_id=?", {task_run_id});
    if (rows.empty())
        return fail(AppError::message("Task run " + util::clip_text(task_run_id) + " not found"));
    return std::move(rows.front());
}

std::vector<TaskRunRecord> CorvaneApp::read_task_runs(const std::string& task_id,
                                                      std::uint64_t limit) const {
    auto storage = system_db_conn();
    if (!storage) return {};
    // The index on (task_id, created_at desc) answers it in its order; rowid
    // keeps the order runs of one time stamp had when every run was sorted.
    return storage->find_records_with<TaskRunRecord>(
        "select * from task_run\nwhere task_id=?\norder by created_at desc, rowid\nlimit " +
            std::to_string(limit),
        {task_id});
}

std::vector<ConnectionObject> CorvaneApp::read_connections() const {
    auto storage = system_db_conn();
    if (!storage) return {};
    std::vector<ConnectionObject> out;
    for (const auto& r : storage->find_records_with<ConnectionRecord>(
             "select * from connection order by title", {})) {
        out.push_back(ConnectionObject::from_record(r));
    }
    return out;
}

AppResult<ConnectionObject> CorvaneApp::fetch_connection(const std::string& connection_id) const {
    for (auto& c : read_connections()) {
        if (c.connection_id == connection_id) return std::move(c);
    }
    return fail(AppError::message("Connection " + util::clip_text(connection_id) + " not found"));
}

std::vector<CredentialObject> CorvaneApp::read_credentials(const std::string& connection_id) const {
    auto storage = system_db_conn();
    if (!storage) return {};
    std::vector<CredentialObject> out;
    for (const auto& r : storage->find_records_with<CredentialRecord>(
             "select * from credential where connection_id=? order by created_at desc",
             {connection_id})) {
        out.push_back(CredentialObject::from_record(r));
    }
    return out;
}

AppResult<AppMetrics> CorvaneApp::read_metrics() const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    // The figures of the last visit, while nothing was written since; the
    // reads below walk every run. A read that failed in part, or a database
    // that moved while it was read, leaves nothing kept.
    const auto mark = storage->read_mark();
    if (mark) {
        if (auto kept = kept_metrics(*mark)) return std::move(*kept);
    }
    AppMetrics m = count_metrics(*storage);
    if (mark && !storage->any_failed() && storage->read_mark() == mark) keep_metrics(*mark, m);
    return m;
}

AppMetrics CorvaneApp::count_metrics(SystemStorage& storage) const {
    // The average reads every run, as the latest failure reads every task's
    // last one: at a heavy user's size each takes milliseconds, so the
    // average is read meanwhile on a connection of its own. Without a thread
    // or a second connection, or where that read fails, it is read here.
    auto average_elsewhere = average_on_own_connection(storage.path());
    AppMetrics m;
    auto failures =
        through_index<TaskSummaryError>(storage, kLastFailureSql, kLastFailureByGroupingSql);
    if (!failures.empty()) m.last_task_failure = std::move(failures.front());
    m.total_connections = first_count(storage, "select count(*) from connection");
    m.total_tasks = first_count(storage, "select count(*) from task");
    m.total_task_runs = first_count(storage, "select count(*) from task_run");
    m.total_installed_extensions = first_count(
        storage, "select count(distinct extension_id) from extension where is_installed=1");
    std::optional<double> average;
    if (average_elsewhere.valid()) average = average_elsewhere.get();
    if (!average) average = read_average(storage);
    m.average_task_duration = average.value_or(0.0);
    return m;
}

AppResult<void> CorvaneApp::clear_tasks() const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    if (auto r = storage->truncate_tables({"task", "task_run"}); !r) {
        return fail(r.error());
    }
    insert_event(*storage, EventType::tasks_clear());
    return {};
}

AppResult<void> CorvaneApp::clear_connections() const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    if (auto r = storage->truncate_tables({"connection", "credential"}); !r) {
        return fail(r.error());
    }
    insert_event(*storage, EventType::connections_clear());
    return {};
}

}  // namespace quorvel
