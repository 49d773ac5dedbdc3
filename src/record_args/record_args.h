// The arguments of the record commands: which record to add, change or
// remove, tagged by `record_type`, read from the object form or the array
// form. Decoding checks only shape and JSON types; the record writes check
// the values.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "connection/connection_record.h"
#include "error/app_error.h"
#include "util/json.h"
#include "util/ordered_map.h"

namespace quorvel {

struct InsertConnection {
    std::string extension_id;
    std::string title;
    std::string prefix;
    util::OrderedMap<std::string> params;
};
struct InsertCredential {
    std::string connection_id;
    util::OrderedMap<std::string> params;
};
struct InsertTask {
    std::string title;
    std::string sql_query;
    std::vector<std::string> connections;
    std::string target_table;
};
using RecordInsert = std::variant<InsertConnection, InsertCredential, InsertTask>;

struct UpdateConnection {
    std::string connection_id;
    std::string title;
    std::string prefix;
};
struct UpdateTask {
    std::string task_id;
    std::optional<std::string> title;
    std::optional<std::string> target_table;
    std::optional<std::vector<std::string>> connections;
    std::optional<std::string> sql_query;
};
using RecordUpdate = std::variant<UpdateConnection, UpdateTask>;

struct RemoveConnection {
    std::string connection_id;
};
struct RemoveCredential {
    std::string credential_id;
};
struct RemoveTask {
    std::string task_id;
};
using RecordRemove = std::variant<RemoveConnection, RemoveCredential, RemoveTask>;

TextResult<RecordInsert> decode_record_insert(const Json& value);
TextResult<RecordUpdate> decode_record_update(const Json& value);
TextResult<RecordRemove> decode_record_remove(const Json& value);

}  // namespace quorvel
