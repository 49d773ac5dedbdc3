/*
 * Decodes setup rows into the cached form in one pass. The number parser returns 0 for a real zero
 * and for unreadable text alike, so a bad later schema_version row also wipes out a good earlier
 * one.
 */
#include "setup/setup_record.h"

#include <limits>

namespace quorvel {

std::uint64_t parse_setup_number(std::string_view text) {
    // Only one sign is dropped: "+12" gives 12, while "++12" gives 0.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 so far, a
        // next digit 5 gives exactly the maximum and passes, but 6 lowers the limit to
        // 1844674407370955160 and returns 0.
        if (value > (kMax - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

SetupObject SetupObject::from_records(std::vector<SetupRecord> records) {
    SetupObject setup;
    for (auto& r : records) {
        if (r.setup_id == "app_version") {
            setup.app_version = std::move(r.value);
        } else if (r.setup_id == "secret_hash") {
            setup.secret_hash = std::move(r.value);
        } else if (r.setup_id == "schema_version") {
            setup.schema_version = parse_setup_number(r.value);
        }
    }
    return setup;
}

}  // namespace quorvel
