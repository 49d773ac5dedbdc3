// The back end's own diagnostic lines: what it reports that is neither a
// reply nor an event (a run that cannot reach the system database, a table
// that could not be emptied). Every such line goes through diagnostic(), so
// a front end decides where they land: by default standard output, one line
// at a time, flushed at once.
#pragma once

#include <functional>
#include <string_view>

namespace quorvel::util {

// Writes the line (without its newline) to the current sink. Safe from any
// thread; lines never interleave.
void diagnostic(std::string_view line);

// Where lines go: called with each line, one call at a time.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Sends every later line to the sink (an empty one means standard output
// again) and answers the sink it replaces, for a caller that restores it.
// The sink must not call diagnostic().
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);

}  // namespace quorvel::util
