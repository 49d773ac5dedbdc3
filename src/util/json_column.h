// The three columns that keep JSON as text (extension.features,
// task.connections, event.event_data): reading them from a row and writing
// them as TEXT parameters. Text that does not parse is not a failure: a value
// column reads as null, a list column as an empty list. Only a column that
// does not hold TEXT fails.
#pragma once

#include <string>
#include <vector>

#include <sqlite3.h>

#include "error/app_error.h"
#include "storage/sqlite.h"
#include "util/json.h"

namespace quorvel::util {

TextResult<Json> decode_json_column(sqlite3_stmt* row, int index);
TextResult<std::vector<std::string>> decode_json_str_list_column(sqlite3_stmt* row, int index);

sql::Value encode_json_column(const Json& value);
sql::Value encode_json_str_list_column(const std::vector<std::string>& list);

// The list's compact JSON array text ("[]" when empty).
std::string json_str_list_text(const std::vector<std::string>& list);
// The strings of a JSON array of strings; an empty list for any other text.
std::vector<std::string> parse_json_str_list(std::string_view text);

// Describes a storage class for decode failures: "integer", "text", ...
const char* storage_class_name(int type);

}  // namespace quorvel::util
