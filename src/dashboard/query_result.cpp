#include "dashboard/query_result.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

// Eight bytes at a time: the values of a result are mostly ASCII.
bool all_ascii(std::string_view s) {
    std::size_t i = 0;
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

// Bytes that a JSON string must escape: controls, quote and backslash.
constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// Makes s n bytes long, keeping its first `keep` bytes (at most its size)
// and leaving the rest as the allocator gave it: room is reserved, never
// cleared. A long text reserves six times its length for escapes it seldom
// has, so clearing that room would touch pages nothing ever writes. The
// string is cut to what it keeps first, so a move to a larger buffer copies
// only those bytes.
void resize_untouched(std::string& s, std::size_t keep, std::size_t n) {
    s.resize(std::min(keep, s.size()));
    s.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
}

// Output written through a cursor into a string sized ahead: values are
// small and many, and a bounds check per value is all they should cost. The
// string's bytes beyond what was written are never read.
class Writer {
  public:
    Writer(std::string& out, std::size_t estimate) : out_(out), used_(out.size()) {
        grow(estimate);
    }
    // A cursor with room for at least n bytes.
    char* room(std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - pos_)) grow(n);
        return pos_;
    }
    // The end of the room made so far.
    char* limit() const { return end_; }
    void advance(char* p) { pos_ = p; }
    void put(std::string_view s) {
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        advance(p + s.size());
    }
    void put(char c) {
        char* p = room(1);
        *p = c;
        advance(p + 1);
    }
    void finish() { out_.resize(static_cast<std::size_t>(pos_ - out_.data())); }

  private:
    void grow(std::size_t n) {
        if (pos_ != nullptr) used_ = static_cast<std::size_t>(pos_ - out_.data());
        const std::size_t want = std::max(out_.size() * 2, used_ + n + 256);
        resize_untouched(out_, used_, want);
        // The part not written yet is untouched: fault it in large pages.
        dashboard::advise_huge_pages(out_.data() + used_, out_.size() - used_);
        pos_ = out_.data() + used_;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    std::size_t used_;
    char* pos_ = nullptr;
    char* end_ = nullptr;
};

// The same cursor interface over nothing kept: it counts the bytes written
// through it into a small scratch buffer, to learn a part's exact length.
class CountingWriter {
  public:
    char* room(std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - pos_)) {
            counted_ += static_cast<std::size_t>(pos_ - scratch_.data());
            if (scratch_.size() < n) resize_untouched(scratch_, 0, n);
            pos_ = scratch_.data();
            end_ = pos_ + scratch_.size();
        }
        return pos_;
    }
    char* limit() const { return end_; }
    void advance(char* p) { pos_ = p; }
    std::size_t total() const {
        return counted_ + static_cast<std::size_t>(pos_ - scratch_.data());
    }

  private:
    std::string scratch_ = std::string(std::size_t{1} << 16, '\0');
    std::size_t counted_ = 0;
    char* pos_ = scratch_.data();
    char* end_ = pos_;
};

// The same cursor interface over a region of exactly the length to be
// written. Values go straight into it; from where a value's room at its
// longest would reach past the region's end (into the next part, which
// another thread writes meanwhile), they go into a spare buffer, copied
// into the rest of the region at the end.
class SpanWriter {
  public:
    SpanWriter(char* begin, std::size_t size)
        : pos_(begin), end_(begin + size), region_end_(end_) {}
    char* room(std::size_t n) {
        if (n <= static_cast<std::size_t>(end_ - pos_)) return pos_;
        if (spare_at_ == nullptr) {
            spare_at_ = pos_;
            resize_untouched(spare_, 0, std::max<std::size_t>(n, 4096));
            pos_ = spare_.data();
        } else {
            const std::size_t used = static_cast<std::size_t>(pos_ - spare_.data());
            resize_untouched(spare_, used, std::max(spare_.size() * 2, used + n));
            pos_ = spare_.data() + used;
        }
        end_ = spare_.data() + spare_.size();
        return pos_;
    }
    char* limit() const { return end_; }
    void advance(char* p) { pos_ = p; }
    // Whether exactly the region's length was written.
    bool finish() {
        if (spare_at_ == nullptr) return pos_ == region_end_;
        const auto used = static_cast<std::size_t>(pos_ - spare_.data());
        if (used != static_cast<std::size_t>(region_end_ - spare_at_)) return false;
        std::memcpy(spare_at_, spare_.data(), used);
        return true;
    }

