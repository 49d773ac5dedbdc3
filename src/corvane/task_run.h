// Task runs: the start of a run (a "started" row, then a detached thread)
// and the thread's body, which loads the task's connections into a private
// in-memory workspace, appends the query's rows to the target table of the
// tasks database, and records the outcome in the run's row and the journal.
#pragma once

#include <string>
#include <vector>

#include "platform/shell.h"

namespace quorvel::corvane {

struct TaskRunInput {
    AppHandle app;
    std::string task_run_id;
    std::vector<std::string> connections;
    std::string sql_query;
    std::string tasks_db_path;
    std::string target_table;
    std::string secret_key;
};

// The thread body; reports only through the database.
void perform_task_run(TaskRunInput input);

// Blocks until every run thread started in this process has ended.
void wait_for_task_runs();

}  // namespace quorvel::corvane
