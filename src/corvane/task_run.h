// Task runs: the start of a run (a "started" row, then its turn in the
// process's run queue, run_queue.h) and the run's body, which loads the task's connections into a
// private in-memory workspace, appends the query's rows to the target table of the tasks database,
// and records the outcome in the run's row and the journal.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/shell.h"

namespace quorvel::corvane {

struct TaskRunInput {
    AppHandle app;
    EnvHandle env;
    std::string task_run_id;
    std::vector<std::string> connections;
    std::string sql_query;
    std::string tasks_db_path;
    std::string target_table;
    std::string secret_key;
};

// The thread body; reports only through the database, or, when it cannot
// open the system database, by the diagnostic line "error connecting to db"
// (the run's row then stays "started" until the next start-up finishes it
// as interrupted).
void perform_task_run(TaskRunInput input);

// Blocks until every run started in this process has ended, those still
// waiting their turn included. A process that ends without it leaves the
// rows of its waiting runs "started", as it does those of its working ones:
// the next start-up finishes them as interrupted.
void wait_for_task_runs();

}  // namespace quorvel::corvane