  private:
    char* pos_;
    char* end_;
    char* const region_end_;
    char* spare_at_ = nullptr;  // where the spare's bytes go
    std::string spare_;
};

// True when one of the eight bytes is a control, a quote or a backslash.
// Each test is exact for the word as a whole (a byte below 0x20; a byte
// equal to the quote; to the backslash), which is all the caller needs.
bool word_needs_escape(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    return (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}

// The escape of one byte that needs it, as the JSON library writes it.
char* write_escape(unsigned char c, char* p) {
    *p++ = '\\';
    switch (c) {
        case '"':
            *p++ = '"';
            break;
        case '\\':
            *p++ = '\\';
            break;
        case '\b':
            *p++ = 'b';
            break;
        case '\f':
            *p++ = 'f';
            break;
        case '\n':
            *p++ = 'n';
            break;
        case '\r':
            *p++ = 'r';
            break;
        case '\t':
            *p++ = 't';
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 0xF];
        }
    }
    return p;
}

// Escapes as the JSON library's compact dump does, so both writers agree.
// Room for the worst case (every byte as \u00XX) must have been made.
// Clean runs are found eight bytes at a time and copied whole.
// Copies n bytes; short texts, the usual ones, without a call.
inline char* copy_bytes(const char* src, std::size_t n, char* p) {
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(p, &a, 8);
        std::memcpy(p + n - 8, &b, 8);
    } else {
        std::memcpy(p, src, n);
    }
    return p + n;
}

char* write_string(std::string_view s, char* p) {
    *p++ = '"';
    const char* const src = s.data();
    const std::size_t n = s.size();
    // The common case: nothing to escape, seen a word at a time (the last
    // word overlapping the one before it) and copied whole.
    if (n >= 8) {
        bool clean = true;
        std::uint64_t word;
        for (std::size_t i = 0; i + 8 < n && clean; i += 8) {
            std::memcpy(&word, src + i, 8);
            clean = !word_needs_escape(word);
        }
        std::memcpy(&word, src + n - 8, 8);
        if (clean && !word_needs_escape(word)) {
            p = copy_bytes(src, n, p);
            *p++ = '"';
            return p;
        }
    }
    std::size_t run = 0;  // the start of the bytes not copied yet
    std::size_t i = 0;
    const auto escape_from = [&](std::size_t end) {
        for (; i < end; ++i) {
            const auto c = static_cast<unsigned char>(src[i]);
            if (!kNeedsEscape[c]) continue;
            p = copy_bytes(src + run, i - run, p);
            run = i + 1;
            p = write_escape(c, p);
        }
    };
    while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        if (word_needs_escape(word)) {
            escape_from(i + 8);
        } else {
            i += 8;
        }
    }
    escape_from(n);
    p = copy_bytes(src + run, n - run, p);
    *p++ = '"';
    return p;
}

constexpr std::size_t kNumberRoom = 32;

void write_string(std::string_view s, Writer& out) {
    out.advance(write_string(s, out.room(s.size() * 6 + 2)));
}

void write_text(std::string_view s, Writer& out) {
    if (util::is_valid_utf8(s)) {
        write_string(s, out);
    } else {
        write_string(util::repair_utf8(s), out);
    }
}

template <class Int>
char* write_integer(Int v, char* p) {
    return std::to_chars(p, p + kNumberRoom, v).ptr;
}

