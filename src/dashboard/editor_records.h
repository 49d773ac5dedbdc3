// What the page receives about an open editor:
//   EditorObject           {connections, sql_query}: get_editor's answer and
//                          the payload of "update-editor";
//   AppEditorSetup         {connections, functions, tables}: change_editor's
//                          answer;
//   AppEditorSetupFunction {function_id, complete}: one function offered.
// Keys in field order; written by fields/json_write.h's to_json.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "dashboard/schema_records.h"
#include "fields/field.h"

namespace quorvel {

struct EditorObject {
    std::vector<std::string> connections;
    std::string sql_query;

    static constexpr auto fields() {
        return std::tuple{field("connections", &EditorObject::connections),
                          field("sql_query", &EditorObject::sql_query)};
    }
    bool operator==(const EditorObject&) const = default;
};

struct AppEditorSetupFunction {
    std::string function_id;  // the connection's prefix and the function's name
    std::string complete;     // the connection's prefix and the completion text

    static constexpr auto fields() {
        return std::tuple{field("function_id", &AppEditorSetupFunction::function_id),
                          field("complete", &AppEditorSetupFunction::complete)};
    }
    bool operator==(const AppEditorSetupFunction&) const = default;
};

struct AppEditorSetup {
    std::vector<std::string> connections;
    std::vector<AppEditorSetupFunction> functions;
    std::vector<DatabaseTable> tables;

    static constexpr auto fields() {
        return std::tuple{field("connections", &AppEditorSetup::connections),
                          field("functions", &AppEditorSetup::functions),
                          field("tables", &AppEditorSetup::tables)};
    }
    bool operator==(const AppEditorSetup&) const = default;
};

}  // namespace quorvel
