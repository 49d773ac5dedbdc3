// One row of the event journal.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "fields/field.h"
#include "util/json.h"

namespace quorvel {

class EventType;

struct EventRecord {
    std::string event_id;
    std::uint64_t created_at = 0;
    std::string event_type;
    Json event_data;

    // A new journal row for the kind: a fresh id, the current time.
    static EventRecord new_type(EventType type);

    static constexpr auto fields() {
        using R = EventRecord;
        return std::tuple{field("event_id", &R::event_id), field("created_at", &R::created_at),
                          field("event_type", &R::event_type), field("event_data", &R::event_data)};
    }
    bool operator==(const EventRecord&) const = default;
};

}  // namespace quorvel
