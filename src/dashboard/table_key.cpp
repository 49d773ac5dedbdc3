/*
 * Scans the schema rows once, in the order given, and copies column names until one fails the
 * test.
 */
#include "dashboard/table_key.h"

namespace quorvel::dashboard {

namespace {

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The type must match exactly, while the name's ASCII case is ignored, so "UserID" passes and so
// does "paid".
bool names_a_key(const PragmaColumn& column) {
    if (column.data_type != "TEXT") return false;
    std::string lower = column.column_name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ends_with(lower, "id") || ends_with(lower, "key");
}

}  // namespace

std::vector<std::string> choose_key_columns(const std::vector<PragmaColumn>& columns) {
    std::vector<std::string> key;
    for (const auto& column : columns) {
        // Rows a REAL, user_id TEXT, day TEXT, order_key TEXT give a, user_id: day ends the scan.
        if (column.column_index != 0 && !names_a_key(column)) break;
        key.push_back(column.column_name);
    }
    return key;
}

}  // namespace quorvel::dashboard
