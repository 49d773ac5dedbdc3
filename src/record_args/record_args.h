// The arguments of the record commands: which record to add, change or
// remove, tagged by `record_type`, read from the object form or the array
// form. Decoding checks only shape and JSON types; the record writes check
// the values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "connection/connection_record.h"
#include "error/app_error.h"
#include "fields/field.h"
#include "util/json.h"
#include "util/ordered_map.h"

namespace quorvel {

// Each variant names its tag (the value of `record_type`) and, for the
// reader's messages, itself.
struct InsertConnection {
    // Decoding accepts an empty string here and in the other text members; only a missing key or a
    // wrong JSON type fails.
    std::string extension_id;
    std::string title;
    std::string prefix;
    util::OrderedMap<std::string> params;

    // Compared exactly with the value of `record_type`, case included. A tag must be unique within
    // its own variant, because the search stops at the first match, but different variants may
    // share one, as "connection" does.
    static constexpr std::string_view kTag = "connection";
    static constexpr std::string_view kName = "InsertConnection";
    // The tuple's order is also the order of the array form, after the tag: ["connection",
    // extension_id, title, prefix, params]. Moving an entry changes what callers of that form must
    // send.
    static constexpr auto fields() {
        using R = InsertConnection;
        return std::tuple{field("extension_id", &R::extension_id), field("title", &R::title),
                          field("prefix", &R::prefix), field("params", &R::params)};
    }
};
// Both members are required, so a credential without parameters still has to send an empty
// `params`.
struct InsertCredential {
    std::string connection_id;
    util::OrderedMap<std::string> params;

    static constexpr std::string_view kTag = "credential";
    static constexpr std::string_view kName = "InsertCredential";
    static constexpr auto fields() {
        using R = InsertCredential;
        return std::tuple{field("connection_id", &R::connection_id), field("params", &R::params)};
    }
};
// Adds a task; all four members are required. The array order is title, sql_query, connections,
// target_table, which differs from UpdateTask's.
struct InsertTask {
    std::string title;
    std::string sql_query;
    std::vector<std::string> connections;
    std::string target_table;

    static constexpr std::string_view kTag = "task";
    static constexpr std::string_view kName = "InsertTask";
    static constexpr auto fields() {
        using R = InsertTask;
        return std::tuple{field("title", &R::title), field("sql_query", &R::sql_query),
                          field("connections", &R::connections),
                          field("target_table", &R::target_table)};
    }
};
using RecordInsert = std::variant<InsertConnection, InsertCredential, InsertTask>;

// Unlike UpdateTask, this has no optional members: a caller that changes just the title must send
// the prefix as well. RecordUpdate has no credential alternative, so the tag "credential" is
// refused there as an unknown variant.
struct UpdateConnection {
    std::string connection_id;
    std::string title;
    std::string prefix;

    static constexpr std::string_view kTag = "connection";
    static constexpr std::string_view kName = "UpdateConnection";
    static constexpr auto fields() {
        using R = UpdateConnection;
        return std::tuple{field("connection_id", &R::connection_id), field("title", &R::title),
                          field("prefix", &R::prefix)};
    }
};
// Absent (or null) members are left as they are.
struct UpdateTask {
    // The one required member; an update holding nothing else decodes with the other four empty.
    std::string task_id;
    std::optional<std::string> title;
    std::optional<std::string> target_table;
    // An empty array is a present list with no entries, which is different from an absent key, so
    // code using this must test the optional and not the list's size.
    std::optional<std::vector<std::string>> connections;
    std::optional<std::string> sql_query;

    static constexpr std::string_view kTag = "task";
    static constexpr std::string_view kName = "UpdateTask";
    static constexpr auto fields() {
        using R = UpdateTask;
        // Because of defaulted() the array form may end early, as in ["task", id, title]. A later
        // member is reached by putting null in the places before it: ["task", id, null, null,
        // null, sql_query] sets only the query.
        return std::tuple{field("task_id", &R::task_id), field("title", &R::title).defaulted(),
                          field("target_table", &R::target_table).defaulted(),
                          field("connections", &R::connections).defaulted(),
                          field("sql_query", &R::sql_query).defaulted()};
    }
};
using RecordUpdate = std::variant<UpdateConnection, UpdateTask>;

// The removals carry just an id, and each type has its own key for it, so an object with the tag
// "connection" but only a `task_id` fails for want of `connection_id`.
struct RemoveConnection {
    std::string connection_id;

    static constexpr std::string_view kTag = "connection";
    static constexpr std::string_view kName = "RemoveConnection";
    static constexpr auto fields() {
        return std::tuple{field("connection_id", &RemoveConnection::connection_id)};
    }
};
struct RemoveCredential {
    std::string credential_id;

    static constexpr std::string_view kTag = "credential";
    static constexpr std::string_view kName = "RemoveCredential";
    static constexpr auto fields() {
        return std::tuple{field("credential_id", &RemoveCredential::credential_id)};
    }
};
struct RemoveTask {
    std::string task_id;

    static constexpr std::string_view kTag = "task";
    static constexpr std::string_view kName = "RemoveTask";
    static constexpr auto fields() { return std::tuple{field("task_id", &RemoveTask::task_id)}; }
};
using RecordRemove = std::variant<RemoveConnection, RemoveCredential, RemoveTask>;

// On failure the result of these three decoders holds an error text and no partly filled record.
TextResult<RecordInsert> decode_record_insert(const Json& value);
TextResult<RecordUpdate> decode_record_update(const Json& value);
TextResult<RecordRemove> decode_record_remove(const Json& value);

}  // namespace quorvel
