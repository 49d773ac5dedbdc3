// set_secret_key: setting the password on a first start, unlocking it later.
#include "commands/commands.h"
#include "corvane/corvane_app.h"

namespace quorvel::commands {

void register_password_commands(CommandTable& t) {
    t["set_secret_key"] = {true, [](const Args& a) -> TextResult<Body> {
                               TRY_ARG(key, a.text("secret_key"));
                               return Body([key = *key](const CommandContext& c, AppState* state) {
                                   return Reply::success(c.corvane().unlock(*state, key));
                               });
                           }};
}

}  // namespace quorvel::commands