// The doubles most results hold, such as 12.5 or 250000.1, written without
// the general shortest-digits search: the same text std::to_chars writes,
// or nullptr when v is not of that kind. For 0.1 <= |v| and f fraction
// digits with |v| * 10^f below 2^50, at most one decimal of f digits reads
// back as v (they lie further apart than v's neighbours), the rounded
// product finds it when there is one, and m / 10^f, one correctly rounded
// division of two exact numbers, tells whether it reads back as v. The
// smallest f that does gives the shortest form, and in this range to_chars
// writes it in fixed notation.
char* write_short_decimal(double v, char* p) {
    static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    constexpr double kLimit = 0x1p50;
    constexpr int kDigits = 20;  // of any 64-bit unsigned integer
    const double a = std::fabs(v);
    if (!(a >= 0.1) || a >= kLimit) return nullptr;
    if (static_cast<double>(static_cast<std::int64_t>(a)) == a) return nullptr;  // integral
    for (std::size_t f = 1; f < std::size(kPow10); ++f) {
        const double scaled = a * kPow10[f];
        if (scaled >= kLimit) return nullptr;
        // Rounded half up (a half way product is no match either way); the
        // difference is exact, both being below 2^50.
        auto m = static_cast<std::int64_t>(scaled);
        if (scaled - static_cast<double>(m) >= 0.5) ++m;
        if (static_cast<double>(m) / kPow10[f] != a) continue;
        // m has no trailing zero (a smaller f would have matched); it has
        // more digits than the fraction, or exactly as many when a < 1.
        const auto digits = static_cast<std::uint64_t>(m);
        if (v < 0) *p++ = '-';
        if (a < 1) {
            *p++ = '0';
            *p++ = '.';
            return std::to_chars(p, p + kDigits, digits).ptr;
        }
        char* const end = std::to_chars(p, p + kDigits, digits).ptr;
        char* const point = end - f;
        std::memmove(point + 1, point, f);
        *point = '.';
        return end + 1;
    }
    return nullptr;
}

// The shortest text that reads back as the same double; integral values
// keep a fraction so that they read back as doubles too.
char* write_double(double v, char* p) {
    if (!std::isfinite(v)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    if (char* end = write_short_decimal(v, p)) return end;
    char* const end = std::to_chars(p, p + kNumberRoom - 2, v).ptr;
    for (char* q = p; q < end; ++q) {
        if (*q == '.' || *q == 'e') return end;
    }
    end[0] = '.';
    end[1] = '0';
    return end + 2;
}

// Rows first to last (first a row start the stream indexes) as JSON arrays,
// each but the result's first row preceded by a comma. The cursor into the
// output lives in locals: stores through it could otherwise alias the
// writer's own fields and make every value reload them.
template <class Out>
void write_rows(const QueryRows& rows, Out& w, std::size_t first, std::size_t last) {
    if (first >= last) return;
    QueryRows::Cursor cursor = rows.cursor_at(first);
    const std::size_t width = rows.width();
    char* p = w.room(0);
    char* end = w.limit();
    for (std::size_t r = first; r < last; ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            const QueryValue v = cursor.next();
            // The value at its longest, and ",[" before it or "]" after.
            const std::size_t need =
                (v.kind == QueryValue::Kind::Text ? v.text.size() * 6 + 2 : kNumberRoom) + 3;
            if (need > static_cast<std::size_t>(end - p)) {
                w.advance(p);
                p = w.room(need);
                end = w.limit();
            }
            if (c != 0) {
                *p++ = ',';
            } else {
                if (r != 0) *p++ = ',';
                *p++ = '[';
            }
            switch (v.kind) {
                case QueryValue::Kind::Null:
                    std::memcpy(p, "null", 4);
                    p += 4;
                    break;
                case QueryValue::Kind::Int:
                    p = write_integer(v.int_value, p);
                    break;
                case QueryValue::Kind::Real:
                    p = write_double(v.real_value, p);
                    break;
                case QueryValue::Kind::Text:
                    // Stored texts are valid UTF-8 already.
                    p = write_string(v.text, p);
                    break;
            }
        }
        *p++ = ']';
    }
    w.advance(p);
}

// Room for rows first to last in the usual case: texts with their quotes,
// numbers at their longest, separators (the result's averages, so a part
// of unusual rows grows its string instead).
std::size_t rows_estimate(const QueryRows& rows, std::size_t first, std::size_t last) {
    const std::size_t n = last - first;
    const std::size_t cells = n * rows.width();
    const std::size_t total_rows = std::max<std::size_t>(rows.size(), 1);
    const std::size_t texts = rows.text_count() * n / total_rows;
    const std::size_t text_bytes = rows.text_bytes() * n / total_rows;
    return text_bytes + 2 * texts + (cells - std::min(cells, texts)) * kNumberRoom + n * 3 + cells;
}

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

