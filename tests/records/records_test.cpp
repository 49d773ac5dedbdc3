// Record types: their JSON forms, their named parameters, reading rows into
// them by column name, and the small helpers that come with them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "connection/connection_record.h"
#include "credential/credential_record.h"
#include "event/event_record.h"
#include "extension/extension_record.h"
#include "fields/json_write.h"
#include "setup/setup_record.h"
#include "storage/system_storage.h"
#include "support/testing.h"
#include "task/task_record.h"
#include "util/grouped.h"
#include "util/ids.h"

namespace quorvel {
namespace {

// The record is filled by position, so a field moved or added in the struct shifts the values
// here. `setup_fn` comes before `file` in this order, while the JSON expected below writes
// `setup_func` much later: storage order and JSON order are separate.
ExtensionRecord sample_extension() {
    return {"ext",
            3,
            "mod",
            "1.2",
            "Title",
            "Short",
            "Long",
            "https://a",
            "setup_fn",
            "file",
            {"f1", "f2"},
            "ff00",
            "data:image/png;base64,AA==",
            true};
}

TEST(RecordJson, KeyOrderAndCompactForm) {
    // The record carries no functions, parameters or file paths, so the object made from it starts
    // with empty maps, a null `file_buf` and empty path texts, as the expected JSON shows.
    ExtensionObject ext = ExtensionObject::from_api(sample_extension());
    struct Case {
        std::string name, json;
    };
    // Cases and wanted texts are paired by index, so a new case needs its text at the same place
    // in `want`. The name is used just to label a failure.
    const std::vector<Case> cases = {
        {"connection", to_json_text(ConnectionObject{"c1", "e1", "T \"q\"", "p_"}).value()},
        {"credential", to_json_text(CredentialObject{"k1", "c1", 17}).value()},
        {"extension", to_json_text(ext).value()},
        {"function", to_json_text(ExtensionFunctionObject{"fn(a)"}).value()},
        {"param",
         to_json_text(ExtensionParamObject{"Token", "secret_string", std::nullopt, true, 2})
             .value()},
        {"task_run",
         to_json_text(TaskRunRecord{"r1", "t1", 10, "stopped", 5, "success", 7, ""}).value()},
        {"summary",
         to_json_text(TaskSummaryRecord{"t1", "T", "tt", std::nullopt, std::nullopt, std::nullopt})
             .value()},
        {"summary_run",
         to_json_text(TaskSummaryRecord{"t1", "T", "tt", 9, std::string("failure"), 0}).value()},
        {"summary_error", to_json_text(TaskSummaryError{"t1", 9, "boom\n"}).value()},
    };
    // The comparison is on the raw text, so key order, missing spaces and `null` for absent
    // optionals all count. The entry holding `fn(a)` needs the `j` delimiter, because the `)"`
    // inside it would end a plain raw string early.
    const std::vector<std::string> want = {
        R"({"connection_id":"c1","extension_id":"e1","title":"T \"q\"","prefix":"p_"})",
        R"({"credential_id":"k1","connection_id":"c1","created_at":17})",
        R"({"extension_id":"ext","revision":3,"name":"mod","version":"1.2","title":"Title",)"
        R"("short":"Short","long":"Long","about_url":"https://a","file_name":"file",)"
        R"("features":["f1","f2"],"functions":{},"icon_color":"ff00",)"
        R"("icon_base64":"data:image/png;base64,AA==","is_installed":true,"setup_func":"setup_fn",)"
        R"("file_buf":null,"file_path":"","download_path":"","has_update":false,"params":{}})",
        R"j({"complete":"fn(a)"})j",
        R"({"label":"Token","data_type":"secret_string","default_value":null,"is_required":true,)"
        R"("order_index":2})",
        R"({"task_run_id":"r1","task_id":"t1","created_at":10,"status":"stopped","duration":5,)"
        R"("result":"success","rows":7,"error":""})",
        R"({"task_id":"t1","title":"T","target_table":"tt","last_run_at":null,)"
        R"("last_run_result":null,"last_run_rows":null})",
        R"({"task_id":"t1","title":"T","target_table":"tt","last_run_at":9,)"
        R"("last_run_result":"failure","last_run_rows":0})",
        R"({"task_id":"t1","last_run_at":9,"last_run_error":"boom\n"})",
    };
    // Stops the test before the loop could index past the end of `want`.
    ASSERT_EQ(cases.size(), want.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].json, want[i]) << cases[i].name;
}

