// The record writes through their commands: checks, trimming, one
// transaction per write, journal entries, and the password they need.
#include <gtest/gtest.h>

#include "support/dispatch_fixture.h"
#include "util/encrypt/cipher.h"

namespace quorvel {
namespace {

// Commands are sent through the dispatch fixture as JSON, and the tests then look at the tables
// with plain SQL. SetUp starts the fixture and unlocks the password, in that order, since
// connections and credentials are refused without it. add() returns the reply, whose value is the
// new id on success and the error text on failure, and later steps build their records from such
// ids. The journal is compared as a whole sequence, so an extra or missing entry fails as well.
// The locked case uses a fixture of its own, without the unlocking.
class RecordWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        f.start();
        ASSERT_EQ(f.ok("set_secret_key", Json{{"secret_key", "pw"}}), true);
    }
    // The parse result is dereferenced unchecked, so record_json must be valid JSON.
    Reply add(const std::string& record_json) {
        return *f.call("add_record", Json{{"record", *util::parse_json(record_json)}});
    }
    // Also runs statements that return nothing, such as the trigger and the task_run insert below;
    // their empty result is ignored.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        // The temporary app is gone at the end of this line, so the connection must remain usable
        // without it.
        auto s = CorvaneApp(f.shell).system_db_conn();
        return testing::query_rows(s->raw(), sql);
    }
    std::vector<std::string> journal() {
        std::vector<std::string> kinds;
        // rowid follows the order of insertion, which lets the tests compare sequences of entries.
        for (auto& r : rows("select event_type from event order by rowid")) kinds.push_back(r[0]);
        return kinds;
    }
    testing::DispatchFixture f;
};

TEST_F(RecordWrites, ConnectionWithItsCredentialInOneWrite) {
    auto r = add(R"({"record_type":"connection","extension_id":" e ","title":"  My API  ",
                     "prefix":" p_ ","params":{}})");
    ASSERT_TRUE(r.ok) << r.value;
    const std::string id = r.value;
    // Only the title is trimmed: " e " and " p_ " keep their spaces.
    EXPECT_EQ(rows("select * from connection"),
              (std::vector<std::vector<std::string>>{{id, " e ", "My API", " p_ "}}));
    auto cred = rows("select connection_id, params from credential");
    ASSERT_EQ(cred.size(), 1u);
    EXPECT_EQ(cred[0][0], id);
    // Even empty parameters are stored encrypted, under the password "pw" from SetUp.
    EXPECT_EQ(util::encrypt::decrypt_str(cred[0][1], "pw").value(), "{}");
    // Two rows are written but one entry is journalled; the credential that comes with a
    // connection gets none of its own.
    EXPECT_EQ(journal(), (std::vector<std::string>{"connection_insert"}));
}

TEST_F(RecordWrites, AFailedCredentialInsertLeavesNoConnection) {
    // raise(abort) undoes only the statement it stops, so a connection row already inserted can
    // vanish only if the whole transaction is rolled back. The trigger is not a temp one, so
    // connections other than the one that made it obey it too.
    rows(
        "create trigger refuse before insert on credential begin select raise(abort, 'refused'); "
        "end");
    auto r = add(R"({"record_type":"connection","extension_id":"e","title":"T","prefix":"",
                     "params":{"token":"x"}})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "refused");
    EXPECT_EQ(rows("select count(*) from connection")[0][0], "0");
    EXPECT_TRUE(journal().empty());
}

TEST_F(RecordWrites, ChecksInOrderAndNothingWritten) {
    // The first record breaks all three rules and answers for the title, the second breaks two and
    // answers for the query, so the order is title, query, target table. The last one shows that a
    // no-break space alone counts as blank.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"record_type":"task","title":" ","sql_query":"","connections":[],"target_table":""})",
         "Name is required"},
        {R"({"record_type":"task","title":"T","sql_query":"\n\t","connections":[],"target_table":""})",
         "SQL query is required"},
        {R"({"record_type":"task","title":"T","sql_query":"q","connections":[],"target_table":" "})",
         "Target table is required"},
        {R"({"record_type":"connection","extension_id":"e","title":"\u00a0","prefix":"","params":{}})",
         "Name is required"},
    };
    for (const auto& [record, text] : cases) {
        auto r = add(record);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, text) << record;
    }
    // All cases share one database, so a single check at the end is enough: the sum is 0 only if
    // all four tables are empty.
    EXPECT_EQ(rows("select (select count(*) from task) + (select count(*) from connection) + "
                   "(select count(*) from credential) + (select count(*) from event)")[0][0],
              "0");
}

