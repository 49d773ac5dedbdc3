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
// fields/json_write.h, so generic callers pick them up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/block_arena.h"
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

// The rows of a result: width values per row, in row order. Values (in
// blocks of a fixed count) and text bytes live in a BlockArena and never
// move once written, so growing a large result copies nothing.
class QueryRows {
  public:
    QueryRows() = default;
    explicit QueryRows(std::size_t width) : width_(width) {}
    QueryRows(QueryRows&& other) noexcept;
    QueryRows& operator=(QueryRows&& other) noexcept;
    QueryRows(const QueryRows& other);
    QueryRows& operator=(const QueryRows& other);

    std::size_t width() const { return width_; }
    std::size_t size() const { return width_ == 0 ? 0 : cell_count_ / width_; }
    bool empty() const { return size() == 0; }

    // The value at (row, column); both must be in range.
    QueryValue at(std::size_t row, std::size_t column) const {
        return value(cell(row * width_ + column));
    }

    // Filling, one row at a time: push width values per row. A statement
    // without result columns has no rows.
    void push_null() { next_cell() = Cell{{0}, 0, QueryValue::Kind::Null}; }
    void push_int(std::int64_t v) {
        Cell& c = next_cell();
        c.i = v;
        c.length = 0;
        c.kind = QueryValue::Kind::Int;
    }
    // A value that is not finite is stored as null: JSON has no infinities.
    void push_real(double v);
    // The bytes are stored as valid UTF-8, repaired where they are not.
    void push_text(std::string_view bytes);

    // Text bytes and text values held, for writers sizing their output.
    std::size_t text_bytes() const { return text_bytes_; }
    std::size_t text_count() const { return text_count_; }

    // Equal widths and equal values, row by row.
    bool operator==(const QueryRows& other) const;

  private:
    struct Cell {
        union {
            std::int64_t i;
            double d;
            const char* p;  // into a text block
        };
        std::uint32_t length;  // text length
        QueryValue::Kind kind;
    };
    static constexpr std::size_t kCellShift = 12;
    static constexpr std::size_t kCellBlock = std::size_t{1} << kCellShift;

    const Cell& cell(std::size_t index) const {
        return cell_blocks_[index >> kCellShift][index & (kCellBlock - 1)];
    }
    static QueryValue value(const Cell& c) {
        switch (c.kind) {
            case QueryValue::Kind::Int:
                return {QueryValue::Kind::Int, c.i, 0.0, {}};
            case QueryValue::Kind::Real:
                return {QueryValue::Kind::Real, 0, c.d, {}};
            case QueryValue::Kind::Text:
                return {QueryValue::Kind::Text, 0, 0.0, std::string_view(c.p, c.length)};
            default:
                return {};
        }
    }
    Cell& next_cell() {
        if (cell_next_ == cell_end_) add_cell_block();
        ++cell_count_;
        return *cell_next_++;
    }
    void add_cell_block();
    void push_value(const QueryValue& v);
    const char* store_text(std::string_view bytes);

    std::size_t width_ = 0;
    std::size_t cell_count_ = 0;
    std::vector<Cell*> cell_blocks_;
    Cell* cell_next_ = nullptr;
    Cell* cell_end_ = nullptr;
    dashboard::BlockArena arena_;
    std::size_t text_bytes_ = 0;
    std::size_t text_count_ = 0;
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