TEST(RecordJson, ExtensionMapsKeepInsertionOrderAndPathsMustBeUtf8) {
    ExtensionObject ext = ExtensionObject::from_api(sample_extension());
    // `zeta` goes in before `alpha`, so a map that sorted its keys would fail the check below.
    ext.functions.insert("zeta", {"zeta()"});
    ext.functions.insert("alpha", {"alpha()"});
    ext.params.insert("b", {"B", "string", std::string("d"), false, 1});
    ext.file_buf = std::filesystem::path("/data/sqlite/file.dylib");
    const std::string json = to_json_text(ext).value();
    EXPECT_NE(
        json.find(R"j("functions":{"zeta":{"complete":"zeta()"},"alpha":{"complete":"alpha()"}})j"),
        std::string::npos);
    EXPECT_NE(json.find(R"("file_buf":"/data/sqlite/file.dylib")"), std::string::npos);
    EXPECT_NE(json.find(R"("params":{"b":{"label":"B","data_type":"string","default_value":"d",)"
                        R"("is_required":false,"order_index":1}}})"),
              std::string::npos);

    // The byte 0xFF cannot occur in UTF-8, so the path has no JSON text form. The whole write
    // fails with an error; the byte is neither replaced nor dropped.
    ext.file_buf = std::filesystem::path("/data/\xff.dylib");
    EXPECT_EQ(to_json_text(ext).error(), "path contains invalid UTF-8 characters");
}

TEST(RecordJson, StringsUseMinimalEscaping) {
    const std::string text = std::string("q\" b\\ \b\f\n\r\t \x01\x1f / \xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(
        to_json_text(ExtensionFunctionObject{text}).value(),
        "{\"complete\":\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \xc3\xa9 \xe2\x82\xac\"}");
}

// ---- named parameters ----

TEST(NamedParams, EachKindIsBoundAsItsColumnExpects) {
    // The absent default stays in the list as `monostate`, so its placeholder is still bound, as
    // SQL null. The flag becomes the integer 1 and the unsigned index a signed 64-bit integer, the
    // integer type SQLite stores.
    auto params =
        to_named_params(ExtensionParamRecord{"e", "n", "L", "string", std::nullopt, true, 4});
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, (sql::NamedParams{{":extension_id", std::string("e")},
                                         {":name", std::string("n")},
                                         {":label", std::string("L")},
                                         {":data_type", std::string("string")},
                                         {":default_value", std::monostate{}},
                                         {":is_required", std::int64_t{1}},
                                         {":order_index", std::int64_t{4}}}));

    // An empty list is bound as the text `[]` and not as null. That matters on the way back, since
    // a null `connections` column makes a task row unreadable.
    auto task = to_named_params(TaskRecord{"t", "T", "tt", {}, "select 1"});
    EXPECT_EQ((*task)[3], (sql::NamedParam{":connections", std::string("[]")}));

    // The filter names `prefix` first, yet the result has `:title` first: the filter selects
    // fields, and the record's own field order decides their sequence.
    const std::vector<std::string> only = {"prefix", "title"};
    auto limited = to_named_params(ConnectionRecord{"c", "e", "T", "p"}, &only);
    EXPECT_EQ(*limited,
              (sql::NamedParams{{":title", std::string("T")}, {":prefix", std::string("p")}}));

    // The timestamp is unsigned, but SQLite integers end at 2^63 - 1. The value
    // 9223372036854775808 is 2^63 and fails the conversion, while one less still binds.
    auto too_big = to_named_params(CredentialRecord{"k", "c", 9223372036854775808ull, ""});
    EXPECT_FALSE(too_big);
    EXPECT_TRUE(to_named_params(CredentialRecord{"k", "c", 9223372036854775807ull, ""}));
}

// ---- reading rows by column name ----

template <class T>
std::vector<T> read_all(const std::string& sql) {
    // The queries below make their rows from literals, so they need no tables. The result is a
    // plain vector with no error beside it, which is why a row that cannot be read shows up in
    // these tests as an empty answer.
    auto s = SystemStorage::for_conn_string("");
    return s->find_records_with<T>(sql, {});
}

