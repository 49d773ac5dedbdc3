// The event journal: writing entries (never failing the caller), reading one
// entry or a page of entries older than a time stamp, and clearing it.
#include <limits>

#include "corvane/corvane_app.h"
#include "util/clip.h"
#include "util/ids.h"
#include "util/json_decode.h"

namespace quorvel {

namespace {

// SQLite's integers are signed: a larger count would reach the statement as a
// real and fail it with "datatype mismatch", a text that names no argument.
// It is refused in the words the bridge uses for its other argument errors.
AppResult<void> within_sqlite(std::string_view key, std::uint64_t value) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (value <= kMax) return {};
    return fail(AppError::message(
        "invalid args `" + std::string(key) + "` for command `get_events`: invalid value: " +
        util::describe_json(Json(value)) + ", expected u64 at most " + std::to_string(kMax)));
}

}  // namespace

void CorvaneApp::insert_event(SystemStorage& storage, EventType type) const {
    // As EventRecord::new_type, with the id and the time from the Env.
    EventRecord row{util::rand_str(*env, 10), util::now_millis(*env), type.name(), type.data()};
    (void)storage.insert_record("event", row);
}

void CorvaneApp::add_event(EventType type) const {
    auto storage = system_db_conn();
    if (!storage) return;
    insert_event(*storage, std::move(type));
}

AppResult<EventObject> CorvaneApp::fetch_event(const std::string& event_id) const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    auto rows =
        storage->find_records_with<EventRecord>("select * from event where event_id=?", {event_id});
    if (rows.empty())
        return fail(AppError::message("Event " + util::clip_text(event_id) + " not found"));
    EventObject object = EventObject::from_record(rows.front());
    object.event_data = std::move(rows.front().event_data);
    return object;
}

AppResult<RecordsList<EventObject>> CorvaneApp::read_events(std::uint64_t before_at,
                                                            std::uint64_t offset,
                                                            std::uint64_t limit) const {
    // The time stamp is bound as text, which SQLite compares as a number
    // whatever its size; the counts are written into the statement.
    if (auto r = within_sqlite("offset", offset); !r) return fail(r.error());
    if (auto r = within_sqlite("limit", limit); !r) return fail(r.error());
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    // The page walks the index on created_at, whose entries of one time
    // stamp come in rowid order, as the sort of the whole journal gave them.
    // The total is the journal's size, which SQLite counts from the index's
    // pages, less the entries at or after the time stamp (few: the page asks
    // with the time it opened). One statement, so both read one snapshot.
    const std::string sql =
        "select *,\n"
        "    (select count(*) from event) -\n"
        "        (select count(*) from event where created_at >= ?1) as total\n"
        "    from event\n"
        "    where created_at < ?1\n"
        "    order by created_at desc, rowid\n"
        "    limit " +
        std::to_string(limit) + " offset " + std::to_string(offset);
    auto page = storage->find_records_page<EventRecord>(sql, {std::to_string(before_at)});
    if (!page) return fail(page.error());
    RecordsList<EventObject> out;
    out.total = page->total;
    out.items.reserve(page->items.size());
    for (const auto& r : page->items) out.items.push_back(EventObject::from_record(r));
    return out;
}

AppResult<void> CorvaneApp::clear_events() const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    if (auto r = storage->truncate_tables({"event"}); !r) {
        return fail(r.error());
    }
    return {};
}

}  // namespace quorvel
