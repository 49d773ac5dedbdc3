// QueryResult: the answer of a workspace query, as the page receives it.
//
// Values are held typed, row after row in one flat array with the texts in a
// shared byte arena, so a result of a million rows costs a few allocations
// rather than a JSON document per cell. Each value is already what the page
// gets: null, a signed 64-bit integer, a finite double or valid UTF-8 text
// (blobs and texts alike; invalid bytes replaced by U+FFFD, infinities made
// null by the caller that fills the rows).
//
// Its JSON form is one object with the keys columns, duration, data_types,
// rows, total_rows, in this order. to_json_text writes that text directly,
// without building a document; to_json builds the document, for small results
// and for tests. Both are non-template overloads of the record writers in
// storage/record.h, so generic callers pick them up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "util/json.h"

namespace quorvel {

// One value of a result row; text views point into the owning QueryRows.
struct QueryValue {
    enum class Kind : std::uint8_t { Null, Int, Real, Text };
    Kind kind = Kind::Null;
    std::int64_t int_value = 0;
    double real_value = 0.0;
    std::string_view text;

    bool operator==(const QueryValue&) const = default;
};

// The rows of a result: width values per row, in row order.
class QueryRows {
  public:
    QueryRows() = default;
    explicit QueryRows(std::size_t width) : width_(width) {}

    std::size_t width() const { return width_; }
    std::size_t size() const { return width_ == 0 ? 0 : cells_.size() / width_; }
    bool empty() const { return size() == 0; }

    // The value at (row, column); both must be in range.
    QueryValue at(std::size_t row, std::size_t column) const;

    // Filling, one row at a time: push width values per row. A statement
    // without result columns has no rows.
    void push_null() { cells_.push_back(Cell{0, 0, QueryValue::Kind::Null}); }
    void push_int(std::int64_t v);
    void push_real(double v);
    // The bytes are stored as valid UTF-8, repaired where they are not.
    void push_text(std::string_view bytes);
    void reserve_rows(std::size_t rows) { cells_.reserve(rows * width_); }

    // Bytes of text held, a hint for writers sizing their output.
    std::size_t text_bytes() const { return arena_.size(); }

    bool operator==(const QueryRows&) const = default;

  private:
    struct Cell {
        std::uint64_t payload;  // integer, double bits or arena offset
        std::uint32_t length;   // text length
        QueryValue::Kind kind;
        bool operator==(const Cell&) const = default;
    };

    std::size_t width_ = 0;
    std::vector<Cell> cells_;
    std::string arena_;
};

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

// Appends the compact JSON text of the result to out.
void write_json(const QueryResult& result, std::string& out);

}  // namespace quorvel
