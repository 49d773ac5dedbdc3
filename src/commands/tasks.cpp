// run_task: records a started run and starts its thread, under the state
// lock only until then; the run itself holds no lock.
#include "commands/commands.h"
#include "corvane/corvane_app.h"

namespace quorvel::commands {

void register_task_commands(CommandTable& t) {
    t["run_task"] = {true, [](const Args& a) -> TextResult<Body> {
                         auto id = a.text("task_id");
                         if (!id) return fail_text(id.error());
                         return Body([id = *id](const CommandContext& c, AppState* state) {
                             CorvaneApp app = c.corvane().set_secret_key(state->secret_key);
                             return reply_result(app.run_task(id));
                         });
                     }};
}

}  // namespace quorvel::commands
