#include "util/diagnostic.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace quorvel::util {

namespace {

struct Diagnostics {
    std::mutex m;
    DiagnosticSink sink;
};

Diagnostics& diagnostics() {
    // Never destroyed: a detached run thread may report while statics are
    // torn down at exit.
    static auto* d = new Diagnostics();
    return *d;
}

void to_stdout(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void diagnostic(std::string_view line) {
    auto& d = diagnostics();
    std::lock_guard<std::mutex> lk(d.m);
    if (d.sink) {
        d.sink(line);
    } else {
        to_stdout(line);
    }
}

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) {
    auto& d = diagnostics();
    std::lock_guard<std::mutex> lk(d.m);
    return std::exchange(d.sink, std::move(sink));
}

}  // namespace quorvel::util
