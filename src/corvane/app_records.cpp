// Adding, changing and removing connections, credentials and tasks: one
// transaction (or one statement) per write, additions and removals
// journalled, updates not.
#include "corvane/corvane_app.h"
#include "util/ids.h"
#include "util/input.h"

namespace quorvel {

namespace {

// Parameters encrypted under the empty password could be read by anyone
// with the database; they are refused instead.
constexpr const char* kLockedText =
    "The application password is not unlocked: credentials cannot be stored";

// Inherits the call operator of each lambda it is given and joins them into one overload set, so
// std::visit runs the lambda whose parameter matches the alternative held.
template <class... Ts>
struct Overload : Ts... {
    using Ts::operator()...;
};
// Lets Overload{...} deduce its bases from the lambdas, whose types cannot be written out.
template <class... Ts>
Overload(Ts...) -> Overload<Ts...>;

}  // namespace

// Storage is opened before any check, so a failure to open it is reported ahead of a locked
// password or a refused name. The record is taken by value, which lets the lambdas move its fields
// out. Each refusal returns before insert_records, so nothing is written for it.
AppResult<std::string> CorvaneApp::add_record(RecordInsert record) const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());

    // Each lambda spells out its return type because its body returns both fail(...) and a string,
    // and std::visit needs one type from all of them.
    return std::visit(
        Overload{
            [&](InsertConnection& insert) -> AppResult<std::string> {
                if (secret_key.empty()) return fail(AppError::message(kLockedText));
                // Must come before the next line, which gives insert away whole; the parameters
                // are needed again for the credential.
                auto params = std::move(insert.params);
                ConnectionRecord row = ConnectionRecord::from_insert(std::move(insert));
                auto title = input_require_str(row.title, "Name");
                if (!title) return fail(title.error());
                row = std::move(row).set_title(std::move(*title));
                // Tied to the connection through row.connection_id, so it has to be built before
                // row is moved into insert_records.
                CredentialRecord credential = CredentialRecord::for_insert(row.connection_id)
                                                  .write_params(params, secret_key);
                const std::string id = row.connection_id;
                // Both rows go in one call and so in one transaction: a connection is not left
                // behind without the credential that holds its parameters.
                if (auto r = storage->insert_records(
                        {{"connection", std::move(row)}, {"credential", std::move(credential)}});
                    !r) {
                    return fail(r.error());
                }
                // Reached only once the insert has succeeded. insert_event returns nothing, so
                // trouble with the journal cannot change the answer.
                insert_event(*storage, EventType::connection_insert(id));
                return id;
            },
            [&](InsertCredential& insert) -> AppResult<std::string> {
                if (secret_key.empty()) return fail(AppError::message(kLockedText));
                CredentialRecord credential = CredentialRecord::for_insert(insert.connection_id)
                                                  .write_params(insert.params, secret_key);
                // Copied out first: the credential is moved on the next line, while the journal
                // and the caller still need the id.
                const std::string id = credential.credential_id;
                if (auto r = storage->insert_records({{"credential", std::move(credential)}}); !r) {
                    return fail(r.error());
                }
                insert_event(*storage, EventType::credential_insert(id));
                return id;
            },
            [&](InsertTask& insert) -> AppResult<std::string> {
                const std::string id = util::rand_str(*env, 10);
                auto title = input_require_str(insert.title, "Name");
                if (!title) return fail(title.error());
                // The checks run in the order name, SQL, target and the first refusal is the
                // answer: with both SQL and target refused, the caller hears only about "SQL
                // query".
                auto sql = input_require_str(insert.sql_query, "SQL query");
                if (!sql) return fail(sql.error());
                auto target = input_require_str(insert.target_table, "Target table");
                if (!target) return fail(target.error());
                // Filled by position, with the target before the SQL although they were checked
                // the other way round; both are texts, so a swap would still compile. The const id
                // is copied and stays usable below.
                TaskRecord row{id, std::move(*title), std::move(*target),
                               std::move(insert.connections), std::move(*sql)};
                if (auto r = storage->insert_records({{"task", std::move(row)}}); !r) {
                    return fail(r.error());
                }
                insert_event(*storage, EventType::task_insert(id));
                return id;
            },
        },
        record);
}

// Hands storage a row and the names of the columns to write; the row's other fields are mere
// placeholders. A refused text returns before the write, so no part of that update is applied.
AppResult<void> CorvaneApp::update_record(RecordUpdate record) const {
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());

    return std::visit(
        Overload{
            [&](UpdateConnection& update) -> AppResult<void> {
                auto title = input_require_str(update.title, "Name");
                if (!title) return fail(title.error());
                // Title and prefix are written together on each update, so the caller must pass
                // the current prefix even when only the title changes.
                ConnectionRecord row = ConnectionRecord{}
                                           .set_connection_id(std::move(update.connection_id))
                                           .set_title(std::move(*title))
                                           .set_prefix(std::move(update.prefix));
                if (auto r = storage->update_record("connection", row, {"title", "prefix"}); !r) {
                    return fail(r.error());
                }
                return {};
            },
            [&](UpdateTask& update) -> AppResult<void> {
                // Blank apart from the id. With a title and connections given, columns becomes
                // {"title", "connections"}, and the blank target and SQL stay out of the write.
                TaskRecord row{std::move(update.task_id), "", "", {}, ""};
                std::vector<std::string> columns;
                if (update.title) {
                    auto title = input_require_str(*update.title, "Name");
                    if (!title) return fail(title.error());
                    row.title = std::move(*title);
                    columns.emplace_back("title");
                }
                if (update.target_table) {
                    auto target = input_require_str(*update.target_table, "Target table");
                    if (!target) return fail(target.error());
                    row.target_table = std::move(*target);
                    columns.emplace_back("target_table");
                }
                // Presence decides, not content: a present but empty value is still written.
                if (update.connections) {
                    row.connections = std::move(*update.connections);
                    columns.emplace_back("connections");
                }
                if (update.sql_query) {
                    row.sql_query = std::move(*update.sql_query);
                    columns.emplace_back("sql_query");
                }
                // Nothing to change is nothing to do.
                if (columns.empty()) return {};
                if (auto r = storage->update_record("task", row, columns); !r) {
                    return fail(r.error());
                }
                return {};
            },
        },
        record);
}

// The visit only works out what to delete and which event to journal; storage is opened afterwards
// and takes the whole list in one call.
AppResult<void> CorvaneApp::remove_record(RecordRemove record) const {
    std::vector<DeleteSpec> deletions;
    EventType event =
        std::visit(Overload{
                       [&](const RemoveConnection& r) {
                           // The credentials go with their connection: removing "c1" names it in
                           // both tables. The id is copied each time, as the event needs it too.
                           deletions = {{"connection", "connection_id=?", r.connection_id},
                                        {"credential", "connection_id=?", r.connection_id}};
                           return EventType::connection_remove(r.connection_id);
                       },
                       [&](const RemoveCredential& r) {
                           deletions = {{"credential", "credential_id=?", r.credential_id}};
                           return EventType::credential_remove(r.credential_id);
                       },
                       [&](const RemoveTask& r) {
                           // Deletes the task's runs along with it, so none is left pointing at a
                           // task that is gone.
                           deletions = {{"task", "task_id=?", r.task_id},
                                        {"task_run", "task_id=?", r.task_id}};
                           return EventType::task_remove(r.task_id);
                       },
                   },
                   record);
    auto storage = system_db_conn();
    if (!storage) return fail(storage.error());
    if (auto r = storage->delete_records(deletions); !r) return fail(r.error());
    insert_event(*storage, std::move(event));
    return {};
}

}  // namespace quorvel
