// A system database made by the release before the indexes, holding a
// journal and runs with many equal time stamps, started on: it gets the
// indexes and keeps its rows, and every page of the journal and every list
// of a task's runs reads as that release read it, ties, totals and the
// edges of the paging included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/reply.h"
#include "schema_v2.h"
#include "storage_fixture.h"
#include "support/dispatch_fixture.h"
#include "support/service_stand_in.h"

namespace quorvel {
namespace {

using testing::query_rows;
using Rows = std::vector<std::vector<std::string>>;

// The reads of that release, word for word.
constexpr const char* kEventsPageBefore =
    "select *, count(*) over() as total\n"
    "    from event\n"
    "    where created_at < ?\n"
    "    order by created_at desc\n"
    "    limit ";
constexpr const char* kTaskRunsBefore =
    "select * from task_run\nwhere task_id=?\norder by created_at desc\nlimit ";

constexpr const char* kTables[] = {
    "connection",      "credential", "event", "extension", "extension_function",
    "extension_param", "setup",      "task",  "task_run"};

// Rows whose rowid order is neither the order of their ids nor of their time
// stamps, most time stamps shared by several rows, holes left by deletions.
constexpr const char* kRows = R"sql(
with recursive k(i) as (select 0 union all select i + 1 from k where i < 299)
insert into event
    select printf('e%05d', (i * 7919) % 300), 1000 + ((i * 37) % 23) * 10,
           case i % 3 when 0 then 'task_insert' when 1 then 'task_run_success'
                      else 'connection_insert' end,
           '{"n":' || i || '}'
    from k;
delete from event where rowid % 11 = 4;
with recursive k(i) as (select 0 union all select i + 1 from k where i < 19)
insert into event select printf('late%02d', 19 - i), 1000 + (i % 4) * 50, 'task_update', '{}'
    from k;
insert into task values ('t1', 'One', 'one', '[]', 'select 1 as a');
insert into task values ('t2', 'Two', 'two', '[]', 'select 2 as a');
insert into task values ('t3', 'No runs', 'three', '[]', 'select 3 as a');
with recursive k(i) as (select 0 union all select i + 1 from k where i < 59)
insert into task_run
    select printf('r%04d', (i * 31) % 60), case when i % 5 = 0 then 't2' else 't1' end,
           5000 + ((i * 13) % 7) * 100, 'stopped', i, case i % 4 when 0 then 'failure'
           else 'success' end, i % 9, case i % 4 when 0 then 'err ' || i else '' end
    from k;
delete from task_run where rowid % 13 = 6;
insert into task_run values ('gone000000', 'gone', 5300, 'stopped', 1, 'success', 2, '');
)sql";

class IndexMigration : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::bypass_proxy_for_loopback();
        auto db = testing::open_plain(path());
        ASSERT_TRUE(db.exec_batch(testing::kSchemaVersion2Batch));
        ASSERT_TRUE(db.exec("pragma journal_mode=wal"));
        ASSERT_TRUE(db.exec_batch(kRows));
    }
    std::string path() const { return app.dir.file("system.sqlite"); }
    std::string reply(std::string_view command, const Json& args) {
        auto r = app.call(command, args);
        if (!r || !r->ok || !r->text) return "failed";
        return *r->text;
    }
    Rows all_rows() {
        auto db = testing::open_plain(path());
        Rows out;
        for (const char* t : kTables) {
            for (auto& row : query_rows(
                     db.raw(), std::string("select rowid, * from ") + t + " order by rowid")) {
                row.insert(row.begin(), t);
                out.push_back(std::move(row));
            }
        }
        return out;
    }

    // An unreachable service: the start-up step's catalogue refresh fails
    // at once and writes nothing.
    testing::ScopedEnv nowhere{
        "QUORVEL_SERVICE_URL",
        "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/"};
    testing::DispatchFixture app;
};

struct PageArgs {
    std::uint64_t before_at, offset, limit;
};

