// A shell without windows for the tests: a chosen data folder (or none), and
// a record of the events and window requests that reached it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace quorvel::testing {

// Windows are just labels in a set. The mutex guards the records and that set, since calls may
// come from worker threads; dir_ never changes after construction and is read without it.
class FakeShell : public Shell {
  public:
    explicit FakeShell(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}

    std::optional<std::filesystem::path> app_data_dir() const override { return dir_; }

    void broadcast_event(std::string_view name, const Json& payload) override {
        std::lock_guard<std::mutex> lk(m_);
        events_.emplace_back(std::string(name), payload);
    }
    // Answers whether the label was already open: false for the first "a", true for a second one.
    // The request is recorded in both cases.
    bool open_window(const WindowConfig& config) override {
        std::lock_guard<std::mutex> lk(m_);
        opened_.push_back(config);
        return !windows_.insert(config.label).second;
    }
    // True when the label was open. The entry in opened_ stays, as that list is a history.
    bool close_window(std::string_view label) override {
        std::lock_guard<std::mutex> lk(m_);
        return windows_.erase(std::string(label)) > 0;
    }
    bool has_window(std::string_view label) const override {
        std::lock_guard<std::mutex> lk(m_);
        return windows_.count(std::string(label)) > 0;
    }

    // A label that is not open leaves no record, so cleared() shows just the requests that met a
    // window.
    void clear_website_data(std::string_view label) override {
        std::lock_guard<std::mutex> lk(m_);
        if (windows_.count(std::string(label))) cleared_.emplace_back(label);
    }

    // Routes count while "main" is open and are dropped otherwise.
    void update_route(std::string_view route) override {
        std::lock_guard<std::mutex> lk(m_);
        if (windows_.count("main")) routes_.emplace_back(route);
    }
    std::vector<std::string> routes() const {
        std::lock_guard<std::mutex> lk(m_);
        return routes_;
    }

    std::vector<std::string> cleared() const {
        std::lock_guard<std::mutex> lk(m_);
        return cleared_;
    }
    // Returns a copy made under the lock, so a test can walk it while other threads add events.
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard<std::mutex> lk(m_);
        return events_;
    }
    std::vector<WindowConfig> opened() const {
        std::lock_guard<std::mutex> lk(m_);
        return opened_;
    }

  private:
    std::optional<std::filesystem::path> dir_;
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_;
    std::vector<std::pair<std::string, Json>> events_;
    std::vector<WindowConfig> opened_;
    // Labels open right now, unlike opened_, which keeps each request, repeats included.
    std::set<std::string> windows_;
    std::vector<std::string> cleared_;
    std::vector<std::string> routes_;
};

inline std::shared_ptr<FakeShell> fake_shell(std::optional<std::filesystem::path> dir) {
    return std::make_shared<FakeShell>(std::move(dir));
}

}  // namespace quorvel::testing
