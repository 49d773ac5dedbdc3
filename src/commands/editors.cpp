// The SQL editor's commands. All hold the state lock; an editor id that is
// not open is answered with the empty text.
#include "commands/commands.h"
#include "corvane/corvane_app.h"

namespace quorvel::commands {

// Each entry is a lock flag and a prepare function. Prepare copies the decoded arguments into the
// body by value, because the body outlives the call that decoded them.
void register_editor_commands(CommandTable& t) {
    t["open_editor"] = {
        true, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(type, a.text("editor_type"));
            TRY_ARG(connections, a.texts("connections"));
            TRY_ARG(sql, a.text("sql_query"));
            return Body([type = *type, connections = *connections, sql = *sql](
                            const CommandContext& c, AppState* state) {
                return reply_result(c.corvane().open_editor(*state, type, connections, sql));
            });
        }};
    t["get_editor"] = {true, [](const Args& a) -> TextResult<Body> {
                           TRY_ARG(id, a.text("editor_id"));
                           return Body([id = *id](const CommandContext& c, AppState* state) {
                               return reply_result(c.corvane().get_editor(*state, id));
                           });
                       }};
    // Saves the page's connections and SQL and also ends the session, so a later command with this
    // id finds no editor.
    t["update_editor"] = {
        true, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(id, a.text("editor_id"));
            TRY_ARG(connections, a.texts("connections"));
            TRY_ARG(sql, a.text("sql_query"));
            return Body([id = *id, connections = *connections, sql = *sql](const CommandContext& c,
                                                                           AppState* state) {
                return reply_result(c.corvane().update_editor(*state, id, connections, sql));
            });
        }};
    t["change_editor"] = {
        true, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(id, a.text("editor_id"));
            // Without a list, change_editor loads nothing and only reports the current setup. An
            // empty list is different: it counts each connection the session holds as dropped.
            TRY_ARG(ids, a.texts_or_nothing("connection_ids"));
            return Body([id = *id, ids = *ids](const CommandContext& c, AppState* state) {
                // Loading a connection needs its credential parameters, so the call goes through
                // an app given the state's password. Reading state->secret_key relies on the lock
                // this entry asks for.
                CorvaneApp app = c.corvane().set_secret_key(state->secret_key);
                return reply_result(app.change_editor(*state, id, ids));
            });
        }};
    t["manage_editor"] = {
        true, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(id, a.text("editor_id"));
            TRY_ARG(step, a.text("step_name"));
            // The step name is not checked here; manage_editor answers success without doing
            // anything for a step it does not know.
            return Body([id = *id, step = *step](const CommandContext& c, AppState* state) {
                CorvaneApp app = c.corvane().set_secret_key(state->secret_key);
                return reply_result(app.manage_editor(*state, id, step));
            });
        }};
    t["editor_query"] = {
        true, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(id, a.text("editor_id"));
            TRY_ARG(sql, a.text("sql_query"));
            // Empty SQL is answered at once, without the lock.
            if (sql->empty()) return fail_text("");
            return Body([id = *id, sql = *sql](const CommandContext& c, AppState* state) {
                // The query itself runs under the lock, and its failure is rejected at once; only
                // the writing of a result is put off.
                auto result = c.corvane().editor_query(*state, id, sql);
                if (!result) return Reply::from_error(result.error());
                // Written once the lock is released: a large result must not
                // hold back the other lock-takers.
                auto shared = std::make_shared<QueryResult>(std::move(*result));
                // std::function needs a copyable callable, so the rows sit behind a shared
                // pointer: copying the reply shares one result, and the result lives until
                // Reply::settle has run the writer and cleared it.
                return Reply::success_later([shared] { return to_json_text(*shared); });
            });
        }};
}

}  // namespace quorvel::commands
