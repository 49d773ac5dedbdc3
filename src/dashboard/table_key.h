// The unique key of a table made from a query: the leading columns that
// identify a row. The first column always belongs to it; each following one
// does while it was typed TEXT by CREATE TABLE ... AS and its name, in lower
// case, ends in "id" or "key". The first column that does not qualify ends
// the key.
#pragma once

#include <string>
#include <vector>

#include "dashboard/schema_records.h"

namespace quorvel::dashboard {

// The key's column names, from the table's schema rows in column order.
// Empty when there are no rows, or when the first row is not the table's
// first column and does not qualify either.
std::vector<std::string> choose_key_columns(const std::vector<PragmaColumn>& columns);

}  // namespace quorvel::dashboard
