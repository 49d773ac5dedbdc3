// Shared pieces of the workspace tests: workspaces, the test extensions built
// into the build tree, and results read back as JSON.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

#include "dashboard/sqlite_dashboard.h"
#include "fields/json_write.h"
#include "util/json.h"

namespace quorvel {

// Readable failure messages for the schema records.
inline void PrintTo(const DatabaseColumn& c, std::ostream* os) {
    *os << c.column_id << ":" << c.data_type;
}
inline void PrintTo(const PragmaColumn& c, std::ostream* os) {
    *os << c.table_name << "." << c.column_name << "#" << c.column_index << ":" << c.data_type;
}

}  // namespace quorvel

namespace quorvel::testing {

inline std::filesystem::path extension_path(const std::string& name) {
    return std::filesystem::path(QUORVEL_BINARY_DIR) / "extensions" / (name + ".dylib");
}

inline SqliteDashboard memory_workspace() {
    auto ws = SqliteDashboard::for_conn_string("");
    if (!ws) throw std::runtime_error("cannot open an in-memory workspace");
    return std::move(*ws);
}

// The rows of a successful query as JSON, or the error's display text.
inline Json rows_of(SqliteDashboard& ws, const std::string& sql) {
    auto r = ws.query(sql);
    if (!r) return Json("error: " + r.error().display());
    return (*to_json(*r))["rows"];
}

// The single value of a one-row, one-column query.
inline Json scalar(SqliteDashboard& ws, const std::string& sql) {
    Json rows = rows_of(ws, sql);
    if (!rows.is_array() || rows.size() != 1) return rows;
    return rows[0][0];
}

}  // namespace quorvel::testing
