// The fifteen kinds of journal entry, each with its data fields in order,
// and the page's view of an entry with its category.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "event/event_record.h"
#include "fields/field.h"
#include "util/json.h"

namespace quorvel {

// A kind's stored name and its data object (members in field order).
class EventType {
  public:
    static EventType connection_insert(std::string connection_id);
    static EventType connection_remove(std::string connection_id);
    static EventType connections_clear();
    static EventType credential_insert(std::string credential_id);
    static EventType credential_remove(std::string credential_id);
    static EventType extension_install(std::string extension_id, std::string version);
    static EventType extension_update(std::string extension_id, std::string version);
    static EventType extensions_refresh();
    static EventType sql_run_failure(std::optional<std::string> task_run_id, std::string sql_query,
                                     std::string error_text);
    static EventType sql_run_success(std::optional<std::string> task_run_id, std::string sql_query,
                                     std::uint64_t duration, std::uint64_t rows);
    static EventType task_insert(std::string task_id);
    static EventType task_remove(std::string task_id);
    static EventType task_run_failure(std::string task_run_id, std::string error_text);
    static EventType task_run_success(std::string task_run_id, std::uint64_t duration,
                                      std::uint64_t rows);
    static EventType tasks_clear();

    const std::string& name() const { return name_; }
    const Json& data() const { return data_; }

  private:
    EventType(std::string name, Json data) : name_(std::move(name)), data_(std::move(data)) {}
    std::string name_;
    Json data_;
};

// "error" for names ending in "failure", "write" for "insert", "remove" or
// "update", "info" otherwise.
std::string event_category(std::string_view event_type);

struct EventObject {
    std::string event_id;
    std::uint64_t created_at = 0;
    std::string category;
    std::string event_type;
    Json event_data;

    static constexpr auto fields() {
        using R = EventObject;
        return std::tuple{field("event_id", &R::event_id), field("created_at", &R::created_at),
                          field("category", &R::category), field("event_type", &R::event_type),
                          field("event_data", &R::event_data)};
    }
    // Without the data, as pages of the journal carry it.
    static EventObject from_record(const EventRecord& r);
};

}  // namespace quorvel
