// Opening a storage on a file, failing the test when it does not open.
#pragma once

#include <stdexcept>
#include <string>

#include "connection/connection_record.h"
#include "credential/credential_record.h"
#include "event/event_record.h"
#include "extension/extension_record.h"
#include "fields/json_write.h"
#include "setup/setup_record.h"
#include "storage/system_storage.h"
#include "support/testing.h"
#include "task/task_record.h"

namespace quorvel::testing {

inline SystemStorage open_storage(const std::string& path) {
    auto s = SystemStorage::for_conn_string(path);
    if (!s) throw std::runtime_error("open failed: " + s.error().display());
    return std::move(*s);
}

// A new database at path whose setup row "marker" holds the value, its
// storage dropped: a file to put over another.
inline void make_marked_database(const std::string& path, const std::string& value) {
    auto storage = open_storage(path);
    if (!storage.insert_record("setup", SetupRecord{"marker", value})) {
        throw std::runtime_error("the marker could not be written to " + path);
    }
}

}  // namespace quorvel::testing
