// Opening a storage on a file, failing the test when it does not open.
#pragma once

#include <stdexcept>
#include <string>

#include "storage/system_storage.h"
#include "support/testing.h"

namespace quorvel::testing {

inline SystemStorage open_storage(const std::string& path) {
    auto s = SystemStorage::for_conn_string(path);
    if (!s) throw std::runtime_error("open failed: " + s.error());
    return std::move(*s);
}

}  // namespace quorvel::testing
