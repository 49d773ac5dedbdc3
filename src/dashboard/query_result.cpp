/*
 * Turns a QueryResult into JSON in two ways: as a Json document built cell by cell, or as text
 * appended straight to a string. On the text path, the shorter write_json fills in the default
 * thread count and environment, and the longer one estimates the size, opens one TextWriter on the
 * string and writes the keys in a fixed order, handing the rows to write_rows_in_parts. Every
 * piece goes through that same writer, so the order of the calls is the order of the text.
 */
#include "dashboard/query_result.h"

#include <cmath>
#include <utility>

#include "dashboard/parallel_rows.h"
#include "dashboard/rows_json.h"
#include "dashboard/text_cursors.h"
#include "util/json_text.h"

namespace quorvel {

namespace {

using dashboard::kNumberRoom;
using dashboard::TextWriter;

void write_text(std::string_view s, TextWriter& out) {
    // Room is asked for the longest escaped form of the text, then the writer is advanced only to
    // the end really written.
    const auto put = [&](std::string_view valid) {
        out.advance(util::write_json_string(valid, out.room(util::json_string_room(valid.size()))));
    };
    // Column names and type names are plain strings that nothing has checked yet, unlike row
    // texts, which QueryRows repairs as it stores them.
    if (util::is_valid_utf8(s)) {
        put(s);
    } else {
        put(util::repair_utf8(s));
    }
}

void write_text_list(const std::vector<std::string>& list, TextWriter& out) {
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

Json to_json(const QueryValue& value) {
    switch (value.kind) {
        case QueryValue::Kind::Null:
            return Json(nullptr);
        case QueryValue::Kind::Int:
            return Json(value.int_value);
        case QueryValue::Kind::Real:
            // JSON has no spelling for infinities or NaN; write_double makes the same choice, so
            // both forms agree.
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
            // Each at() reads forward from an indexed row start: with ten columns, the last cell
            // of row 63 passes over 639 values first. That cost suits small results only.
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
    write_json(result, out, dashboard::default_writer_threads(), *Env::default_env());
}

void write_json(const QueryResult& result, std::string& out, unsigned threads, Env& env) {
    const QueryRows& rows = result.rows;
    // Room for the usual case in one go; escapes beyond that grow the string.
    std::size_t estimate = 256 + dashboard::rows_estimate(rows, 0, rows.size());
    // Three more than the name: its two quotes and a comma.
    for (const auto& c : result.columns) estimate += c.size() + 3;
    TextWriter w(out, estimate);
    w.put("{\"columns\":");
    write_text_list(result.columns, w);
    w.put(",\"duration\":");
    w.advance(dashboard::write_integer(result.duration, w.room(kNumberRoom)));
    w.put(",\"data_types\":");
    write_text_list(result.data_types, w);
    w.put(",\"rows\":[");
    dashboard::write_rows_in_parts(rows, w, threads, env);
    w.put("],\"total_rows\":");
    w.advance(dashboard::write_integer(result.total_rows, w.room(kNumberRoom)));
    w.put('}');
    w.finish();
}

TextResult<std::string> to_json_text(const QueryResult& result) {
    std::string out;
    write_json(result, out);
    return out;
}

}  // namespace quorvel