TEST(RowReading, FieldKindsByStorageClass) {
    struct Case {
        std::string value;  // SQL expression for the flag column
        std::optional<bool> flag;
    };
    // Integer and real values both serve as flags: zero is false, anything else true. 0.5 gives
    // true, so the value is not first cut to an integer, and -0.0 equals zero. `nullopt` marks
    // text, null and blob values, which make the row unreadable.
    const std::vector<Case> flags = {
        {"0", false},    {"2", true},           {"0.5", true},          {"0.0", false},
        {"-0.0", false}, {"'1'", std::nullopt}, {"null", std::nullopt}, {"x'01'", std::nullopt}};
    for (const auto& c : flags) {
        // `default_value` is left out of the select on purpose: a missing optional column still
        // gives a row, while an unusable value in a required one loses it.
        auto rows = read_all<ExtensionParamRecord>(
            "select 'e' as extension_id, 'n' as name, 'l' as label, 't' as data_type, " + c.value +
            " as is_required, 0 as order_index");
        if (c.flag) {
            ASSERT_EQ(rows.size(), 1u) << c.value;
            EXPECT_EQ(rows[0].is_required, *c.flag) << c.value;
            EXPECT_FALSE(rows[0].default_value) << "a missing optional column is absent";
        } else {
            EXPECT_TRUE(rows.empty()) << c.value;
        }
    }
    // Unsigned fields are stricter than flags. They need a non-negative value of integer storage
    // class, so 4.0 stored as real is refused although it is whole, and the text '3' is not
    // converted.
    const std::vector<std::pair<std::string, bool>> durations = {
        {"-1", false}, {"1.5", false}, {"'3'", false}, {"3", true}, {"cast(4.0 as real)", false}};
    for (const auto& [expr, ok] : durations) {
        auto rows = read_all<TaskRunRecord>(
            "select 'r' as task_run_id, 't' as task_id, "
            "1 as created_at, 's' as status, " +
            expr +
            " as duration, '' as result, 0 as rows, "
            "'' as error");
        EXPECT_EQ(rows.size(), ok ? 1u : 0u) << expr;
    }
}

TEST(RowReading, ColumnsAreMatchedByExactName) {
    // Three of the four required columns; each query below adds the fourth in some form, so the
    // outcome depends on that addition alone.
    const std::string base = "select 'c' as connection_id, 'e' as extension_id, 't' as title";
    // Extra columns of any class are passed over.
    EXPECT_EQ(read_all<ConnectionRecord>(base + ", 'p' as prefix, x'00ff' as blob, 3 as total"),
              (std::vector<ConnectionRecord>{{"c", "e", "t", "p"}}));
    // Letter case matters; the field is then missing.
    EXPECT_TRUE(read_all<ConnectionRecord>(base + ", 'p' as Prefix").empty());
    // Two columns of one field fail.
    EXPECT_TRUE(read_all<ConnectionRecord>(base + ", 'p' as prefix, 'q' as prefix").empty());
    // Invalid UTF-8 fails the row, also in a column nobody reads.
    EXPECT_TRUE(
        read_all<ConnectionRecord>(base + ", 'p' as prefix, cast(x'ff' as text) as junk").empty());
    // No rows is an empty answer, whatever the columns.
    EXPECT_TRUE(read_all<ConnectionRecord>("select 1 as x where 0").empty());
}

