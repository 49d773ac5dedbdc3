/*
 * Holds one process-wide pair of mark and figures, read and replaced under one mutex so the two
 * always match.
 */
#include "corvane/metrics_memo.h"

#include <mutex>

namespace quorvel {

namespace {

struct Kept {
    std::mutex lock;
    std::optional<ReadMark> mark;
    AppMetrics metrics;
};

Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

std::optional<AppMetrics> kept_metrics(const ReadMark& mark) {
    Kept& k = kept();
    std::lock_guard guard(k.lock);
    // Until the first keep_metrics the kept mark is empty, which equals no ReadMark.
    if (k.mark != mark) return std::nullopt;
    return k.metrics;
}

void keep_metrics(const ReadMark& mark, const AppMetrics& metrics) {
    Kept& k = kept();
    std::lock_guard guard(k.lock);
    k.mark = mark;
    k.metrics = metrics;
}

}  // namespace quorvel
