#include "dashboard/query_result.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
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
        out_.resize_and_overwrite(want, [](char*, std::size_t size) { return size; });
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

// Escapes as the JSON library's compact dump does, so both writers agree.
// Room for the worst case (every byte as \u00XX) must have been made.
char* write_string(std::string_view s, char* p) {
    *p++ = '"';
    const char* const src = s.data();
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(src[i]);
        if (!kNeedsEscape[c]) continue;
        std::memcpy(p, src + run, i - run);
        p += i - run;
        run = i + 1;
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
    }
    std::memcpy(p, src + run, s.size() - run);
    p += s.size() - run;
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

// The shortest text that reads back as the same double; integral values
// keep a fraction so that they read back as doubles too.
char* write_double(double v, char* p) {
    if (!std::isfinite(v)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    char* const end = std::to_chars(p, p + kNumberRoom - 2, v).ptr;
    for (char* q = p; q < end; ++q) {
        if (*q == '.' || *q == 'e') return end;
    }
    end[0] = '.';
    end[1] = '0';
    return end + 2;
}

void write_value(const QueryValue& v, Writer& out) {
    switch (v.kind) {
        case QueryValue::Kind::Null:
            out.put("null");
            break;
        case QueryValue::Kind::Int:
            out.advance(write_integer(v.int_value, out.room(kNumberRoom)));
            break;
        case QueryValue::Kind::Real:
            out.advance(write_double(v.real_value, out.room(kNumberRoom)));
            break;
        case QueryValue::Kind::Text:
            // Stored texts are valid UTF-8 already.
            write_string(v.text, out);
            break;
    }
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
      cell_blocks_(std::exchange(other.cell_blocks_, {})),
      cell_next_(std::exchange(other.cell_next_, nullptr)),
      cell_end_(std::exchange(other.cell_end_, nullptr)),
      arena_(std::move(other.arena_)),
      text_bytes_(std::exchange(other.text_bytes_, 0)),
      text_count_(std::exchange(other.text_count_, 0)) {}

QueryRows& QueryRows::operator=(QueryRows&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        cell_count_ = std::exchange(other.cell_count_, 0);
        cell_blocks_ = std::exchange(other.cell_blocks_, {});
        cell_next_ = std::exchange(other.cell_next_, nullptr);
        cell_end_ = std::exchange(other.cell_end_, nullptr);
        arena_ = std::move(other.arena_);
        text_bytes_ = std::exchange(other.text_bytes_, 0);
        text_count_ = std::exchange(other.text_count_, 0);
    }
    return *this;
}

QueryRows::QueryRows(const QueryRows& other) : width_(other.width_) {
    for (std::size_t i = 0; i < other.cell_count_; ++i) push_value(value(other.cell(i)));
}

QueryRows& QueryRows::operator=(const QueryRows& other) {
    if (this != &other) {
        QueryRows copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool QueryRows::operator==(const QueryRows& other) const {
    if (width_ != other.width_ || cell_count_ != other.cell_count_) return false;
    for (std::size_t i = 0; i < cell_count_; ++i) {
        const QueryValue a = value(cell(i));
        const QueryValue b = value(other.cell(i));
        if (a.kind != b.kind || a.int_value != b.int_value || a.text != b.text ||
            std::bit_cast<std::uint64_t>(a.real_value) !=
                std::bit_cast<std::uint64_t>(b.real_value)) {
            return false;
        }
    }
    return true;
}

void QueryRows::add_cell_block() {
    cell_next_ = static_cast<Cell*>(arena_.take(kCellBlock * sizeof(Cell), alignof(Cell)));
    cell_end_ = cell_next_ + kCellBlock;
    cell_blocks_.push_back(cell_next_);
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

void QueryRows::push_real(double v) {
    if (!std::isfinite(v)) {
        push_null();
        return;
    }
    Cell& c = next_cell();
    c.d = v;
    c.length = 0;
    c.kind = QueryValue::Kind::Real;
}

const char* QueryRows::store_text(std::string_view bytes) {
    if (bytes.empty()) return "";
    char* p = static_cast<char*>(arena_.take(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

void QueryRows::push_text(std::string_view bytes) {
    std::string repaired;
    if (!all_ascii(bytes) && !util::is_valid_utf8(bytes)) {
        repaired = util::repair_utf8(bytes);
        bytes = repaired;
    }
    Cell& c = next_cell();
    c.p = store_text(bytes);
    c.length = static_cast<std::uint32_t>(bytes.size());
    c.kind = QueryValue::Kind::Text;
    text_bytes_ += bytes.size();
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
    const QueryRows& rows = result.rows;
    const std::size_t cells = rows.size() * rows.width();
    // Room for the usual case in one go: texts with their quotes, numbers at
    // their longest, separators. Escapes beyond that grow the string.
    std::size_t estimate = 256 + rows.text_bytes() + 2 * rows.text_count() +
                           (cells - rows.text_count()) * kNumberRoom + rows.size() * 3 + cells;
    for (const auto& c : result.columns) estimate += c.size() + 3;
    Writer w(out, estimate);
    w.put("{\"columns\":");
    write_text_list(result.columns, w);
    w.put(",\"duration\":");
    w.advance(write_integer(result.duration, w.room(kNumberRoom)));
    w.put(",\"data_types\":");
    write_text_list(result.data_types, w);
    w.put(",\"rows\":[");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) w.put(',');
        w.put('[');
        for (std::size_t c = 0; c < rows.width(); ++c) {
            if (c) w.put(',');
            write_value(rows.at(r, c), w);
        }
        w.put(']');
    }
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
