// The shell of quorvel-call: no windows. It keeps the labels of the windows
// "opened" and "closed" through it, and writes what would reach the windows
// to its output, one line each: "event NAME JSON", "window OPERATION LABEL ...".
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace quorvel {

class CallShell : public Shell {
  public:
    // Writes one output line: head, then body, then the line's end.
    using Writer = std::function<void(std::string_view head, std::string_view body)>;

    explicit CallShell(Writer write) : write_(std::move(write)) {}

    std::optional<std::filesystem::path> app_data_dir() const override {
        return default_app_data_dir();
    }
    void broadcast_event(std::string_view name, const Json& payload) override;
    bool open_window(const WindowConfig& config) override;
    bool close_window(std::string_view label) override;
    bool has_window(std::string_view label) const override;
    void clear_website_data(std::string_view label) override;
    void update_route(std::string_view route) override;

  private:
    Writer write_;
    mutable std::mutex m_;
    std::set<std::string, std::less<>> windows_;
};

}  // namespace quorvel
