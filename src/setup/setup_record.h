// Setup values: the rows of table setup, and the decoded form the
// application state caches (never sent to the page).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fields/field.h"

namespace quorvel {

struct SetupRecord {
    std::string setup_id;
    std::string value;

    // Its table and the columns of its key.
    static constexpr std::string_view kTable = "setup";
    static constexpr std::array<std::string_view, 1> kKeys{"setup_id"};
    static constexpr auto fields() {
        return std::tuple{field("setup_id", &SetupRecord::setup_id),
                          field("value", &SetupRecord::value)};
    }
    static SetupRecord new_value(std::string key, std::string value) {
        return {std::move(key), std::move(value)};
    }
    bool operator==(const SetupRecord&) const = default;
};

struct SetupObject {
    std::string app_version;
    std::string secret_hash;
    std::uint64_t schema_version = 0;

    // Later rows of a key replace earlier ones; an unreadable schema_version
    // reads as 0; unknown keys are ignored.
    static SetupObject from_records(std::vector<SetupRecord> records);
    bool operator==(const SetupObject&) const = default;
};

// An optional "+", then decimal digits only, within 64 bits; else 0.
std::uint64_t parse_setup_number(std::string_view text);

}  // namespace quorvel
