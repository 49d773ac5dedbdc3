// QueryRows: the rows of a workspace query's result, held typed, row after
// row in one compact byte stream, so a result of a million rows costs a few
// allocations and about the bytes of its values rather than a JSON document
// per cell. Each value is already what the page gets: null, a signed 64-bit
// integer, a finite double or valid UTF-8 text (blobs and texts alike;
// invalid bytes replaced by U+FFFD, infinities made null).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "dashboard/block_arena.h"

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

// The rows of a result: width values per row, in row order, written one
// after the other as a compact byte stream (a kind byte, then the value's
// bytes: four or eight for an integer, eight for a double, a length and the
// bytes for a text) in chunks taken from a BlockArena. Nothing moves once
// written, so growing a large result copies nothing, and a row costs about
// what its values weigh. Reading goes forward with a Cursor; at() finds a
// row from a sparse index of row starts.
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
    QueryValue at(std::size_t row, std::size_t column) const;

    // Filling, one row at a time: push width values per row. A statement
    // without result columns has no rows.
    void push_null() { *reserve(1) = kNull; }
    void push_int(std::int64_t v) {
        if (v >= INT32_MIN && v <= INT32_MAX) {
            std::uint8_t* p = reserve(5);
            *p = kInt32;
            const auto narrow = static_cast<std::int32_t>(v);
            std::memcpy(p + 1, &narrow, 4);
        } else {
            std::uint8_t* p = reserve(9);
            *p = kInt64;
            std::memcpy(p + 1, &v, 8);
        }
    }
    // A value that is not finite is stored as null: JSON has no infinities.
    void push_real(double v) {
        if (!std::isfinite(v)) {
            push_null();
            return;
        }
        std::uint8_t* p = reserve(9);
        *p = kReal;
        std::memcpy(p + 1, &v, 8);
    }
    // The bytes are stored as valid UTF-8, repaired where they are not.
    void push_text(std::string_view bytes);

    // Text bytes and text values held, for writers sizing their output.
    std::size_t text_bytes() const { return text_bytes_; }
    std::size_t text_count() const { return text_count_; }

    // Equal widths and equal values, row by row.
    bool operator==(const QueryRows& other) const;

    // Reads the values in order, from the first or from a row start.
    class Cursor {
      public:
        explicit Cursor(const QueryRows& rows) : Cursor(rows, 0, rows.first_cell()) {}

        // The next value; there must be one.
        QueryValue next() {
            if (*p_ == kChunkEnd) p_ = rows_->chunks_[++chunk_];
            QueryValue v;
            switch (*p_) {
                case kInt32: {
                    std::int32_t n;
                    std::memcpy(&n, p_ + 1, 4);
                    v.kind = QueryValue::Kind::Int;
                    v.int_value = n;
                    p_ += 5;
                    break;
                }
                case kInt64:
                    v.kind = QueryValue::Kind::Int;
                    std::memcpy(&v.int_value, p_ + 1, 8);
                    p_ += 9;
                    break;
                case kReal:
                    v.kind = QueryValue::Kind::Real;
                    std::memcpy(&v.real_value, p_ + 1, 8);
                    p_ += 9;
                    break;
                case kShortText: {
                    const std::size_t n = p_[1];
                    v.kind = QueryValue::Kind::Text;
                    v.text = std::string_view(reinterpret_cast<const char*>(p_ + 2), n);
                    p_ += 2 + n;
                    break;
                }
                case kLongText: {
                    std::uint32_t n;
                    std::memcpy(&n, p_ + 1, 4);
                    v.kind = QueryValue::Kind::Text;
                    v.text = std::string_view(reinterpret_cast<const char*>(p_ + 5), n);
                    p_ += 5 + std::size_t{n};
                    break;
                }
                default:
                    ++p_;
            }
            return v;
        }

      private:
        friend class QueryRows;
        Cursor(const QueryRows& rows, std::size_t chunk, const std::uint8_t* p)
            : rows_(&rows), chunk_(chunk), p_(p) {}

        const QueryRows* rows_;
        std::size_t chunk_;
        const std::uint8_t* p_;
    };

    // Every kRowStride-th row's start is kept, for at() and cursor_at().
    static constexpr std::size_t kRowStride = 64;

    // A cursor at the first value of `row`, a multiple of kRowStride below
    // size() (or size() itself, which reads nothing).
    Cursor cursor_at(std::size_t row) const {
        if (row >= size()) return Cursor(*this, chunks_.size(), nullptr);
        const RowStart& start = row_starts_[row / kRowStride];
        return Cursor(*this, start.chunk, start.p);
    }

  private:
    // The kind bytes of the stream. kChunkEnd closes a chunk whose room ran
    // out: the next value is at the start of the next chunk.
    enum : std::uint8_t { kNull, kInt32, kInt64, kReal, kShortText, kLongText, kChunkEnd };
    struct RowStart {
        std::size_t chunk;
        const std::uint8_t* p;
    };

    // Room for a value of n bytes, counted as the next cell; the chunk keeps
    // one byte beyond it for its end mark.
    std::uint8_t* reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - next_) <= n) add_chunk(n);
        if (column_ == 0 && rows_started_++ % kRowStride == 0) {
            row_starts_.push_back({chunks_.size() - 1, next_});
        }
        if (++column_ == width_) column_ = 0;
        ++cell_count_;
        std::uint8_t* const p = next_;
        next_ += n;
        return p;
    }
    void add_chunk(std::size_t n);
    void push_value(const QueryValue& v);
    const std::uint8_t* first_cell() const { return chunks_.empty() ? nullptr : chunks_[0]; }

    std::size_t width_ = 0;
    std::size_t cell_count_ = 0;
    std::size_t column_ = 0;        // of the next cell
    std::size_t rows_started_ = 0;  // rows whose first cell is written
    std::vector<std::uint8_t*> chunks_;
    std::vector<RowStart> row_starts_;
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    dashboard::BlockArena arena_;
    std::size_t text_bytes_ = 0;
    std::size_t text_count_ = 0;
};

}  // namespace quorvel