TEST_F(RecordWrites, TasksAreTrimmedAndUpdatedByTheGivenFields) {
    auto r = add(R"({"record_type":"task","title":" T ","sql_query":" select 1 ",
                     "connections":["c1"],"target_table":" out "})");
    ASSERT_TRUE(r.ok);
    const std::string id = r.value;
    EXPECT_EQ(rows("select title, target_table, connections, sql_query from task"),
              (std::vector<std::vector<std::string>>{{"T", "out", R"(["c1"])", "select 1"}}));

    // The fields are pasted in right after the id, so they must start with a comma or be empty.
    // For ,"title":" " the record ends in "task_id":"<id>","title":" "}.
    auto update = [&](const std::string& fields) {
        return *f.call("update_record",
                       Json{{"record", *util::parse_json(R"({"record_type":"task","task_id":")" +
                                                         id + "\"" + fields + "}")}});
    };
    // A null field counts as not given: the title stays T while the target table is trimmed to
    // "other".
    ASSERT_TRUE(update(R"(,"target_table":" other ","title":null)").ok);
    // An update keeps the query exactly as sent, three spaces included, whereas the insert above
    // trimmed it.
    ASSERT_TRUE(update(R"(,"sql_query":"   ")").ok);
    EXPECT_EQ(rows("select title, target_table, sql_query from task"),
              (std::vector<std::vector<std::string>>{{"T", "other", "   "}}));
    // The title is checked on updates too, with the same text as on inserts.
    EXPECT_EQ(update(R"(,"title":" ")").value, "Name is required");
    EXPECT_TRUE(update("").ok);  // nothing to change
    // Updates are not journalled.
    EXPECT_EQ(journal(), (std::vector<std::string>{"task_insert"}));
}

TEST_F(RecordWrites, RemovalsCascadeAndAreJournalledEvenForUnknownIds) {
    auto conn = add(R"({"record_type":"connection","extension_id":"e","title":"C","prefix":"",
                        "params":{}})");
    auto cred = add(R"({"record_type":"credential","connection_id":")" +
                    conn.value.get<std::string>() + R"(","params":{"a":"b"}})");
    ASSERT_TRUE(cred.ok);
    auto task = add(R"({"record_type":"task","title":"T","sql_query":"q","connections":[")" +
                    conn.value.get<std::string>() + R"("],"target_table":"t"})");
    // The run is written by SQL directly; its second column holds the task's id, which ties it to
    // the removal below.
    rows("insert into task_run values ('r1', '" + task.value.get<std::string>() +
         "', 1, 'stopped', 0, 'success', 0, '')");

    // The name of the id field differs by record type, so it is passed along with the type.
    auto remove = [&](const std::string& type, const std::string& key, const std::string& id) {
        return *f.call("remove_record", Json{{"record", {{"record_type", type}, {key, id}}}});
    };
    EXPECT_TRUE(remove("connection", "connection_id", conn.value).ok);
    // Both credentials go: the one made with the connection and the one added after it.
    EXPECT_EQ(rows("select count(*) from credential")[0][0], "0");
    // The task keeps the id of the removed connection in its list; the removal does not reach into
    // tasks.
    EXPECT_EQ(rows("select connections from task")[0][0],
              "[\"" + conn.value.get<std::string>() + "\"]");
    EXPECT_TRUE(remove("task", "task_id", task.value).ok);
    EXPECT_EQ(rows("select count(*) from task_run")[0][0], "0");
    // Removing an id that does not exist succeeds and is journalled like any other removal.
    EXPECT_TRUE(remove("credential", "credential_id", "nobody").ok);
    // A credential for a connection that has no row is written all the same.
    EXPECT_TRUE(add(R"({"record_type":"credential","connection_id":"no-row","params":{}})").ok);
    EXPECT_EQ(rows("select count(*) from credential where connection_id='no-row'")[0][0], "1");
    // The cascades leave no entries of their own: two credentials and a run were deleted along
    // with their owners, yet the only credential_remove is the one for the unknown id.
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"connection_insert", "credential_insert", "task_insert",
                                        "connection_remove", "task_remove", "credential_remove",
                                        "credential_insert"}));
}

// Without an unlocked password, parameters would be encrypted under the
// empty text; the write is refused instead.
TEST(RecordWritesLocked, ConnectionsAndCredentialsNeedThePassword) {
    // The RecordWrites fixture is not used here because its SetUp would unlock the password.
    testing::DispatchFixture f;
    f.start();
    for (const char* record :
         {R"({"record_type":"connection","extension_id":"e","title":"C","prefix":"","params":{}})",
          R"({"record_type":"credential","connection_id":"c","params":{}})"}) {
        auto r = f.call("add_record", Json{{"record", *util::parse_json(record)}});
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->value,
                  "The application password is not unlocked: credentials cannot be stored");
    }
    // The refused connection must leave no row either, although only its parameters need the
    // password.
    auto s = CorvaneApp(f.shell).system_db_conn();
    EXPECT_EQ(testing::query_rows(s->raw(),
                                  "select (select count(*) from connection) + "
                                  "(select count(*) from credential)")[0][0],
              "0");
    // Tasks carry no secrets and need no password.
    EXPECT_TRUE(f.call("add_record", Json{{"record",
                                           {{"record_type", "task"},
                                            {"title", "T"},
                                            {"sql_query", "q"},
                                            {"connections", Json::array()},
                                            {"target_table", "t"}}}})
                    ->ok);
}

}  // namespace
}  // namespace quorvel
