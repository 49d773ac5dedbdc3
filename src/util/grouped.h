// Grouping records by a key; within a key the input order is kept, the
// map's own order is not (callers sort or look up by key).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel::util {

template <class T>
std::unordered_map<std::string, std::vector<T>> to_grouped_vec(
    std::vector<std::pair<std::string, T>> pairs) {
    std::unordered_map<std::string, std::vector<T>> groups;
    for (auto& [key, item] : pairs) groups[std::move(key)].push_back(std::move(item));
    return groups;
}

}  // namespace quorvel::util
