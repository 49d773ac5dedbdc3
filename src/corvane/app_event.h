// The events every window's page receives under the name "app-event":
// {"event": ..., "value": ...}, both texts. The shell sends "focus" and
// "close" for its windows, the menu "find", "update" and "zoom".
#pragma once

#include <cstdint>
#include <string>

#include "util/json.h"

namespace quorvel {

inline constexpr const char* kAppEventName = "app-event";

struct AppEvent {
    std::string event;
    std::string value;

    // The step in decimal: "1", "-1", "0".
    static AppEvent zoom(std::int8_t step) { return {"zoom", std::to_string(step)}; }
    static AppEvent close(std::string label) { return {"close", std::move(label)}; }
    static AppEvent focus(std::string label) { return {"focus", std::move(label)}; }

    Json to_json() const { return Json{{"event", event}, {"value", value}}; }
};

}  // namespace quorvel
