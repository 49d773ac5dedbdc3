// Records written straight to JSON text give the bytes of their documents'
// compact text: keys in field order, numbers spelled alike, strings escaped
// alike (controls, quotes, non-ASCII, text that is not UTF-8), nulls and
// empty lists where the document has them, and the same failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "connection/connection_record.h"
#include "credential/credential_record.h"
#include "event/event_type.h"
#include "extension/extension_record.h"
#include "fields/json_write.h"
#include "storage/system_storage.h"
#include "support/dispatch_fixture.h"
#include "task/task_record.h"
#include "util/json.h"
#include "util/ordered_map.h"

namespace quorvel {
namespace {

// Texts a record may hold: empty, escapes of every kind at every place a
// word-at-a-time scan meets them, non-ASCII, and bytes that are not UTF-8.
std::vector<std::string> awkward_texts() {
    // The nul text passes its length, 12, because a constructor taking only the literal would stop
    // at the embedded nul and leave "nul ". The entries from "\xff" on are not valid UTF-8, each
    // in a different way: a byte that never occurs, sequences cut short, an overlong form, a
    // surrogate and a value past U+10FFFF.
    std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        "tab\tnew line\ncarriage\rback\bform\f",
        std::string("nul \0 inside", 12),
        "\x7f delete is no control",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
        "\xff",
        "cut short \xc3",
        "\xe2\x82 also cut",
        "overlong \xc0\xaf slash",
        "surrogate \xed\xa0\x80 half",
        "beyond \xf4\x90\x80\x80 the last",
    };
    // One text holds all 32 control characters in a row, nul included, since appending a char
    // keeps it.
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    texts.push_back(controls);
    // One escape at each place of texts of 7 to 17 bytes.
    for (std::size_t n : {7, 8, 9, 15, 16, 17}) {
        // Lengths 7, 8, 9 and 15, 16, 17 lie on both sides of one and two 8-byte words, so the
        // escape falls in a full word, at its edges and in the leftover tail.
        for (std::size_t at = 0; at < n; ++at) {
            std::string s(n, 'a');
            // Even places get a control character and odd ones a quote: place 0 holds 0x1f, place
            // 1 a quote.
            s[at] = at % 2 ? '"' : '\x1f';
            texts.push_back(s);
        }
    }
    return texts;
}

// The direct text is the document's compact text, or fails with its text.
template <class T>
void expect_same_text(const T& value) {
    // Both forms come from the same value, so the document is the reference and no expected text
    // is spelled out here.
    const auto document = to_json(value);
    const auto text = to_json_text(value);
    // Both must succeed or both fail before either side is dereferenced below. The assertion
    // returns from this helper only, so the calling test goes on to its next value.
    ASSERT_EQ(text.has_value(), document.has_value());
    if (document) {
        EXPECT_EQ(*text, util::dump_compact(*document));
    } else {
        EXPECT_EQ(text.error(), document.error());
    }
}

TEST(DirectText, RecordsWithAwkwardTextsAreTheirDocumentsText) {
    const auto texts = awkward_texts();
    std::vector<ConnectionObject> connections;
    std::vector<TaskSummaryRecord> summaries;
    std::vector<TaskRunRecord> runs;
    RecordsList<EventObject> events;
    util::OrderedMap<std::string> params;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "text " << i);
        const std::string& t = texts[i];
        // The neighbouring text, wrapping to the first at the end, gives the fields of one record
        // different contents, so two swapped fields show up.
        const std::string& u = texts[(i + 1) % texts.size()];
        // Joining the two makes new byte sequences: "cut short \xc3" followed by "\xe2\x82 also
        // cut" sets an unfinished sequence directly before another lead byte.
        const ConnectionObject connection{t, u, t + u, u + t};
        expect_same_text(connection);
        connections.push_back(connection);
        const TaskSummaryRecord summary{t, u, t, i, u, i * 1000};
        expect_same_text(summary);
        summaries.push_back(summary);
        // The same list also gets a summary without its optional values, so full and null entries
        // alternate in it.
        summaries.push_back({u, t, u, std::nullopt, std::nullopt, std::nullopt});
        // Counting down from the largest unsigned value keeps this number above the signed 64-bit
        // range, where a signed conversion would print a negative number.
        const TaskRunRecord run{t, u, UINT64_MAX - i, t, i, u, 0, t + "\n" + u};
        expect_same_text(run);
        runs.push_back(run);
        expect_same_text(TaskObject{t, u, t, u, {t, u, ""}, t});
        expect_same_text(CredentialObject{t, u, i});
        // The awkward text stands both as a value and as a key inside the event's free-form JSON,
        // next to nested lists, a null and an empty object.
        events.items.push_back({t, i, u, t,
                                Json{{"text", t},
                                     {u, Json::array({t, nullptr, true, -1, 2.5, 1e300})},
                                     {"empty", Json::object()}}});
        params.insert(t, u);
        ExtensionObject ext;
        ext.extension_id = t;
        ext.features = {t, u};
        ext.functions.insert(t, {u});
        // Neighbouring texts differ, so these are two entries: one with its optional text, the
        // other without.
        ext.params.insert(u, {t, u, t, i % 2 == 0, i});
        ext.params.insert(t, {u, t, std::nullopt, true, 0});
        ext.file_buf = std::filesystem::path(t);  // fails where t is not UTF-8
        // On rounds where the path is not UTF-8 this compares the two errors; on the others it
        // compares the texts.
        expect_same_text(ext);
    }
    // The total is a number of its own and need not match the items held, so it can take the
    // largest value.
    events.total = UINT64_MAX;
    // The lists are compared only now, with every text in them, which also covers the separators
    // between elements.
    expect_same_text(connections);
    expect_same_text(summaries);
    expect_same_text(runs);
    expect_same_text(events);
    expect_same_text(params);
}

