// The event journal: kinds, categories, pages and clearing.
#include <gtest/gtest.h>

#include "corvane/corvane_app.h"
#include "fields/json_write.h"
#include "support/fake_shell.h"
#include "support/testing.h"

namespace quorvel {
namespace {

// Builds each kind of event, checks its name, data and category, then stores it and reads it back
// through the application. Names ending in insert, remove or update are "write", those ending in
// failure are "error", and the others are "info", so extension_install is "info" while
// extension_update is "write". The category is no field of the stored record: it is worked out
// from the name when the record is turned into an EventObject.
TEST(EventTypes, NamesDataOrderAndCategory) {
    struct Case {
        EventType type;
        std::string name, data, category;
    };
    // A run id that is not given is written as null and not left out, so the members are the same
    // with and without a task run.
    const std::vector<Case> cases = {
        {EventType::connection_insert("c"), "connection_insert", R"({"connection_id":"c"})",
         "write"},
        {EventType::connection_remove("c"), "connection_remove", R"({"connection_id":"c"})",
         "write"},
        {EventType::connections_clear(), "connections_clear", "{}", "info"},
        {EventType::credential_insert("k"), "credential_insert", R"({"credential_id":"k"})",
         "write"},
        {EventType::credential_remove("k"), "credential_remove", R"({"credential_id":"k"})",
         "write"},
        {EventType::extension_install("e", "1.0"), "extension_install",
         R"({"extension_id":"e","version":"1.0"})", "info"},
        {EventType::extension_update("e", "1.1"), "extension_update",
         R"({"extension_id":"e","version":"1.1"})", "write"},
        {EventType::extensions_refresh(), "extensions_refresh", "{}", "info"},
        {EventType::sql_run_failure(std::nullopt, "select x", "no such column: x"),
         "sql_run_failure",
         R"({"task_run_id":null,"sql_query":"select x","error_text":"no such column: x"})",
         "error"},
        {EventType::sql_run_failure("r1", "q", "e"), "sql_run_failure",
         R"({"task_run_id":"r1","sql_query":"q","error_text":"e"})", "error"},
        {EventType::sql_run_success(std::nullopt, "q", 12, 3), "sql_run_success",
         R"({"task_run_id":null,"sql_query":"q","duration":12,"rows":3})", "info"},
        {EventType::task_insert("t"), "task_insert", R"({"task_id":"t"})", "write"},
        {EventType::task_remove("t"), "task_remove", R"({"task_id":"t"})", "write"},
        {EventType::task_run_failure("r", "boom"), "task_run_failure",
         R"({"task_run_id":"r","error_text":"boom"})", "error"},
        {EventType::task_run_success("r", 5, 7), "task_run_success",
         R"({"task_run_id":"r","duration":5,"rows":7})", "info"},
        {EventType::tasks_clear(), "tasks_clear", "{}", "info"},
    };
    testing::TempDir dir;
    CorvaneApp app(testing::fake_shell(dir.path()));
    for (const auto& c : cases) {
        EventRecord r = EventRecord::new_type(c.type);
        EXPECT_EQ(r.event_type, c.name);
        EXPECT_EQ(r.event_id.size(), 10u);
        EXPECT_GT(r.created_at, 0u);
        // Compared as text, because comparing the values alone could miss a changed member order.
        EXPECT_EQ(util::dump_compact(r.event_data), c.data);
        EXPECT_EQ(EventObject::from_record(r).category, c.category) << c.name;
        // Stored and read back, the data keeps its member order.
        auto storage = app.system_db_conn();
        ASSERT_TRUE(storage->insert_record("event", r));
        auto fetched = app.fetch_event(r.event_id);
        ASSERT_TRUE(fetched);
        // The id and the time are made anew for each record, so the expected text is put together
        // from the record itself.
        EXPECT_EQ(to_json_text(*fetched).value(),
                  R"({"event_id":")" + r.event_id + R"(","created_at":)" +
                      std::to_string(r.created_at) + R"(,"category":")" + c.category +
                      R"(","event_type":")" + c.name + R"(","event_data":)" + c.data + "}");
    }
    // Names that no event above has: the category depends on the text alone, and one as short as
    // "ab" has to fall through to "info".
    for (const auto& [text, category] : std::vector<std::pair<std::string, std::string>>{
             {"other", "info"}, {"x_failure", "error"}, {"ab", "info"}, {"update", "write"}}) {
        EXPECT_EQ(event_category(text), category) << text;
    }
}