// The rows of a large result are written in parts on several threads:
// each part's exact length is counted first (in parallel), then each part
// is written straight into its place in the output, so the text takes no
// more memory than written in one go, and is the same text.
void write_all_rows(const QueryRows& rows, Writer& w, unsigned threads, Env& env) {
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

void write_text_list(const std::vector<std::string>& list, Writer& out) {
    out.put('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.put(',');
        write_text(list[i], out);
    }
    out.put(']');
}

Json text_json(const std::string& s) {
    return Json(util::is_valid_utf8(s) ? s : util::repair_utf8(s));
}

}  // namespace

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

QueryRows::QueryRows(const QueryRows& other) : width_(other.width_) {
    if (other.cell_count_ == 0) return;
    Cursor cursor(other);
    for (std::size_t i = 0; i < other.cell_count_; ++i) push_value(cursor.next());
}

QueryRows& QueryRows::operator=(const QueryRows& other) {
    if (this != &other) {
        QueryRows copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QueryValue QueryRows::at(std::size_t row, std::size_t column) const {
    const RowStart& start = row_starts_[row / kRowStride];
    Cursor cursor(*this, start.chunk, start.p);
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
    std::string repaired;
    if (!all_ascii(bytes) && !util::is_valid_utf8(bytes)) {
        repaired = util::repair_utf8(bytes);
        bytes = repaired;
    }
    const std::size_t n = bytes.size();
    std::uint8_t* p;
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

Json to_json(const QueryValue& value) {
    switch (value.kind) {
        case QueryValue::Kind::Null:
            return Json(nullptr);
        case QueryValue::Kind::Int:
            return Json(value.int_value);
        case QueryValue::Kind::Real:
            if (!std::isfinite(value.real_value)) return Json(nullptr);
            return Json(value.real_value);
        case QueryValue::Kind::Text:
            return Json(std::string(value.text));
    }
    return Json(nullptr);
}

TextResult<Json> to_json(const QueryResult& result) {
    Json columns = Json::array();
    for (const auto& c : result.columns) columns.push_back(text_json(c));
    Json types = Json::array();
    for (const auto& t : result.data_types) types.push_back(text_json(t));
    Json rows = Json::array();
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        Json row = Json::array();
        for (std::size_t c = 0; c < result.rows.width(); ++c) {
            row.push_back(to_json(result.rows.at(r, c)));
        }
        rows.push_back(std::move(row));
    }
    Json object = Json::object();
    object["columns"] = std::move(columns);
    object["duration"] = result.duration;
    object["data_types"] = std::move(types);
    object["rows"] = std::move(rows);
    object["total_rows"] = result.total_rows;
    return object;
}

void write_json(const QueryResult& result, std::string& out) {
    write_json(result, out, default_writer_threads(), *Env::default_env());
}

void write_json(const QueryResult& result, std::string& out, unsigned threads, Env& env) {
    const QueryRows& rows = result.rows;
    // Room for the usual case in one go; escapes beyond that grow the string.
    std::size_t estimate = 256 + rows_estimate(rows, 0, rows.size());
    for (const auto& c : result.columns) estimate += c.size() + 3;
    Writer w(out, estimate);
    w.put("{\"columns\":");
    write_text_list(result.columns, w);
    w.put(",\"duration\":");
    w.advance(write_integer(result.duration, w.room(kNumberRoom)));
    w.put(",\"data_types\":");
    write_text_list(result.data_types, w);
    w.put(",\"rows\":[");
    write_all_rows(rows, w, threads, env);
    w.put("],\"total_rows\":");
    w.advance(write_integer(result.total_rows, w.room(kNumberRoom)));
    w.put('}');
    w.finish();
}

TextResult<std::string> to_json_text(const QueryResult& result) {
    std::string out;
    write_json(result, out);
    return out;
}

}  // namespace quorvel
