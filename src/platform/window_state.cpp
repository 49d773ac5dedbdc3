/*
 * Turns the window states into one JSON object keyed by label, and back. Loading judges each entry
 * by itself, so a bad one is dropped and the others are kept. Saving writes a second file and
 * renames it over the first only once the writing has succeeded.
 */
#include "platform/window_state.h"

#include <fstream>
#include <limits>
#include <sstream>

#include "util/json.h"

namespace quorvel {

namespace {

std::optional<int> read_int(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<std::int64_t>();
    // Checked while still 64 bits wide: 3000000000 is refused here, where the cast would change
    // its value.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

std::optional<WindowState> read_state(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    WindowState s;
    const auto width = read_int(entry, "width");
    const auto height = read_int(entry, "height");
    // The size is the one thing an entry must have; without a positive width and height all of it
    // is dropped.
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    s.width = *width;
    s.height = *height;
    s.x = read_int(entry, "x");
    s.y = read_int(entry, "y");
    // A lone coordinate is dropped to keep both or neither, and the size still counts.
    if (!s.x || !s.y) s.x = s.y = std::nullopt;
    const auto decorated = entry.find("decorated");
    if (decorated != entry.end() && decorated->is_boolean()) s.decorated = decorated->get<bool>();
    return s;
}

}  // namespace

WindowStates load_window_states(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    const auto json = util::parse_json(text.str());
    if (!json || !json->is_object()) return {};
    WindowStates states;
    for (const auto& [label, entry] : json->items()) {
        if (auto s = read_state(entry)) states.emplace(label, *s);
    }
    return states;
}

bool save_window_states(const std::filesystem::path& file, const WindowStates& states) {
    Json json = Json::object();
    for (const auto& [label, s] : states) {
        Json entry{{"width", s.width}, {"height", s.height}};
        if (s.x && s.y) {
            entry["x"] = *s.x;
            entry["y"] = *s.y;
        }
        entry["decorated"] = s.decorated;
        json[label] = std::move(entry);
    }
    std::filesystem::path temp = file;
    // In the same folder, so the rename stays within one file system.
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << util::dump_compact(json) << '\n';
        // Flushing brings out a failed open or write before the rename can replace the old file.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (!ec) return true;
    std::filesystem::remove(temp, ec);
    return false;
}

}  // namespace quorvel
