#include "dashboard/query_result.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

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

// Escapes as the JSON library's compact dump does, so both writers agree.
void write_string(std::string_view s, std::string& out) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!kNeedsEscape[c]) continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, 6);
            }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void write_text(std::string_view s, std::string& out) {
    if (util::is_valid_utf8(s)) {
        write_string(s, out);
    } else {
        write_string(util::repair_utf8(s), out);
    }
}

void write_int(std::int64_t v, std::string& out) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void write_uint(std::uint64_t v, std::string& out) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The shortest text that reads back as the same double; integral values
// keep a fraction so that they read back as doubles too.
void write_double(double v, std::string& out) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf - 2, v);
    char* end = r.ptr;
    bool plain = true;
    for (char* p = buf; p < end; ++p) {
        if (*p == '.' || *p == 'e' || *p == 'n' || *p == 'i') plain = false;
    }
    if (plain) {
        *end++ = '.';
        *end++ = '0';
    }
    out.append(buf, end);
}

void write_value(const QueryValue& v, std::string& out) {
    switch (v.kind) {
        case QueryValue::Kind::Null:
            out += "null";
            break;
        case QueryValue::Kind::Int:
            write_int(v.int_value, out);
            break;
        case QueryValue::Kind::Real:
            write_double(v.real_value, out);
            break;
        case QueryValue::Kind::Text:
            // Stored texts are valid UTF-8 already.
            write_string(v.text, out);
            break;
    }
}

void write_text_list(const std::vector<std::string>& list, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        write_text(list[i], out);
    }
    out += ']';
}

Json text_json(const std::string& s) {
    return Json(util::is_valid_utf8(s) ? s : util::repair_utf8(s));
}

}  // namespace

QueryValue QueryRows::at(std::size_t row, std::size_t column) const {
    const Cell& cell = cells_[row * width_ + column];
    QueryValue v;
    v.kind = cell.kind;
    switch (cell.kind) {
        case QueryValue::Kind::Null:
            break;
        case QueryValue::Kind::Int:
            v.int_value = static_cast<std::int64_t>(cell.payload);
            break;
        case QueryValue::Kind::Real:
            v.real_value = std::bit_cast<double>(cell.payload);
            break;
        case QueryValue::Kind::Text:
            v.text = std::string_view(arena_.data() + cell.payload, cell.length);
            break;
    }
    return v;
}

void QueryRows::push_int(std::int64_t v) {
    cells_.push_back(Cell{static_cast<std::uint64_t>(v), 0, QueryValue::Kind::Int});
}

void QueryRows::push_real(double v) {
    if (!std::isfinite(v)) {
        push_null();
        return;
    }
    cells_.push_back(Cell{std::bit_cast<std::uint64_t>(v), 0, QueryValue::Kind::Real});
}

void QueryRows::push_text(std::string_view bytes) {
    const std::uint64_t offset = arena_.size();
    if (all_ascii(bytes) || util::is_valid_utf8(bytes)) {
        arena_.append(bytes);
    } else {
        arena_.append(util::repair_utf8(bytes));
    }
    const auto length = static_cast<std::uint32_t>(arena_.size() - offset);
    cells_.push_back(Cell{offset, length, QueryValue::Kind::Text});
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
    // Numbers take a few bytes each, texts their length plus quotes.
    out.reserve(out.size() + 128 + rows.text_bytes() + rows.size() * (rows.width() * 10 + 3));
    out += "{\"columns\":";
    write_text_list(result.columns, out);
    out += ",\"duration\":";
    write_uint(result.duration, out);
    out += ",\"data_types\":";
    write_text_list(result.data_types, out);
    out += ",\"rows\":[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) out += ',';
        out += '[';
        for (std::size_t c = 0; c < rows.width(); ++c) {
            if (c) out += ',';
            write_value(rows.at(r, c), out);
        }
        out += ']';
    }
    out += "],\"total_rows\":";
    write_uint(result.total_rows, out);
    out += '}';
}

TextResult<std::string> to_json_text(const QueryResult& result) {
    std::string out;
    write_json(result, out);
    return out;
}

}  // namespace quorvel