TEST(RowReading, JsonColumnsReadLeniently) {
    struct Case {
        // An SQL expression with its own quotes, not bare text, so that a case can also build its
        // value with `char()` and `||`.
        std::string text;
        std::vector<std::string> list;
        std::string json;  // compact form of the value read from the same text
    };
    // The same text is read in two ways. The list needs an array made up of strings, so `["a", 1]`
    // gives an empty list, while the JSON value keeps whatever parses, with object keys in
    // document order. Text after the value spoils all of it. The last case is well-formed but 200
    // levels deep and reads as null, so nesting is limited below that.
    const std::vector<Case> cases = {
        {"'[]'", {}, "[]"},
        {"''", {}, "null"},
        {"'not json'", {}, "null"},
        {"' [\"a\", \"b\"] '", {"a", "b"}, R"(["a","b"])"},
        {"'[\"a\", 1]'", {}, R"(["a",1])"},
        {"'{\"b\":1,\"a\":2}'", {}, R"({"b":1,"a":2})"},
        {"'[\"a\"] x'", {}, "null"},
        // A byte-order mark is no JSON.
        {"char(65279) || '[\"a\"]'", {}, "null"},
        {"'" + std::string(200, '[') + std::string(200, ']') + "'", {}, "null"},
    };
    for (const auto& c : cases) {
        auto tasks = read_all<TaskRecord>(
            "select 't' as task_id, 'T' as title, 'x' as "
            "target_table, " +
            c.text + " as connections, 'q' as sql_query");
        // Bad text costs the column its content but not the row: one task must come back in each
        // case, with an empty list where the text is unusable.
        ASSERT_EQ(tasks.size(), 1u) << c.text;
        EXPECT_EQ(tasks[0].connections, c.list) << c.text;
        auto events = read_all<EventRecord>(
            "select 'e' as event_id, 1 as created_at, 'x' as "
            "event_type, " +
            c.text + " as event_data");
        ASSERT_EQ(events.size(), 1u) << c.text;
        EXPECT_EQ(util::dump_compact(events[0].event_data), c.json) << c.text;
    }
    // SQL null is not treated like bad text: here the whole row is lost, whereas `''` and `'not
    // json'` above still gave a task.
    EXPECT_TRUE(read_all<TaskRecord>("select 't' as task_id, 'T' as title, 'x' as target_table, "
                                     "null as connections, 'q' as sql_query")
                    .empty());
}

TEST(RowReading, SingleNumbers) {
    // The value comes from the first column, and a second one is passed over.
    EXPECT_EQ(read_all<CountValue>("select 4, 'ignored'")[0].value, 4u);
    EXPECT_TRUE(read_all<CountValue>("select -1").empty());
    EXPECT_TRUE(read_all<CountValue>("select 1.5").empty());
    // `avg` over no rows still returns one row holding null. It reads as NaN instead of being
    // dropped, and needs `isnan` because NaN compares unequal to itself.
    EXPECT_TRUE(
        std::isnan(read_all<AverageValue>("select avg(x) from (select 1 as x where 0)")[0].value));
    // An integer is widened to a double here, while the count above refuses the real 1.5.
    EXPECT_DOUBLE_EQ(read_all<AverageValue>("select 3")[0].value, 3.0);
    EXPECT_DOUBLE_EQ(read_all<AverageValue>("select 2.5")[0].value, 2.5);
    EXPECT_TRUE(read_all<AverageValue>("select 'x'").empty());
}

// ---- setup values, identifiers, grouping, errors ----

TEST(SetupObject, FromRecords) {
    using S = SetupRecord;
    EXPECT_EQ(SetupObject::from_records({}), (SetupObject{"", "", 0}));
    // Records are applied in order, so the later `secret_hash` replaces `h1`, and the unknown name
    // `other` has no effect.
    EXPECT_EQ(SetupObject::from_records({S{"app_version", "0.2.4"}, S{"secret_hash", "h1"},
                                         S{"schema_version", "2"}, S{"secret_hash", "h2"},
                                         S{"other", "x"}}),
              (SetupObject{"0.2.4", "h2", 2}));
    // The whole text must be decimal digits with at most a leading plus; anything else reads as 0
    // without an error. 18446744073709551615 is 2^64 - 1 and is kept, while one more gives 0
    // instead of stopping at the maximum.
    const std::vector<std::pair<std::string, std::uint64_t>> numbers = {
        {"+7", 7},
        {"x", 0},
        {"-1", 0},
        {" 1", 0},
        {"+", 0},
        {"", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"1e3", 0}};
    for (const auto& [text, want] : numbers) {
        EXPECT_EQ(SetupObject::from_records({S{"schema_version", text}}).schema_version, want)
            << text;
    }
    // The last record wins even when it cannot be read: `x` resets the version to 0, and the
    // earlier 2 does not survive.
    EXPECT_EQ(SetupObject::from_records({S{"schema_version", "2"}, S{"schema_version", "x"}})
                  .schema_version,
              0u);
}

