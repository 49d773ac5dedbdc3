// The layout of system.sqlite: the schema batch a new database is created
// with (current schema version 2), the two numbered migrations that bring a
// database of an earlier release up to it, and the indexes the reads need.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::schema {

inline constexpr std::uint64_t kCurrentVersion = 2;
inline constexpr std::string_view kAppVersion = "0.2.4";

// The nine tables and the two setup rows; run inside one transaction.
extern const std::string_view kCreateBatch;
// Run after the batch has committed (it cannot run inside a transaction).
extern const std::string_view kJournalMode;

// The indexes of the journal's pages, of a task's runs and of the runs left
// "started", each made where it is missing. They belong to no numbered
// version (the stored schema version stays what earlier releases wrote):
// a new database gets them with its tables, an older one at its next
// start, whatever its version.
extern const std::string_view kIndexBatch;

// The batch of migration 1 or 2; empty for any other number.
std::string_view migration_batch(std::uint64_t version);

}  // namespace quorvel::schema
