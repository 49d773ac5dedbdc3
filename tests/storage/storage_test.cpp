// The storage engine's operations, their transactions and their failure forms.
#include <gtest/gtest.h>

#include "fields/json_write.h"
#include "storage_fixture.h"

namespace quorvel {
namespace {

using testing::open_storage;
using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// Only the id varies between the rows of these tests. No extension "ext" exists, which the schema
// allows since it declares no foreign keys.
ConnectionRecord connection(std::string id) {
    return {std::move(id), "ext", "Title", "pre"};
}

TEST(Storage, InsertRecordAndItsFailures) {
    auto s = open_storage("");
    // The keys are given as b, then a, so that sorting them on the way to the database would show
    // in the stored text.
    EventRecord e{"e1", 5, "connection_add", Json::object({{"b", 1}, {"a", 2}})};
    ASSERT_TRUE(s.insert_record("event", e));
    auto dup = s.insert_record("event", e);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().display(), "UNIQUE constraint failed: event.event_id");
    // One row is left after the refused duplicate, and its JSON keeps the order in which the keys
    // were given.
    EXPECT_EQ(query_rows(s.raw(), "select event_data from event"), (Rows{{R"({"b":1,"a":2})"}}));

    // An unsigned above the largest signed integer is refused before SQL runs.
    TaskRunRecord run{"r1", "t1", UINT64_MAX, "started", 0, "", 0, ""};
    // SQLite integers end at 9223372036854775807, half the unsigned range. UINT64_MAX would not
    // fit, and the error names the value instead of storing a wrapped negative one.
    auto big = s.insert_record("task_run", run);
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().display().find("18446744073709551615"), std::string::npos);
    EXPECT_EQ(query_rows(s.raw(), "select count(*) from task_run")[0][0], "0");
}

