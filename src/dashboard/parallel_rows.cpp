#include "dashboard/parallel_rows.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dashboard/rows_json.h"

namespace quorvel::dashboard {

namespace {

// Runs work(0) here and work(1) .. work(n - 1) on threads the env starts,
// and rethrows the first exception any of them threw once all have ended.
// A part whose thread cannot be started (the env says no, or throws, as
// std::thread does with std::system_error or std::bad_alloc) runs here too:
// fewer threads make the same text.
void run_in_parallel(std::size_t n, const std::function<void(std::size_t)>& work, Env& env) {
    std::vector<std::exception_ptr> errors(n);
    const auto guarded = [&](std::size_t i) {
        try {
            work(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    // The started threads are nobody's to join: each counts itself out
    // through state it shares, which outlives whichever side ends last.
    struct Pending {
        std::mutex m;
        std::condition_variable ended;
        std::size_t running = 0;
    };
    const auto pending = std::make_shared<Pending>();
    std::vector<char> here(n, 0);
    here[0] = 1;
    for (std::size_t i = 1; i < n; ++i) {
        {
            std::lock_guard<std::mutex> lock(pending->m);
            ++pending->running;
        }
        bool started = false;
        try {
            started = env.start_thread([pending, &guarded, i] {
                guarded(i);
                std::lock_guard<std::mutex> lock(pending->m);
                if (--pending->running == 0) pending->ended.notify_all();
            });
        } catch (...) {
            started = false;
        }
        if (!started) {
            std::lock_guard<std::mutex> lock(pending->m);
            --pending->running;
            here[i] = 1;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (here[i]) guarded(i);
    }
    {
        std::unique_lock<std::mutex> lock(pending->m);
        pending->ended.wait(lock, [&] { return pending->running == 0; });
    }
    for (const auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

// Fewer rows than this per part are written in one go: a thread costs more
// than it saves.
constexpr std::size_t kRowsPerPart = std::size_t{1} << 15;

}  // namespace

void write_rows_in_parts(const QueryRows& rows, TextWriter& w, unsigned threads, Env& env) {
    const std::size_t n = rows.size();
    const std::size_t parts = std::min<std::size_t>(threads, n / kRowsPerPart);
    if (parts < 2) {
        write_rows(rows, w, 0, n);
        return;
    }
    // Parts begin on row starts the stream indexes.
    std::vector<std::size_t> bounds(parts + 1, n);
    for (std::size_t i = 0; i < parts; ++i) {
        bounds[i] = n * i / parts / QueryRows::kRowStride * QueryRows::kRowStride;
    }
    std::vector<std::size_t> offsets(parts + 1, 0);
    run_in_parallel(
        parts,
        [&](std::size_t i) {
            CountingWriter count;
            write_rows(rows, count, bounds[i], bounds[i + 1]);
            offsets[i + 1] = count.total();
        },
        env);
    for (std::size_t i = 0; i < parts; ++i) offsets[i + 1] += offsets[i];
    char* const start = w.room(offsets[parts]);
    std::vector<char> exact(parts, 0);
    run_in_parallel(
        parts,
        [&](std::size_t i) {
            SpanWriter part(start + offsets[i], offsets[i + 1] - offsets[i]);
            write_rows(rows, part, bounds[i], bounds[i + 1]);
            exact[i] = part.finish() ? 1 : 0;
        },
        env);
    if (std::find(exact.begin(), exact.end(), 0) != exact.end()) {
        // Counting and writing disagree only through a fault of this file;
        // the text is then written again in one go rather than sent torn.
        w.advance(start);
        write_rows(rows, w, 0, n);
        return;
    }
    w.advance(start + offsets[parts]);
}

unsigned default_writer_threads() {
    return std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
}

}  // namespace quorvel::dashboard
