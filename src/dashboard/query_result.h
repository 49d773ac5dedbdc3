// QueryResult: the answer of a workspace query, as the page receives it:
// its columns and their type names, its rows (dashboard/query_rows.h), its
// duration and its row count.
//
// Its JSON form is one object with the keys columns, duration, data_types,
// rows, total_rows, in this order. to_json_text writes that text directly,
// without building a document; to_json builds the document, for small results
// and for tests. Both are non-template overloads of the record writers in
// fields/json_write.h, so generic callers pick them up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dashboard/query_rows.h"
#include "error/app_error.h"
#include "platform/env.h"
#include "util/json.h"

namespace quorvel {

struct QueryResult {
    std::vector<std::string> columns;
    std::uint64_t duration = 0;           // milliseconds
    std::vector<std::string> data_types;  // "null", "int", "real", "text", "blob"
    QueryRows rows;
    std::uint64_t total_rows = 0;

    bool operator==(const QueryResult&) const = default;
};

// The value as JSON (text as a string, Null as null).
Json to_json(const QueryValue& value);

// The result as a JSON document; cannot fail.
TextResult<Json> to_json(const QueryResult& result);

// The compact JSON text of the result, written directly; cannot fail. The text
// equals util::dump_compact(to_json(result)) but for the spelling of doubles
// (both spell the same number).
TextResult<std::string> to_json_text(const QueryResult& result);

// Appends the compact JSON text of the result to out. A large result's rows
// are written on up to `threads` threads (by default the processor's, at
// most eight) that env starts, each part straight into its place; the text
// is the same. A thread env cannot start leaves its part to the caller's
// thread. Room is reserved untouched: beyond the text itself, a thread
// holds at most a copy of its part's end, from the first value whose longest
// form would not fit in what is left of the part.
void write_json(const QueryResult& result, std::string& out);
void write_json(const QueryResult& result, std::string& out, unsigned threads,
                Env& env = *Env::default_env());

}  // namespace quorvel
