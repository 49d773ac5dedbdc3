// The schema of a workspace as the page and the table builder see it:
//   - PragmaColumn, one row of the schema queries (a table's name, and the
//     position, name and declared type of one of its columns), read by column
//     name; a row with a null field or a negative position is not one;
//   - DatabaseTable and DatabaseColumn, the page's listing of the tables, with
//     JSON keys "table_id", "columns" and "column_id", "data_type".
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fields/field.h"
#include "storage/sqlite.h"

namespace quorvel {

struct PragmaColumn {
    std::uint64_t column_index = 0;
    std::string table_name;
    std::string column_name;
    std::string data_type;

    static constexpr auto fields() {
        using R = PragmaColumn;
        return std::tuple{field("column_index", &R::column_index),
                          field("table_name", &R::table_name),
                          field("column_name", &R::column_name), field("data_type", &R::data_type)};
    }
    bool operator==(const PragmaColumn&) const = default;
};

struct DatabaseColumn {
    std::string column_id;
    std::string data_type;  // as declared; empty for a column without a type

    static constexpr auto fields() {
        return std::tuple{field("column_id", &DatabaseColumn::column_id),
                          field("data_type", &DatabaseColumn::data_type)};
    }
    bool operator==(const DatabaseColumn&) const = default;
};

struct DatabaseTable {
    std::string table_id;
    std::vector<DatabaseColumn> columns;  // in column order

    static constexpr auto fields() {
        return std::tuple{field("table_id", &DatabaseTable::table_id),
                          field("columns", &DatabaseTable::columns)};
    }
    bool operator==(const DatabaseTable&) const = default;
};

namespace dashboard {

// Steps the prepared schema query to its end and reads every row as a
// PragmaColumn, in row order. Rows that are no PragmaColumn (a table whose
// only column bears the table's own name gives such a row) are passed over;
// a failure while stepping ends the list there. Never fails.
std::vector<PragmaColumn> collect_pragma_columns(sql::Statement& statement);

}  // namespace dashboard
}  // namespace quorvel