TEST_F(IndexMigration, TheNextStartAddsTheIndexesAndEveryReplyStaysAsItWas) {
    auto storage = testing::open_storage(path());
    const std::uint64_t total =
        std::stoull(query_rows(storage.raw(), "select count(*) from event")[0][0]);
    ASSERT_GT(total, 250u);

    // Every page of several sizes, from before the first row to past the
    // last, under time stamps that are beyond every row, equal to a shared
    // one (which they exclude), just above one, at the lowest and below it.
    std::vector<PageArgs> pages = {{UINT64_MAX, 0, 3}, {UINT64_MAX, 0, 0}, {UINT64_MAX, 5, 0}};
    for (const std::uint64_t before_at : {UINT64_MAX, 1100ul, 1101ul, 1000ul, 0ul}) {
        for (const std::uint64_t limit : {1ul, 7ul, 25ul, 1000ul}) {
            for (std::uint64_t offset = 0; offset <= total + limit; offset += limit) {
                pages.push_back({before_at, offset, limit});
            }
        }
        for (const std::uint64_t offset : {total - 1, total, total + 1}) {
            pages.push_back({before_at, offset, 25});
        }
    }
    std::vector<std::string> today;
    for (const auto& p : pages) {
        auto rows = storage.find_records_page<EventRecord>(
            kEventsPageBefore + std::to_string(p.limit) + " offset " + std::to_string(p.offset),
            {std::to_string(p.before_at)});
        ASSERT_TRUE(rows);
        RecordsList<EventObject> page;
        page.total = rows->total;
        for (const auto& r : rows->items) page.items.push_back(EventObject::from_record(r));
        today.push_back(*to_json_text(page));
    }
    const std::vector<std::pair<std::string, std::uint64_t>> run_lists = {
        {"t1", 1000}, {"t1", 10}, {"t1", 1},    {"t1", 0},   {"t2", 1000},
        {"t2", 3},    {"t3", 10}, {"gone", 10}, {"nope", 10}};
    std::vector<std::string> today_runs;
    for (const auto& [task, limit] : run_lists) {
        today_runs.push_back(*to_json_text(storage.find_records_with<TaskRunRecord>(
            kTaskRunsBefore + std::to_string(limit), {task})));
    }
    const auto events = [&](const PageArgs& p) {
        return reply("get_events",
                     Json{{"before_at", p.before_at}, {"offset", p.offset}, {"limit", p.limit}});
    };
    const auto runs = [&](const std::string& task, std::uint64_t limit) {
        return reply("get_task_runs", Json{{"task_id", task}, {"limit", limit}});
    };
    const auto check_replies = [&] {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const auto& p = pages[i];
            ASSERT_EQ(events(p), today[i])
                << "before_at " << p.before_at << " offset " << p.offset << " limit " << p.limit;
        }
        for (std::size_t i = 0; i < run_lists.size(); ++i) {
            ASSERT_EQ(runs(run_lists[i].first, run_lists[i].second), today_runs[i])
                << run_lists[i].first << " limit " << run_lists[i].second;
        }
    };
    // Pages of 7 split the groups of equal time stamps; a page past the end
    // answers a total of 0, as that release did.
    EXPECT_GT(std::stoi(query_rows(storage.raw(),
                                   "select max(n) from (select count(*) as n from event "
                                   "group by created_at)")[0][0]),
              7);
    EXPECT_EQ(events({UINT64_MAX, total, 25}), R"({"items":[],"total":0})");
    storage = testing::open_storage("");

    // Without the indexes (a start whose index step failed) the replies are
    // the same already.
    check_replies();
    const Rows rows_before = all_rows();
    const std::string tasks_before = reply("get_tasks", Json::object());
    const std::string metrics_before = reply("get_metrics", Json::object());

    app.start();

    auto migrated = testing::open_plain(path());
    EXPECT_EQ(
        query_rows(migrated.raw(), "select value from setup where setup_id = 'schema_version'"),
        (Rows{{"2"}}));
    const std::string indexes =
        "select name, tbl_name, sql from sqlite_master where type = 'index' and sql is not null "
        "order by name";
    auto fresh = testing::open_storage("");
    EXPECT_EQ(query_rows(migrated.raw(), indexes), query_rows(fresh.raw(), indexes));
    EXPECT_EQ(query_rows(migrated.raw(), indexes).size(), 3u);
    EXPECT_EQ(query_rows(migrated.raw(), "pragma integrity_check"), (Rows{{"ok"}}));

    check_replies();
    EXPECT_EQ(reply("get_tasks", Json::object()), tasks_before);
    EXPECT_EQ(reply("get_metrics", Json::object()), metrics_before);
    // Every row is kept, with its rowid; the stored version too.
    EXPECT_EQ(all_rows(), rows_before);
}

}  // namespace
}  // namespace quorvel