TEST(Storage, InsertRecordsIsAllOrNothing) {
    auto s = open_storage("");
    ASSERT_TRUE(s.insert_record("credential", CredentialRecord{"c1", "x", 1, "p"}));
    // The connection goes in first and succeeds; then c1 collides with the credential stored
    // above, and the connection has to be undone with it.
    auto r = s.insert_records(
        {{"connection", connection("k1")}, {"credential", CredentialRecord{"c1", "k1", 2, "p"}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "UNIQUE constraint failed: credential.credential_id");
    EXPECT_EQ(query_rows(s.raw(), "select count(*) from connection")[0][0], "0");

    // The same batch with a free id, c2, goes through, so the earlier failure left nothing behind
    // that blocks k1.
    ASSERT_TRUE(s.insert_records(
        {{"connection", connection("k1")}, {"credential", CredentialRecord{"c2", "k1", 2, "p"}}}));
    EXPECT_EQ(query_rows(s.raw(), "select count(*) from credential")[0][0], "2");
}

TEST(Storage, UpdateRecordWritesOnlyTheListedColumns) {
    auto s = open_storage("");
    ASSERT_TRUE(s.insert_record("connection", connection("k1")));
    // extension_id is left unset in this record. As it is not among the listed columns, the stored
    // "ext" survives the update.
    ConnectionRecord changed =
        ConnectionRecord{}.set_connection_id("k1").set_title("New").set_prefix("np");
    ASSERT_TRUE(s.update_record("connection", changed, {"title", "prefix"}));
    EXPECT_EQ(query_rows(s.raw(), "select * from connection"), (Rows{{"k1", "ext", "New", "np"}}));

    // No row with the id: nothing changes, and that is no failure.
    ASSERT_TRUE(
        s.update_record("connection", std::move(changed).set_connection_id("zz"), {"title"}));

    // An empty column list is not caught beforehand. The statement is built with nothing after
    // "set", and SQLite reports the "where" at offset 23, counted from 0.
    auto empty = s.update_record("connection", connection("k1"), {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(),
              "near \"where\": syntax error in update connection set  where "
              "connection_id=:connection_id at offset 23");
}

// The table's key is extension_id with revision, but the update finds its rows by extension_id
// alone. Both revisions change although the record passed in names neither.
TEST(Storage, UpdateOfAnExtensionChangesEveryRevision) {
    auto s = open_storage("");
    for (std::uint64_t rev : {1u, 2u}) {
        ASSERT_TRUE(
            s.insert_record("extension", ExtensionRecord{.extension_id = "x", .revision = rev}));
    }
    ASSERT_TRUE(s.update_record(
        "extension", ExtensionRecord{.extension_id = "x", .is_installed = true}, {"is_installed"}));
    EXPECT_EQ(query_rows(s.raw(), "select is_installed from extension"), (Rows{{"1"}, {"1"}}));
}

TEST(Storage, DeleteRecordsNeedsExactlyOneParameterAndRollsBack) {
    auto s = open_storage("");
    ASSERT_TRUE(s.insert_record("connection", connection("k1")));
    ASSERT_TRUE(s.insert_record("connection", connection("k2")));
    // The condition goes into the statement as written, and one value is bound to it. The second
    // entry has no placeholder, so the count is wrong, and the delete of k1 that came before is
    // rolled back.
    auto r = s.delete_records(
        {{"connection", "connection_id=?", "k1"}, {"connection", "connection_id='k2'", "ignored"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Wrong number of parameters passed to query. Got 1, needed 0");
    EXPECT_EQ(query_rows(s.raw(), "select count(*) from connection")[0][0], "2");

    // A condition that matches no row is no failure, and the other delete in the batch still
    // counts.
    ASSERT_TRUE(s.delete_records(
        {{"connection", "connection_id=?", "k1"}, {"connection", "connection_id=?", "nobody"}}));
    EXPECT_EQ(query_rows(s.raw(), "select connection_id from connection"), (Rows{{"k2"}}));
}

TEST(Storage, TruncateTablesIsAllOrNothing) {
    auto s = open_storage("");
    ASSERT_TRUE(s.insert_record("connection", connection("k1")));
    ASSERT_TRUE(s.insert_record("task", TaskRecord{"t1", "T", "tt", {}, "select 1"}));
    // connection is emptied before the missing table is reached; the row still there afterwards
    // shows the rollback.
    auto r = s.truncate_tables({"connection", "no_such_table"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "no such table: no_such_table");
    EXPECT_EQ(query_rows(s.raw(), "select count(*) from connection")[0][0], "1");

    // The entry is put into the delete statement as it stands, so a condition written after the
    // name becomes part of the SQL. No values are bound, hence "Got 0, needed 1".
    auto param = s.truncate_tables({"connection where connection_id = ?"});
    ASSERT_FALSE(param);
    EXPECT_EQ(param.error().display(),
              "Wrong number of parameters passed to query. Got 0, needed 1");

    ASSERT_TRUE(s.truncate_tables({"connection", "task"}));
    EXPECT_EQ(query_rows(s.raw(),
                         "select (select count(*) from connection) + "
                         "(select count(*) from task)")[0][0],
              "0");
}

TEST(Storage, ClosedStorageAnswersItsClosedForms) {
    auto s = open_storage("");
    s.close();
    // The closed forms differ by operation: these five writes fail with an empty text,
    // find_records_with gives an empty list, and find_records_page and replace report
    // not_connected.
    EXPECT_EQ(s.insert_record("connection", connection("k")).error().display(), "");
    EXPECT_EQ(s.insert_records({{"connection", connection("k")}}).error().display(), "");
    EXPECT_EQ(s.update_record("connection", connection("k"), {"title"}).error().display(), "");
    EXPECT_EQ(s.delete_records({{"connection", "connection_id=?", "k"}}).error().display(), "");
    EXPECT_EQ(s.truncate_tables({"connection"}).error().display(), "");
    EXPECT_TRUE(s.find_records_with<ConnectionRecord>("select * from connection", {}).empty());
    EXPECT_EQ(s.find_records_page<EventRecord>("select *, 0 as total from event", {}).error(),
              AppError::not_connected());
    EXPECT_EQ(
        s.replace(
             StorageWrite{}.add_records({SetupRecord{"a", "b"}}).set_columns({"setup_id", "value"}))
            .error(),
        AppError::not_connected());
    // Nothing to write is success, closed or not, and empties nothing.
    EXPECT_TRUE(s.replace(StorageWrite{}.add_truncate("setup")));
}

TEST(Storage, FindRecordsWithAnswersAnEmptyListOnEveryFailure) {
    auto s = open_storage("");
    ASSERT_TRUE(s.insert_record("connection", connection("k1")));
    const std::string sql = "select * from connection where connection_id = ?";
    EXPECT_EQ(s.find_records_with<ConnectionRecord>(sql, {"k1"}).size(), 1u);
    // One value too many and one too few are both failures, and so is a missing table. The caller
    // sees the same empty list as for no match.
    EXPECT_TRUE(s.find_records_with<ConnectionRecord>(sql, {"k1", "extra"}).empty());
    EXPECT_TRUE(s.find_records_with<ConnectionRecord>(sql, {}).empty());
    EXPECT_TRUE(s.find_records_with<ConnectionRecord>("select * from nowhere", {}).empty());
    // A row that does not decode drops the whole answer.
    ASSERT_TRUE(s.insert_record("connection", connection("k2")));
    // For k2 the prefix comes back as the integer 5 where the record expects text. The row of k1
    // would decode, but it is dropped too, so a caller gets no partial list.
    EXPECT_TRUE(s.find_records_with<ConnectionRecord>(
                     "select connection_id, extension_id, title, "
                     "case when connection_id = 'k2' then 5 else prefix end as prefix "
                     "from connection",
                     {})
                    .empty());
}

TEST(Storage, FindRecordsPageReadsTheTotalOfTheFirstRow) {
    auto s = open_storage("");
    // The window count is taken before the limit applies, so each row carries the number of all
    // events, not that of the page.
    const std::string sql =
        "select *, count(*) over () as total from event order by created_at desc limit ?";
    auto none = s.find_records_page<EventRecord>(sql, {"10"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->items.empty());
    // Without a row there is no total column to read, and the total falls back to 0.
    EXPECT_EQ(none->total, 0u);

    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(s.insert_record(
            "event", EventRecord{"e" + std::to_string(i), static_cast<std::uint64_t>(i), "x",
                                 Json::object()}));
    }
    auto page = s.find_records_page<EventRecord>(sql, {"2"});
    ASSERT_TRUE(page);
    // The limit is bound as the text "2"; SQLite turns it into a number.
    ASSERT_EQ(page->items.size(), 2u);
    EXPECT_EQ(page->items[0].event_id, "e3");
    // Three events exist and two are on the page, so the total comes from the column and not from
    // the length of the list.
    EXPECT_EQ(page->total, 3u);
    EXPECT_EQ(to_json_text(*page).value(),
              R"({"items":[{"event_id":"e3","created_at":3,"event_type":"x","event_data":{}},)"
              R"({"event_id":"e2","created_at":2,"event_type":"x","event_data":{}}],"total":3})");

    // The table has rows at this point, so there is a first row, but no total in it. That is an
    // error and not a total of 0.
    auto no_total = s.find_records_page<EventRecord>("select * from event", {});
    ASSERT_FALSE(no_total);
    EXPECT_EQ(no_total.error().kind(), AppError::Kind::Storage);
    auto bad = s.find_records_page<EventRecord>("select * from event where", {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), AppError::storage("incomplete input"));
    auto count = s.find_records_page<EventRecord>(sql, {});
    EXPECT_EQ(count.error(),
              AppError::storage("Wrong number of parameters passed to query. Got 0, needed 1"));
}

// ---- batch upserts ----

ExtensionRecord catalogue_row(std::uint64_t rev, std::string title) {
    return {"x",   rev, "n", "1.0", std::move(title), "s", "l", "u", "setup", "f",
            {"a"}, "c", "i", false};
}

// The columns a catalogue refresh writes. is_installed is missing on purpose of the upsert below:
// a listed column is overwritten on conflict, an unlisted one keeps its stored value.
const std::vector<std::string> kExtensionColumns = {
    "extension_id", "revision",   "name",      "version",  "title",      "short",      "long",
    "about_url",    "setup_func", "file_name", "features", "icon_color", "icon_base64"};

TEST(Storage, ReplaceUpsertsAndKeepsColumnsItDoesNotList) {
    auto s = open_storage("");
    ASSERT_TRUE(s.insert_record("extension", catalogue_row(1, "Old")));
    // The records below carry is_installed as false, so a 1 that survives shows that the field was
    // not written.
    query_rows(s.raw(), "update extension set is_installed = 1");

    auto write = StorageWrite{}
                     .add_records({catalogue_row(1, "New"), catalogue_row(2, "Second")})
                     .set_columns(kExtensionColumns);
    ASSERT_TRUE(s.replace(std::move(write)));
    // Revision 1 exists and is updated, keeping its 1. Revision 2 is new and takes the table's
    // default, 0.
    EXPECT_EQ(query_rows(s.raw(),
                         "select revision, title, is_installed, features from extension "
                         "order by revision"),
              (Rows{{"1", "New", "1", R"(["a"])"}, {"2", "Second", "0", R"(["a"])"}}));
}

TEST(Storage, ReplaceEmptiesFirstAndRollsBackOnFailure) {
    auto s = open_storage("");
    ASSERT_TRUE(s.insert_record("extension_function", ExtensionFunctionRecord{"x", "f0", "c"}));
    // The order in which the write is put together does not matter: add_truncate is called last,
    // yet the table is emptied before the record goes in, or f1 would be lost.
    auto ok = s.replace(StorageWrite{}
                            .add_records({ExtensionFunctionRecord{"x", "f1", "f1()"}})
                            .set_columns({"extension_id", "name", "complete"})
                            .add_truncate("extension_function"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(query_rows(s.raw(), "select name from extension_function"), (Rows{{"f1"}}));

    // Only key columns: the update list is empty, the statement does not
    // compile, and the emptying is rolled back with it.
    auto keys_only = s.replace(StorageWrite{}
                                   .add_records({ExtensionFunctionRecord{"x", "f2", "f2()"}})
                                   .set_columns({"extension_id", "name"})
                                   .add_truncate("extension_function"));
    ASSERT_FALSE(keys_only);
    EXPECT_EQ(keys_only.error().kind(), AppError::Kind::Storage);
    EXPECT_EQ(keys_only.error().display(), "incomplete input");
    EXPECT_EQ(query_rows(s.raw(), "select name from extension_function"), (Rows{{"f1"}}));

    // setup is emptied first, then the missing table fails. The two rows of a new database must
    // come back, and the record "k" must not appear.
    auto bad_truncate = s.replace(StorageWrite{}
                                      .add_records({SetupRecord{"k", "v"}})
                                      .set_columns({"setup_id", "value"})
                                      .add_truncate("setup")
                                      .add_truncate("missing_table"));
    ASSERT_FALSE(bad_truncate);
    EXPECT_EQ(bad_truncate.error(), AppError::storage("no such table: missing_table"));
    EXPECT_EQ(query_rows(s.raw(), "select count(*) from setup")[0][0], "2");
}

TEST(Storage, ReplaceBuildsTheUpsertFromTheListedColumns) {
    auto s = open_storage("");
    // A new database already has an app_version row, so this write takes the conflict path and
    // changes it in place.
    ASSERT_TRUE(s.replace(StorageWrite{}
                              .add_records({SetupRecord::new_value("app_version", "9.9.9")})
                              .set_columns({"setup_id", "value"})));
    EXPECT_EQ(query_rows(s.raw(), "select value from setup where setup_id='app_version'"),
              (Rows{{"9.9.9"}}));
    // The statement is traced through SQLite itself.
    std::vector<std::string> seen;
    // SQLite calls the function as each statement starts to run and passes the statement as the
    // third argument. The context pointer is the vector, which must outlive the tracing.
    sqlite3_trace_v2(
        s.raw(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) -> int {
            auto* out = static_cast<std::vector<std::string>*>(ctx);
            // sqlite3_sql gives the text with its placeholders, not the bound values. The text
            // belongs to the statement, so it is copied here.
            out->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(p)));
            return 0;
        },
        &seen);
    ASSERT_TRUE(s.replace(StorageWrite{}
                              .add_records({SetupRecord::new_value("k", "v")})
                              .set_columns({"setup_id", "value"})));
    // An empty mask ends the tracing, so no later statement is written into the vector.
    sqlite3_trace_v2(s.raw(), 0, nullptr, nullptr);
    // For one record and no table to empty, three statements run, and the upsert is the middle
    // one.
    ASSERT_EQ(seen.size(), 3u);
    // The text is compared whole, line breaks and indentation included. The key column setup_id
    // goes into the conflict target, and value, the remaining one, into the update list.
    EXPECT_EQ(seen[1],
              "\n                insert into setup (setup_id,value) values (:setup_id,:value)\n"
              "                on conflict(setup_id) do update set value=excluded.value");
}

// The plain answers (an empty list, the empty text) are made at the edge;
// underneath, the failure keeps its reason.
TEST(Storage, FailuresKeepTheirReasonsBehindThePlainAnswers) {
    auto s = open_storage("");
    const std::string bad = "select * from no_such_table";
    EXPECT_TRUE(s.find_records_with<ConnectionRecord>(bad, {}).empty());
    // query_records runs the same read as find_records_with but hands back the error, so it is the
    // one to use when the reason matters.
    auto failed = s.query_records<ConnectionRecord>(bad, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::storage("no such table: no_such_table"));

    s.close();
    auto closed = s.insert_record("connection", connection("k"));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().display(), "");
    // display() stays empty while first() still has the reason, so a log can say more than the
    // plain answer does.
    EXPECT_EQ(closed.error().first(), "the storage is closed");
    EXPECT_EQ(s.query_records<ConnectionRecord>(bad, {}).error(), AppError::not_connected());
    // An empty-text error equals another whatever its reason.
    EXPECT_EQ(closed.error(), AppError::unspecified());
}

TEST(SqliteLayer, ErrorTexts) {
    auto s = open_storage("");
    auto compile = s.insert_record("nowhere", connection("k"));
    // SQLite places only some compile failures; those get the statement.
    EXPECT_EQ(compile.error().display(), "no such table: nowhere");
    auto db = sql::Database::open(":memory:", SQLITE_OPEN_READWRITE);
    // SQLite takes "frm" as an alias for the 1, so the error falls on the "t" after it, at offset
    // 13. A placed error gets the statement and offset appended, unlike the missing table above.
    auto placed = db->prepare("select 1 frm t");
    EXPECT_EQ(placed.error(), "near \"t\": syntax error in select 1 frm t at offset 13");
    // The first number is what was given, the second what the statement needs.
    EXPECT_EQ(sql::param_count_text(2, 1),
              "Wrong number of parameters passed to query. Got 2, needed 1");
    // Without a connection to ask, the text is made from the code alone.
    EXPECT_EQ(sql::error_text(nullptr, SQLITE_BUSY), "Error code 5: database is locked");
}

// A batch, like SQLite, ends at the text's first NUL.
TEST(SqliteLayer, BatchEndsAtItsFirstNul) {
    using namespace std::string_literals;
    auto db = sql::Database::open(":memory:", SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    // The s suffix keeps the bytes after the NUL in the string. A plain literal would be cut there
    // on conversion, and the second statement would never reach exec_batch.
    ASSERT_TRUE(db->exec_batch("create table t(a);\0create table u(a);"s));
    // A batch that starts with a NUL is an empty one, and that is a success.
    ASSERT_TRUE(db->exec_batch("\0"s));
    EXPECT_EQ(query_rows(db->raw(), "select name from sqlite_master"), (Rows{{"t"}}));
}

}  // namespace
}  // namespace quorvel
