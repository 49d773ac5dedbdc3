/*
 * Stands in for real windows by keeping a set of open labels and writing a line for each
 * operation. The set is read and changed under m_, while write_ is called after the lock is
 * released.
 */
#include "tools/quorvel_call/call_shell.h"

namespace quorvel {

void CallShell::broadcast_event(std::string_view name, const Json& payload) {
    write_("event " + std::string(name) + " ", util::dump_compact(payload));
}

bool CallShell::open_window(const WindowConfig& config) {
    bool existed;
    {
        std::lock_guard<std::mutex> lk(m_);
        // insert() reports false for a label already present, so a second open of the same label
        // writes "focus" and returns true.
        existed = !windows_.insert(config.label).second;
    }
    write_("window " + std::string(existed ? "focus " : "open ") + config.label + " ",
           util::dump_compact(Json{{"page", config.page}, {"route", config.route}}));
    return existed;
}

bool CallShell::close_window(std::string_view label) {
    bool existed;
    {
        std::lock_guard<std::mutex> lk(m_);
        auto it = windows_.find(label);
        existed = it != windows_.end();
        // Erasing through the iterator is valid because the lookup happened under the same lock.
        if (existed) windows_.erase(it);
    }
    if (existed) write_("window close " + std::string(label), {});
    return existed;
}

void CallShell::clear_website_data(std::string_view label) {
    if (has_window(label)) write_("window clear-data " + std::string(label), {});
}

void CallShell::update_route(std::string_view route) {
    if (has_window("main")) write_("window route " + std::string(route), {});
}

bool CallShell::has_window(std::string_view label) const {
    std::lock_guard<std::mutex> lk(m_);
    return windows_.find(label) != windows_.end();
}

}  // namespace quorvel
