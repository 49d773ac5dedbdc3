// A large result's rows written as JSON in parts on several threads. Each
// part's exact length is counted first, then each part is written straight
// into its place in the output, so the text is the one written in one go
// and takes no more memory than it: beyond the text, a thread holds at most
// a copy of its part's end, from the first value whose longest form would
// not fit in what is left of the part.
#pragma once

#include "dashboard/query_rows.h"
#include "dashboard/text_cursors.h"
#include "platform/env.h"

namespace quorvel::dashboard {

// Writes the rows, each but the first preceded by a comma, through w. A
// result of few rows is written here in one go; a larger one in up to
// `threads` parts on threads env starts. A thread env cannot start (it
// answers no, or throws as std::thread does) leaves its part to this one.
// An exception of the writing itself is rethrown once every part has ended.
void write_rows_in_parts(const QueryRows& rows, TextWriter& w, unsigned threads, Env& env);

// The processor's threads, at most eight.
unsigned default_writer_threads();

}  // namespace quorvel::dashboard
