// The record commands: nine reads and the three record writes. Only
// add_record takes the state lock, to copy the unlocked password in. The
// reads that answer lists, which the page asks for most, write their
// replies straight to JSON text.
#include "commands/commands.h"
#include "corvane/corvane_app.h"

namespace quorvel::commands {

// The reply helper follows from what the read answers. reply_text takes a plain value and writes
// it without a Json document, reply_result_text does the same after checking for a failure, and
// reply_result checks and then builds the document. Apart from add_record, the entries pass false
// and leave the state parameter unnamed, so they must not start using the state without also
// asking for the lock.
void register_record_commands(CommandTable& t) {
    t["get_connections"] = {false, [](const Args&) -> TextResult<Body> {
                                return Body([](const CommandContext& c, AppState*) {
                                    // The value goes to the writer as it is, so the rejection made
                                    // here is that of a list that cannot be written as JSON.
                                    return reply_text(c.corvane().read_connections());
                                });
                            }};
    t["get_credentials"] = {false, [](const Args& a) -> TextResult<Body> {
                                TRY_ARG(id, a.text("connection_id"));
                                return Body([id = *id](const CommandContext& c, AppState*) {
                                    return reply_text(c.corvane().read_credentials(id));
                                });
                            }};
    t["get_tasks"] = {false, [](const Args&) -> TextResult<Body> {
                          return Body([](const CommandContext& c, AppState*) {
                              return reply_text(c.corvane().read_tasks());
                          });
                      }};
    t["get_task"] = {false, [](const Args& a) -> TextResult<Body> {
                         TRY_ARG(id, a.text("task_id"));
                         return Body([id = *id](const CommandContext& c, AppState*) {
                             // A failed fetch rejects with the error's display text, which the
                             // page receives in place of the task.
                             return reply_result(c.corvane().fetch_task(id));
                         });
                     }};
    t["get_task_runs"] = {
        false, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(id, a.text("task_id"));
            // Decoded before the body exists, so a bad limit rejects without any runs being read.
            TRY_ARG(limit, a.unsigned_int("limit"));
            return Body([id = *id, limit = *limit](const CommandContext& c, AppState*) {
                return reply_text(c.corvane().read_task_runs(id, limit));
            });
        }};
    t["get_task_run"] = {false, [](const Args& a) -> TextResult<Body> {
                             TRY_ARG(id, a.text("task_run_id"));
                             return Body([id = *id](const CommandContext& c, AppState*) {
                                 return reply_result(c.corvane().fetch_task_run(id));
                             });
                         }};
    t["get_events"] = {false, [](const Args& a) -> TextResult<Body> {
                           TRY_ARG(before_at, a.unsigned_int("before_at"));
                           TRY_ARG(offset, a.unsigned_int("offset"));
                           TRY_ARG(limit, a.unsigned_int("limit"));
                           // All three numbers come from the same decoder, so the compiler would
                           // not notice a swap. Keep the order before_at, offset, limit in step
                           // with the call to read_events.
                           return Body([b = *before_at, o = *offset, l = *limit](
                                           const CommandContext& c, AppState*) {
                               // Reading events can fail, unlike the other lists here, so the
                               // result is checked first and only its value is written as text.
                               return reply_result_text(c.corvane().read_events(b, o, l));
                           });
                       }};
    t["get_event"] = {false, [](const Args& a) -> TextResult<Body> {
                          TRY_ARG(id, a.text("event_id"));
                          return Body([id = *id](const CommandContext& c, AppState*) {
                              return reply_result(c.corvane().fetch_event(id));
                          });
                      }};
    t["get_metrics"] = {false, [](const Args&) -> TextResult<Body> {
                            return Body([](const CommandContext& c, AppState*) {
                                return reply_result(c.corvane().read_metrics());
                            });
                        }};
    t["add_record"] = {
        true, [](const Args& a) -> TextResult<Body> {
            // The whole record is decoded in prepare, so a malformed one is rejected before the
            // body runs or any write begins.
            TRY_ARG(record, a.decode("record", &decode_record_insert));
            // Moving the record into the body spares a copy; prepare does not read it again.
            // Inside the body it is const, since the lambda is not mutable.
            return Body([record = std::move(*record)](const CommandContext& c, AppState* state) {
                // The password is the one thing this command needs from the state, and the reason
                // its entry asks for the lock. add_record must be called on the app that
                // set_secret_key answers, because that is the one given the password.
                CorvaneApp app = c.corvane().set_secret_key(state->secret_key);
                return reply_result(app.add_record(record));
            });
        }};
    // Works on the application object without the state's password, so it needs no lock and can
    // run while an editor query holds it.
    t["update_record"] = {
        false, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(record, a.decode("record", &decode_record_update));
            return Body([record = std::move(*record)](const CommandContext& c, AppState*) {
                return reply_result(c.corvane().update_record(record));
            });
        }};
    t["remove_record"] = {
        false, [](const Args& a) -> TextResult<Body> {
            TRY_ARG(record, a.decode("record", &decode_record_remove));
            return Body([record = std::move(*record)](const CommandContext& c, AppState*) {
                // If the removal answers no value, reply_result takes its void branch and the page
                // gets JSON null as a success.
                return reply_result(c.corvane().remove_record(record));
            });
        }};
}

}  // namespace quorvel::commands
