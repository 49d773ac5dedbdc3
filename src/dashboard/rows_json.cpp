/*
 * Estimates the JSON size of a run of rows from the whole result's text averages, without reading
 * a value.
 */
#include "dashboard/rows_json.h"

#include <algorithm>

namespace quorvel::dashboard {

std::size_t rows_estimate(const QueryRows& rows, std::size_t first, std::size_t last) {
    const std::size_t n = last - first;
    const std::size_t cells = n * rows.width();
    // At least one, so that an empty result does not divide by zero.
    const std::size_t total_rows = std::max<std::size_t>(rows.size(), 1);
    const std::size_t texts = rows.text_count() * n / total_rows;
    const std::size_t text_bytes = rows.text_bytes() * n / total_rows;
    return text_bytes + 2 * texts + (cells - std::min(cells, texts)) * kNumberRoom + n * 3 + cells;
}

}  // namespace quorvel::dashboard