// Fills the journal with e1 to e31, stamped 10 to 310 in steps of 10. That leaves 30 entries
// before 310, one full page of 25 and a second one of 5.
class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        auto storage = app.system_db_conn();
        for (int i = 1; i <= 31; ++i) {
            ASSERT_TRUE(storage->insert_record(
                "event", EventRecord{"e" + std::to_string(i), static_cast<std::uint64_t>(i * 10),
                                     "task_insert", Json{{"task_id", "t"}}}));
        }
    }
    // Declared before app, whose initializer reads its path; members are built in this order and
    // destroyed in reverse.
    testing::TempDir dir;
    CorvaneApp app{testing::fake_shell(dir.path())};
};

TEST_F(Journal, PagesAreNewestFirstBeforeTheTimeStamp) {
    // 31 entries at 10..310; before 310 leaves 30 (strictly older).
    auto first = app.read_events(310, 0, 25);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total, 30u);
    ASSERT_EQ(first->items.size(), 25u);
    // e31 is stamped 310 itself and is left out, so e30 at 300 comes first.
    EXPECT_EQ(first->items.front().event_id, "e30");
    // A page leaves the data out; fetch_event is the way to get it.
    EXPECT_TRUE(first->items.front().event_data.is_null());
    EXPECT_EQ(first->items.front().category, "write");

    // The second page repeats the first one's time stamp. Entries written in between are newer
    // than it, so they cannot shift the offset; skipping 25 of the 30 leaves e5 down to e1.
    auto second = app.read_events(310, 25, 25);
    EXPECT_EQ(second->items.size(), 5u);
    EXPECT_EQ(second->total, 30u);
    EXPECT_EQ(second->items.back().event_id, "e1");

    auto past = app.read_events(310, 30, 25);
    EXPECT_TRUE(past->items.empty());
    // Past the end the total is 0 although 30 entries match, so an empty page must not be read as
    // an empty journal.
    EXPECT_EQ(past->total, 0u);
    EXPECT_EQ(to_json_text(*past).value(), R"({"items":[],"total":0})");
}

TEST_F(Journal, FetchAndClear) {
    EXPECT_EQ(app.fetch_event("nope").error(), AppError::message("Event nope not found"));
    ASSERT_TRUE(app.clear_events());
    // Half of UINT64_MAX is the largest signed 64-bit integer, the highest time stamp SQLite can
    // hold as an integer.
    auto page = app.read_events(UINT64_MAX >> 1, 0, 25);
    EXPECT_TRUE(page->items.empty());
    auto storage = app.system_db_conn();
    // Counted in the table itself: clearing the events writes no entry about the clearing, unlike
    // clearing tasks or connections.
    EXPECT_EQ(testing::query_rows(storage->raw(), "select count(*) from event")[0][0], "0");
}

TEST(JournalFailures, WritingNeverFailsTheCaller) {
    CorvaneApp lost(testing::fake_shell(std::nullopt));
    // add_event gives no result to check; the test is that it returns and throws nothing.
    lost.add_event(EventType::tasks_clear());  // no data folder: dropped

    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "system.sqlite");
    CorvaneApp broken(testing::fake_shell(dir.path()));
    broken.add_event(EventType::tasks_clear());
    // Reading and clearing do report the database that add_event passed over in silence.
    EXPECT_EQ(broken.read_events(100, 0, 10).error(),
              AppError::message("unable to open database file"));
    EXPECT_EQ(broken.clear_events().error(), AppError::message("unable to open database file"));
}

}  // namespace
}  // namespace quorvel