TEST(DirectText, EmptyListsNullsAndEdgeNumbersAreTheirDocumentsText) {
    expect_same_text(std::vector<ConnectionObject>{});
    expect_same_text(RecordsList<EventObject>{});
    expect_same_text(TaskObject{"t", "T", "p", "tt", {}, "select 1"});
    expect_same_text(EventObject{"e", 0, "c", "t", Json(nullptr)});
    expect_same_text(util::OrderedMap<std::string>{});
    expect_same_text(CredentialObject{"k", "c", UINT64_MAX});
    const double kInf = std::numeric_limits<double>::infinity();
    // Negative zero must keep its sign, although it compares equal to zero. The powers of ten
    // cover sizes where number writers tend to change between plain and exponent form, 5e-324 is
    // the smallest positive double, and NaN and the infinities have no JSON number at all, so the
    // text must follow whatever the document gives.
    for (const double d :
         {0.0, -0.0, 0.1, 1.5, 3.0, 1e15, 1e16, 1e21, 1e-4, 1e-5, 1e-7, 5e-324,
          std::numeric_limits<double>::max(), -123.456, std::nan(""), kInf, -kInf}) {
        SCOPED_TRACE(d);
        AppMetrics metrics;
        metrics.average_task_duration = d;
        metrics.total_task_runs = UINT64_MAX;
        // Checked once before a failure is set and once after, so both forms of that field are
        // compared.
        expect_same_text(metrics);
        metrics.last_task_failure = TaskSummaryError{"t", 7, "boom \"\x01\""};
        expect_same_text(metrics);
    }
}

// A path that is not UTF-8 fails the text as it fails the document.
TEST(DirectText, FailsAsTheDocumentFails) {
    ExtensionObject ext;
    ext.file_buf = std::filesystem::path("/lib/\xff.dylib");
    expect_same_text(ext);
    // The comparison above would also pass if both sides shared a wrong message, so the wording is
    // pinned here.
    EXPECT_EQ(to_json_text(ext).error(), "path contains invalid UTF-8 characters");
}

// The record lists' replies are written as text, and that text is the one
// their documents were written as.
TEST(DirectText, TheRecordListsRepliesAreTheirDocumentsText) {
    testing::DispatchFixture f;
    f.start();
    ASSERT_EQ(f.ok("set_secret_key", Json{{"secret_key", "pw"}}), true);
    const std::string title = "Orders \"q\" \\ \t\x01 caf\xc3\xa9 \xff";
    // The reply is the new connection's id, which the task below and the credentials query need,
    // so this record is added first.
    const Json connection = f.ok("add_record", Json{{"record",
                                                     {{"record_type", "connection"},
                                                      {"extension_id", "ext"},
                                                      {"title", title},
                                                      {"prefix", "p_"},
                                                      {"params", {{"token", "t"}}}}}});
    const Json task = f.ok("add_record", Json{{"record",
                                               {{"record_type", "task"},
                                                {"title", title},
                                                {"sql_query", "select 1"},
                                                {"connections", {connection}},
                                                {"target_table", "t"}}}});
    const CorvaneApp app(f.shell);
    // The bound is 2^52 - 1, or 4503599627370495. The get_events case below repeats this bound,
    // offset and limit so that both sides read the same page.
    const auto events = app.read_events(UINT64_MAX >> 12, 0, 10);
    ASSERT_TRUE(events);
    ASSERT_GE(events->total, 2u);  // the two inserts
    // Each document is read directly from the app while this table is built, before any command
    // runs. The two sides match only while the commands in the loop leave the stored records and
    // the journal unchanged.
    const struct {
        const char* name;
        Json args;
        TextResult<Json> document;
    } cases[] = {
        {"get_connections", Json::object(), to_json(app.read_connections())},
        {"get_credentials", Json{{"connection_id", connection}},
         to_json(app.read_credentials(connection))},
        {"get_tasks", Json::object(), to_json(app.read_tasks())},
        {"get_task_runs", Json{{"task_id", task}, {"limit", 3}},
         to_json(app.read_task_runs(task, 3))},
        {"get_events", Json{{"before_at", UINT64_MAX >> 12}, {"offset", 0}, {"limit", 10}},
         to_json(*events)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = f.call(c.name, c.args);
        ASSERT_TRUE(reply && reply->ok);
        // The text must be present: this shows that the command answered with written text, and
        // makes the dereference below valid.
        ASSERT_TRUE(reply->text);
        ASSERT_TRUE(c.document);
        EXPECT_EQ(*reply->text, util::dump_compact(*c.document));
    }
}

}  // namespace
}  // namespace quorvel
