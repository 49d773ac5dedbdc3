// A map from text that iterates in insertion order, written to JSON as an
// object with its members in that order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvel::util {

template <class T>
class OrderedMap {
  public:
    using Entry = std::pair<std::string, T>;

    // Replaces the value of an existing key in place, else appends.
    void insert(std::string key, T value) {
        for (auto& e : entries_) {
            if (e.first == key) {
                e.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(std::move(key), std::move(value));
    }
    const T* find(std::string_view key) const {
        for (const auto& e : entries_) {
            if (e.first == key) return &e.second;
        }
        return nullptr;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const OrderedMap&) const = default;

  private:
    std::vector<Entry> entries_;
};

}  // namespace quorvel::util
