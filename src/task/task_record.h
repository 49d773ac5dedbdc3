// Tasks, their runs, and the two summaries the task queries answer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fields/field.h"

namespace quorvel {

// Plain value types for tasks and their runs, for the summaries built from those, and for the home
// screen's figures. Each type lists its members in a constexpr tuple from fields(), pairing a text
// name with a member pointer, so generic code can walk a record without knowing its type. A member
// left out of that tuple stays invisible to such code, and a renamed text changes the name it
// sees. TaskRecord alone also names a table and its key columns. TaskSummaryError is used twice
// over: as a record of its own and nested inside AppMetrics.
struct TaskRecord {
    std::string task_id;
    std::string title;
    std::string target_table;
    std::vector<std::string> connections;
    std::string sql_query;

    // Its table and the columns of its key.
    static constexpr std::string_view kTable = "task";
    // The key is task_id alone; a second key column means raising the array size as well as adding
    // its name.
    static constexpr std::array<std::string_view, 1> kKeys{"task_id"};
    static constexpr auto fields() {
        using R = TaskRecord;
        return std::tuple{field("task_id", &R::task_id), field("title", &R::title),
                          field("target_table", &R::target_table),
                          field("connections", &R::connections), field("sql_query", &R::sql_query)};
    }
    // Compares the members directly, not through fields(), so a member missing from the tuple
    // still counts. The order of connections matters too: {"a", "b"} differs from {"b", "a"}.
    bool operator==(const TaskRecord&) const = default;
};

struct TaskRunRecord {
    std::string task_run_id;
    std::string task_id;
    // The numbers start at zero so that a default-constructed run holds definite values; zero here
    // cannot be told from a value never set.
    std::uint64_t created_at = 0;
    std::string status;
    std::uint64_t duration = 0;
    std::string result;
    std::uint64_t rows = 0;
    std::string error;

    static constexpr auto fields() {
        using R = TaskRunRecord;
        return std::tuple{field("task_run_id", &R::task_run_id),
                          field("task_id", &R::task_id),
                          field("created_at", &R::created_at),
                          field("status", &R::status),
                          field("duration", &R::duration),
                          field("result", &R::result),
                          field("rows", &R::rows),
                          field("error", &R::error)};
    }
    bool operator==(const TaskRunRecord&) const = default;
};

struct TaskSummaryRecord {
    std::string task_id;
    std::string title;
    std::string target_table;
    // Empty means there is no value, which differs from a present zero: last_run_rows holding 0 is
    // not equal to an empty one.
    std::optional<std::uint64_t> last_run_at;
    std::optional<std::string> last_run_result;
    std::optional<std::uint64_t> last_run_rows;

    static constexpr auto fields() {
        using R = TaskSummaryRecord;
        return std::tuple{field("task_id", &R::task_id),
                          field("title", &R::title),
                          field("target_table", &R::target_table),
                          field("last_run_at", &R::last_run_at),
                          field("last_run_result", &R::last_run_result),
                          field("last_run_rows", &R::last_run_rows)};
    }
    bool operator==(const TaskSummaryRecord&) const = default;
};

struct TaskSummaryError {
    std::string task_id;
    // Not optional, unlike the field of the same name in TaskSummaryRecord: when there is no
    // failure the whole record is absent, as in AppMetrics::last_task_failure.
    std::uint64_t last_run_at = 0;
    std::string last_run_error;

    static constexpr auto fields() {
        using R = TaskSummaryError;
        return std::tuple{field("task_id", &R::task_id), field("last_run_at", &R::last_run_at),
                          field("last_run_error", &R::last_run_error)};
    }
    bool operator==(const TaskSummaryError&) const = default;
};

}  // namespace quorvel

namespace quorvel {

// The view of one task, with the path of the tasks database it writes to.
struct TaskObject {
    std::string task_id;
    std::string title;
    // The one member that TaskRecord does not have; the others match it in name and type.
    std::string target_path;
    std::string target_table;
    std::vector<std::string> connections;
    std::string sql_query;

    static constexpr auto fields() {
        using R = TaskObject;
        return std::tuple{
            field("task_id", &R::task_id),         field("title", &R::title),
            field("target_path", &R::target_path), field("target_table", &R::target_table),
            field("connections", &R::connections), field("sql_query", &R::sql_query)};
    }
    bool operator==(const TaskObject&) const = default;
};

// The home screen's figures.
struct AppMetrics {
    double average_task_duration = 0;  // not finite is written as null
    std::optional<TaskSummaryError> last_task_failure;
    std::uint64_t total_connections = 0;
    std::uint64_t total_installed_extensions = 0;
    std::uint64_t total_tasks = 0;
    std::uint64_t total_task_runs = 0;

    // AppMetrics defines no operator==, so comparing two of them with == does not compile; compare
    // the members instead.
    static constexpr auto fields() {
        using R = AppMetrics;
        return std::tuple{field("average_task_duration", &R::average_task_duration),
                          field("last_task_failure", &R::last_task_failure),
                          field("total_connections", &R::total_connections),
                          field("total_installed_extensions", &R::total_installed_extensions),
                          field("total_tasks", &R::total_tasks),
                          field("total_task_runs", &R::total_task_runs)};
    }
};

}  // namespace quorvel
