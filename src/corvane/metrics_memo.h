// The home screen's figures of the last read, kept with the mark of the
// database they were read from (system_storage.h). Home reads them each
// time it is shown; at a heavy user's size that read walks every run, while
// between two visits nothing has usually been written. A mark that differs
// in anything (another connection, a commit by anyone, a row changed by
// this connection) finds nothing, so a kept answer is only ever one the
// reads would give again. Safe from any thread.
#pragma once

#include <optional>

#include "storage/system_storage.h"
#include "task/task_record.h"

namespace quorvel {

// The figures kept for exactly this mark, if any.
std::optional<AppMetrics> kept_metrics(const ReadMark& mark);

// Keeps the figures read at the mark, in place of those kept before.
void keep_metrics(const ReadMark& mark, const AppMetrics& metrics);

}  // namespace quorvel