TEST(Identifiers, TenHexDigitsThatDifferWithinOneClockReading) {
    std::set<std::string> seen;
    // The set drops repeats, so its size reaches 20000 only if no two identifiers were equal. Ten
    // hex digits allow 2^40 values, about 1.1 million million.
    for (int i = 0; i < 20000; ++i) {
        std::string id = util::rand_str(10);
        ASSERT_EQ(id.size(), 10u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20000u);
    EXPECT_EQ(util::rand_str(64).size(), 64u);
    EXPECT_EQ(util::clock_text(1700000000, 5), "SystemTime { tv_sec: 1700000000, tv_nsec: 5 }");
    EXPECT_EQ(util::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto before = util::now_millis();
    // The bound checks the unit: a count in seconds would be about a thousand times too small. It
    // also relies on the machine's clock being set sensibly.
    EXPECT_GT(before, 1700000000000ull);
}

TEST(Grouping, KeepsInputOrderWithinAKey) {
    using F = ExtensionFunctionRecord;
    // The two `a` entries have a `b` between them, so grouping must gather entries that are not
    // neighbours and still leave `r1` ahead of `r3`.
    auto groups = util::to_grouped_vec<F>(
        {{"a", F{"a", "r1", ""}}, {"b", F{"b", "r2", ""}}, {"a", F{"a", "r3", ""}}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups["a"], (std::vector<F>{{"a", "r1", ""}, {"a", "r3", ""}}));
    EXPECT_EQ(groups["b"], (std::vector<F>{{"b", "r2", ""}}));
}

TEST(AppErrorDisplay, EveryVariant) {
    // Display gives the text alone, without naming the kind of error. An unspecified error is
    // therefore empty, and a validation error shows its second argument but not the field name
    // passed first.
    EXPECT_EQ(AppError::unspecified().display(), "");
    EXPECT_EQ(AppError::extension_file("a.dylib", "bad").display(),
              "Extension file a.dylib error: bad");
    EXPECT_EQ(AppError::extension_file_not_found("a.dylib").display(),
              "Extension file a.dylib was not found");
    EXPECT_EQ(AppError::message("Task x not found").display(), "Task x not found");
    EXPECT_EQ(AppError::validation("Name", "Name is required").display(), "Name is required");
    EXPECT_EQ(AppError::credential_decryption("k1").display(),
              "Credential k1 decryption with password failed");
    EXPECT_EQ(AppError::storage("disk I/O error").display(), "disk I/O error");
    EXPECT_EQ(AppError::not_connected().display(), "Not connected to database");
}

TEST(LinkedSqlite, VersionAndCompileOptions) {
    auto db = sql::Database::open(":memory:", SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    // The version is matched exactly, so changing the linked SQLite means changing this text too.
    EXPECT_EQ(testing::query_rows(db->raw(), "select sqlite_version()")[0][0], "3.50.4");
    std::set<std::string> options;
    for (auto& row : testing::query_rows(db->raw(), "pragma compile_options"))
        options.insert(row[0]);
    for (const char* want :
         {"THREADSAFE=1", "ENABLE_FTS3", "ENABLE_FTS3_PARENTHESIS", "ENABLE_FTS4", "ENABLE_FTS5",
          "ENABLE_RTREE", "ENABLE_DBSTAT_VTAB", "ENABLE_STAT4"}) {
        EXPECT_TRUE(options.count(want)) << want;
    }
    // `OMIT_` options remove a feature, so here it is their absence that counts. The JSON
    // functions are also tried in use: path indexes start at 0, so `$.a[1]` picks the 2.
    EXPECT_FALSE(options.count("OMIT_LOAD_EXTENSION"));
    EXPECT_FALSE(options.count("OMIT_JSON"));
    EXPECT_EQ(
        testing::query_rows(db->raw(), "select json_extract('{\"a\":[1,2]}', '$.a[1]')")[0][0],
        "2");
    // The query fails to prepare unless the `dbstat` table is compiled in. The new database has no
    // pages yet, hence the count of 0.
    EXPECT_EQ(testing::query_rows(db->raw(), "select count(*) from dbstat")[0][0], "0");
}

}  // namespace
}  // namespace quorvel
