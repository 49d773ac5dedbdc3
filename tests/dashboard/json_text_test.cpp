// The reply text of a result, value by value: doubles spelled as the
// shortest text that reads back (as std::to_chars spells them, integral
// ones with ".0"), texts escaped as the JSON library escapes them wherever
// the escaped byte falls, and the stored values' edges (integer widths,
// text lengths, many rows) kept exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "dashboard/query_result.h"
#include "support/fault_env.h"
#include "util/json.h"

namespace quorvel {
namespace {

// One column of the values, in a result of its own.
QueryResult column_of_reals(const std::vector<double>& values) {
    QueryResult r;
    r.columns = {"x"};
    r.data_types = {"real"};
    r.rows = QueryRows(1);
    for (double v : values) r.rows.push_real(v);
    r.total_rows = values.size();
    return r;
}

// The rows part of the reply text, split at the cells: "[a],[b]" -> a, b.
std::vector<std::string> cells_of(const std::string& text) {
    const auto start = text.find("\"rows\":[") + 8;
    const auto end = text.rfind("],\"total_rows\"");
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = start; i < end; ++i) {
        if (text[i] == '[') continue;
        if (text[i] == ']') {
            cells.push_back(cell);
            cell.clear();
            ++i;  // the comma between rows
            continue;
        }
        cell += text[i];
    }
    return cells;
}

// The spelling the page has always been sent: std::to_chars' shortest
// text, with ".0" after an integral one.
std::string expected_spelling(double v) {
    char buffer[64];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

TEST(JsonTextTest, DoublesAreTheShortestTextThatReadsBack) {
    std::vector<double> values = {0.1,
                                  0.25,
                                  0.5,
                                  0.3,
                                  0.1 + 0.2,
                                  250000.1,
                                  -12.5,
                                  1.0 / 3,
                                  2.0 / 3,
                                  123456.789,
                                  -0.099999,
                                  0.099999999999999992,
                                  0.1000000000000000055,
                                  1e14 + 0.5,
                                  1125899906842623.5,
                                  112589990684262.4,
                                  99999999.99999999,
                                  0.12345678,
                                  0.123456789,
                                  1.00000001,
                                  9.999999999,
                                  4.35,
                                  3.0,
                                  -0.0,
                                  0.0,
                                  1e15,
                                  1e16,
                                  1e21,
                                  1e22,
                                  5e-324,
                                  1e-5,
                                  0.001,
                                  0.0001,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::nextafter(0.1, 1.0),
                                  std::nextafter(0.1, 0.0),
                                  std::nextafter(250000.1, 1e9),
                                  std::nextafter(1e14 + 0.5, 0.0)};
    // Decimals of one to twelve fraction digits across magnitudes, their
    // neighbours, and doubles of any bits.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 200000; ++i) {
        const int fraction = 1 + static_cast<int>(random() % 12);
        const auto mantissa = static_cast<double>(random() % 100000000000000ULL);
        const double decimal = mantissa / std::pow(10.0, fraction) * (i % 2 ? 1 : -1);
        values.push_back(decimal);
        values.push_back(std::nextafter(decimal, 0.0));
        const double any = std::bit_cast<double>(random());
        if (std::isfinite(any)) values.push_back(any);
    }
    const std::vector<std::string> cells = cells_of(*to_json_text(column_of_reals(values)));
    ASSERT_EQ(cells.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(cells[i], expected_spelling(values[i])) << "value " << i;
    }
}

TEST(JsonTextTest, EscapesLikeTheJsonLibraryWhereverTheByteFalls) {
    // Every byte the writer must escape, and a few it must not, at every
    // place in texts long enough to be read eight bytes at a time.
    std::vector<std::string> specials;
    for (int c = 1; c < 0x20; ++c) specials.emplace_back(1, static_cast<char>(c));
    for (const char* s : {"\"", "\\", "/", "\x7f", "é", "☃", "😀", "\xe2\x80\xa8"}) {
        specials.emplace_back(s);
    }
    QueryResult r;
    r.columns = {"t"};
    r.data_types = {"text"};
    r.rows = QueryRows(1);
    Json document = Json::array();
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const auto& special : specials) {
                std::string text(length, 'a');
                text.insert(at, special);
                // A second one, a word further on, after a clean run.
                if (at % 3 == 0) text += std::string(9, 'b') + special;
                r.rows.push_text(text);
                document.push_back(Json::array({text}));
            }
        }
    }
    r.total_rows = r.rows.size();
    const std::string written = *to_json_text(r);
    const std::string rows = written.substr(written.find("\"rows\":") + 7);
    EXPECT_EQ(rows.substr(0, rows.rfind(",\"total_rows\"")), util::dump_compact(document));
}

