// The event journal: writing entries (never failing the caller), reading one
// entry or a page of entries older than a time stamp, and clearing it.
#include "corvane/corvane_app.h"
#include "util/clip.h"
#include "util/ids.h"

namespace quorvel {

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
    if (rows.empty()) return fail(AppError::message("Event " + util::clip_text(event_id) + " not found"));
    EventObject object = EventObject::from_record(rows.front());
    object.event_data = std::move(rows.front().event_data);
    return object;
}

AppResult<RecordsList<EventObject>> CorvaneApp::read_events(std::uint64_t before_at,
                                                            std::uint64_t offset,
                                                            std::uint64_t limit) const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    const std::string sql =
        "select *, count(*) over() as total\n"
        "    from event\n"
        "    where created_at < ?\n"
        "    order by created_at desc\n"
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
