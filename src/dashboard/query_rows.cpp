/*
 * Stores values as kind-tagged bytes in chunks and reads them back through a Cursor. Each push
 * goes through reserve(), which counts the cell, notes every 64th row's start and calls add_chunk
 * when the current chunk is too full. Copying, comparing and at() all walk the stream with a
 * Cursor, so the byte layout written by the push methods must match what Cursor::next() reads.
 */
#include "dashboard/query_rows.h"

#include <bit>
#include <string>
#include <utility>

#include "util/json.h"

namespace quorvel {

namespace {

// Eight bytes at a time: the values of a result are mostly ASCII.
bool all_ascii(std::string_view s) {
    std::size_t i = 0;
    // The mask picks the top bit of each of eight bytes, set in every non-ASCII byte. Twenty bytes
    // take two words here and four single steps below.
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) & 0x80) return false;
    }
    return true;
}

}  // namespace

// The chunk pointers and the arena behind them change hands together, and the source is left with
// width 0 and no cells. A Cursor keeps the address of its QueryRows, so one made on the source
// must not be used afterwards.
QueryRows::QueryRows(QueryRows&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      cell_count_(std::exchange(other.cell_count_, 0)),
      column_(std::exchange(other.column_, 0)),
      rows_started_(std::exchange(other.rows_started_, 0)),
      chunks_(std::exchange(other.chunks_, {})),
      row_starts_(std::exchange(other.row_starts_, {})),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      arena_(std::move(other.arena_)),
      text_bytes_(std::exchange(other.text_bytes_, 0)),
      text_count_(std::exchange(other.text_count_, 0)) {}

QueryRows& QueryRows::operator=(QueryRows&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        cell_count_ = std::exchange(other.cell_count_, 0);
        column_ = std::exchange(other.column_, 0);
        rows_started_ = std::exchange(other.rows_started_, 0);
        chunks_ = std::exchange(other.chunks_, {});
        row_starts_ = std::exchange(other.row_starts_, {});
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        arena_ = std::move(other.arena_);
        text_bytes_ = std::exchange(other.text_bytes_, 0);
        text_count_ = std::exchange(other.text_count_, 0);
    }
    return *this;
}

// Pushes every value again instead of copying bytes, so the copy gets chunks, row starts and text
// counts of its own and no pointer into the other's arena.
QueryRows::QueryRows(const QueryRows& other) : width_(other.width_) {
    if (other.cell_count_ == 0) return;
    Cursor cursor(other);
    for (std::size_t i = 0; i < other.cell_count_; ++i) push_value(cursor.next());
}

QueryRows& QueryRows::operator=(const QueryRows& other) {
    if (this != &other) {
        // The copy is complete before anything here changes, so an exception while copying leaves
        // the old rows in place.
        QueryRows copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QueryValue QueryRows::at(std::size_t row, std::size_t column) const {
    const RowStart& start = row_starts_[row / kRowStride];
    Cursor cursor(*this, start.chunk, start.p);
    // With width 5, row 130 and column 2 start from index entry 2, which is row 128, and pass over
    // 2 * 5 + 2 = 12 values.
    for (std::size_t skip = (row % kRowStride) * width_ + column; skip > 0; --skip) cursor.next();
    return cursor.next();
}

bool QueryRows::operator==(const QueryRows& other) const {
    if (width_ != other.width_ || cell_count_ != other.cell_count_) return false;
    if (cell_count_ == 0) return true;
    Cursor mine(*this), theirs(other);
    for (std::size_t i = 0; i < cell_count_; ++i) {
        const QueryValue a = mine.next();
        const QueryValue b = theirs.next();
        // Reals are compared by their bits, so 0.0 and -0.0 differ here. Fields a kind does not
        // use keep their defaults and compare equal.
        if (a.kind != b.kind || a.int_value != b.int_value || a.text != b.text ||
            std::bit_cast<std::uint64_t>(a.real_value) !=
                std::bit_cast<std::uint64_t>(b.real_value)) {
            return false;
        }
    }
    return true;
}

void QueryRows::add_chunk(std::size_t n) {
    if (next_ != nullptr) *next_ = kChunkEnd;
    std::size_t size = 0;
    // The extra byte is for the end mark. reserve() comes here even when exactly n bytes are left,
    // so the mark above has a place to go.
    next_ = static_cast<std::uint8_t*>(arena_.take_rest(n + 1, &size));
    end_ = next_ + size;
    chunks_.push_back(next_);
}

void QueryRows::push_value(const QueryValue& v) {
    switch (v.kind) {
        case QueryValue::Kind::Null:
            push_null();
            break;
        case QueryValue::Kind::Int:
            push_int(v.int_value);
            break;
        case QueryValue::Kind::Real:
            push_real(v.real_value);
            break;
        case QueryValue::Kind::Text:
            push_text(v.text);
            break;
    }
}

void QueryRows::push_text(std::string_view bytes) {
    // Declared out here because bytes may point into it until the copy at the end.
    std::string repaired;
    if (!all_ascii(bytes) && !util::is_valid_utf8(bytes)) {
        repaired = util::repair_utf8(bytes);
        bytes = repaired;
    }
    const std::size_t n = bytes.size();
    std::uint8_t* p;
    // A text of 255 bytes takes 257 in the stream; one of 256 needs the four-byte length and takes
    // 261.
    if (n <= 0xFF) {
        p = reserve(2 + n);
        p[0] = kShortText;
        p[1] = static_cast<std::uint8_t>(n);
        p += 2;
    } else {
        p = reserve(5 + n);
        p[0] = kLongText;
        const auto length = static_cast<std::uint32_t>(n);
        std::memcpy(p + 1, &length, 4);
        p += 5;
    }
    if (n > 0) std::memcpy(p, bytes.data(), n);
    text_bytes_ += n;
    ++text_count_;
}

}  // namespace quorvel