TEST(JsonTextTest, StoredValuesKeepTheirWidthsLengthsAndPlaces) {
    QueryRows rows(3);
    const std::vector<std::int64_t> integers = {0,
                                                -1,
                                                INT32_MAX,
                                                INT32_MIN,
                                                std::int64_t{INT32_MAX} + 1,
                                                std::int64_t{INT32_MIN} - 1,
                                                INT64_MAX,
                                                INT64_MIN};
    const std::vector<std::size_t> lengths = {0, 1, 254, 255, 256, 3000};
    // Enough rows to fill several chunks and index strides of the store.
    const std::size_t count = 20000;
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_int(integers[i % integers.size()]);
        rows.push_text(std::string(lengths[i % lengths.size()] % (i + 1), 'x'));
        if (i % 5 == 0) {
            rows.push_null();
        } else {
            rows.push_real(static_cast<double>(i) + 0.5);
        }
    }
    ASSERT_EQ(rows.size(), count);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                          std::size_t{65}, std::size_t{12345}, count - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at(i, 0).kind, QueryValue::Kind::Int);
        EXPECT_EQ(rows.at(i, 0).int_value, integers[i % integers.size()]);
        EXPECT_EQ(rows.at(i, 1).text.size(), lengths[i % lengths.size()] % (i + 1));
        if (i % 5 == 0) {
            EXPECT_EQ(rows.at(i, 2).kind, QueryValue::Kind::Null);
        } else {
            EXPECT_EQ(rows.at(i, 2).real_value, static_cast<double>(i) + 0.5);
        }
    }
    const QueryRows copy = rows;
    EXPECT_EQ(copy, rows);
    QueryResult a, b;
    a.rows = rows;
    b.rows = copy;
    EXPECT_EQ(*to_json_text(a), *to_json_text(b));
    EXPECT_EQ(*to_json_text(a), util::dump_compact(*to_json(a)));
}

// A result of count rows mixing numbers, nulls, short texts and, now and
// then, a long text with quotes and a newline to escape.
QueryResult mixed_result(std::size_t count) {
    QueryResult r;
    r.columns = {"n", "t", "x"};
    r.data_types = {"int", "text", "real"};
    r.rows = QueryRows(3);
    for (std::size_t i = 0; i < count; ++i) {
        r.rows.push_int(static_cast<std::int64_t>(i * 7919) - 500000);
        if (i % 997 == 0) {
            r.rows.push_text(std::string(300 + i % 700, 'q') + "\"quoted\"\n");
        } else {
            r.rows.push_text("row " + std::to_string(i));
        }
        if (i % 11 == 0) {
            r.rows.push_null();
        } else {
            r.rows.push_real(static_cast<double>(i) / 8.0);
        }
    }
    r.total_rows = count;
    return r;
}

// A large result's rows are written in parts on several threads: the text
// is the one written in one go, whatever the number of threads and wherever
// the parts' bounds fall among chunks, long texts and escapes.
TEST(JsonTextTest, RowsWrittenInPartsOnThreadsGiveTheSameText) {
    for (const std::size_t count : {std::size_t{65536}, std::size_t{150001}}) {
        SCOPED_TRACE(count);
        const QueryResult r = mixed_result(count);
        std::string one;
        write_json(r, one, 1);
        EXPECT_EQ(one, util::dump_compact(*to_json(r)));
        for (const unsigned threads : {2U, 3U, 8U}) {
            SCOPED_TRACE(threads);
            std::string parts;
            write_json(r, parts, threads);
            EXPECT_EQ(parts, one);
        }
    }
}

// An env whose threads cannot be started, in one of the ways a process out
// of threads or memory says so: its answer is no, or starting one throws
// what std::thread throws. With `every_other`, only every second start
// fails and the others run.
class ThreadlessEnv : public testing::FaultEnv {
  public:
    enum class Refusal { answers_no, bad_alloc, system_error };
    ThreadlessEnv(Refusal how, bool every_other) : how_(how), every_other_(every_other) {}

    bool start_thread(std::function<void()> body) override {
        if (every_other_ && asked_++ % 2 == 1) return FaultEnv::start_thread(std::move(body));
        ++refused_;
        switch (how_) {
            case Refusal::answers_no:
                return false;
            case Refusal::bad_alloc:
                throw std::bad_alloc();
            case Refusal::system_error:
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return false;
    }
    int refused() const { return refused_; }

  private:
    Refusal how_;
    bool every_other_;
    std::atomic<int> asked_{0};
    std::atomic<int> refused_{0};
};

// A part whose thread cannot be started is written on the caller's thread:
// the writer neither ends the process nor loses a part, and the text is the
// one written in one go.
TEST(JsonTextTest, PartsWhoseThreadsCannotStartAreWrittenInPlace) {
    const QueryResult r = mixed_result(150001);
    std::string one;
    write_json(r, one, 1);
    using Refusal = ThreadlessEnv::Refusal;
    for (const Refusal how : {Refusal::answers_no, Refusal::bad_alloc, Refusal::system_error}) {
        for (const bool every_other : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "refusal " << static_cast<int>(how)
                                              << (every_other ? ", every other" : ", all"));
            ThreadlessEnv env(how, every_other);
            std::string parts;
            write_json(r, parts, 4, env);
            EXPECT_GT(env.refused(), 0);
            EXPECT_EQ(parts, one);
        }
    }
}

}  // namespace
}  // namespace quorvel
