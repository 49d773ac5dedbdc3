/*
 * Steps a schema query and maps each row to a record by column name, keeping those the reader
 * accepts.
 */
#include "dashboard/schema_records.h"

#include "storage/row_mapping.h"

namespace quorvel::dashboard {

std::vector<PragmaColumn> collect_pragma_columns(sql::Statement& statement) {
    std::vector<PragmaColumn> columns;
    if (statement.raw() == nullptr) return columns;
    // Built once from the column names, then used for every row.
    const RowReader<PragmaColumn> reader(statement.column_names());
    for (;;) {
        auto more = statement.step();
        if (!more || !*more) break;
        if (auto column = reader.read(statement.raw())) columns.push_back(std::move(*column));
    }
    return columns;
}

}  // namespace quorvel::dashboard
