// The layout of system.sqlite: the schema batch a new database is created
// with (current schema version 3), and the three numbered migrations that
// bring a database of an earlier release up to it.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::schema {

inline constexpr std::uint64_t kCurrentVersion = 3;
inline constexpr std::string_view kAppVersion = "0.2.4";

// The nine tables, their indexes and the two setup rows; run inside one
// transaction.
extern const std::string_view kCreateBatch;
// Run after the batch has committed (it cannot run inside a transaction).
extern const std::string_view kJournalMode;

// The batch of migration 1, 2 or 3; empty for any other number.
std::string_view migration_batch(std::uint64_t version);

}  // namespace quorvel::schema
