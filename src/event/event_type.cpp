/*
 * Builds journal entries and the page's view of them. A factory pairs a stored name with its data,
 * EventRecord::new_type turns that pair into a row with an id and a time, and
 * EventObject::from_record later reads a row back for the page. The ending of the stored name
 * decides the category, so renaming a kind can move it to another category, also for the rows
 * written from then on.
 */
#include "event/event_type.h"

#include "util/ids.h"

namespace quorvel {

namespace {

// A missing value becomes a JSON null instead of leaving the member out, so the data of a kind has
// the same members either way.
Json optional_text(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

bool ends_with(std::string_view text, std::string_view tail) {
    // The length is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

EventType EventType::connection_insert(std::string id) {
    return {"connection_insert", Json{{"connection_id", std::move(id)}}};
}
EventType EventType::connection_remove(std::string id) {
    return {"connection_remove", Json{{"connection_id", std::move(id)}}};
}
EventType EventType::connections_clear() {
    // A kind without fields carries an empty object, not null.
    return {"connections_clear", Json::object()};
}
EventType EventType::credential_insert(std::string id) {
    return {"credential_insert", Json{{"credential_id", std::move(id)}}};
}
EventType EventType::credential_remove(std::string id) {
    return {"credential_remove", Json{{"credential_id", std::move(id)}}};
}
EventType EventType::extension_install(std::string extension_id, std::string version) {
    return {"extension_install",
            Json{{"extension_id", std::move(extension_id)}, {"version", std::move(version)}}};
}
EventType EventType::extension_update(std::string extension_id, std::string version) {
    return {"extension_update",
            Json{{"extension_id", std::move(extension_id)}, {"version", std::move(version)}}};
}
EventType EventType::extensions_refresh() {
    return {"extensions_refresh", Json::object()};
}
EventType EventType::sql_run_failure(std::optional<std::string> task_run_id, std::string sql_query,
                                     std::string error_text) {
    Json data = Json::object();
    // The id is optional here, since a query may run outside a task run; the task_run kinds below
    // require one.
    data["task_run_id"] = optional_text(task_run_id);
    data["sql_query"] = std::move(sql_query);
    data["error_text"] = std::move(error_text);
    return {"sql_run_failure", std::move(data)};
}
EventType EventType::sql_run_success(std::optional<std::string> task_run_id, std::string sql_query,
                                     std::uint64_t duration, std::uint64_t rows) {
    Json data = Json::object();
    data["task_run_id"] = optional_text(task_run_id);
    data["sql_query"] = std::move(sql_query);
    data["duration"] = duration;
    data["rows"] = rows;
    return {"sql_run_success", std::move(data)};
}
EventType EventType::task_insert(std::string id) {
    return {"task_insert", Json{{"task_id", std::move(id)}}};
}
EventType EventType::task_remove(std::string id) {
    return {"task_remove", Json{{"task_id", std::move(id)}}};
}
EventType EventType::task_run_failure(std::string task_run_id, std::string error_text) {
    Json data = Json::object();
    data["task_run_id"] = std::move(task_run_id);
    data["error_text"] = std::move(error_text);
    return {"task_run_failure", std::move(data)};
}
EventType EventType::task_run_success(std::string task_run_id, std::uint64_t duration,
                                      std::uint64_t rows) {
    Json data = Json::object();
    data["task_run_id"] = std::move(task_run_id);
    data["duration"] = duration;
    data["rows"] = rows;
    return {"task_run_success", std::move(data)};
}
EventType EventType::tasks_clear() {
    return {"tasks_clear", Json::object()};
}

EventRecord EventRecord::new_type(EventType type) {
    // The name and data are copied, as the accessors give const references.
    return {util::rand_str(10), util::now_millis(), type.name(), type.data()};
}

std::string event_category(std::string_view t) {
    // The endings are compared literally: "task_run_failure" gives "error" and "extension_update"
    // gives "write", while "extension_install" ends in none of the listed words and gives "info".
    if (ends_with(t, "failure")) return "error";
    if (ends_with(t, "insert") || ends_with(t, "remove") || ends_with(t, "update")) return "write";
    return "info";
}

EventObject EventObject::from_record(const EventRecord& r) {
    // The category is not stored but worked out from the name at each call. The data member stays
    // present as null.
    return {r.event_id, r.created_at, event_category(r.event_type), r.event_type, Json(nullptr)};
}

}  // namespace quorvel
