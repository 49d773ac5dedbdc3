/*
 * Unlocks the application by password: the command parses its one text argument, then
 * set_secret_key runs on the shared state and its bool becomes the reply. A wrong password is
 * therefore a successful reply holding false, not a rejection.
 */
#include "lib/cmd_password.h"

#include "corvane/corvane_app.h"
#include "util/encrypt/password.h"

namespace quorvel::commands {

bool set_secret_key(const AppHandle& app, AppState& state, const std::string& secret_key) {
    if (state.setup.secret_hash.empty()) {
        CorvaneApp corvane(app);
        // The setup is read back after the add so that the check below sees the new hash; if the
        // add fails, the check runs against the old setup.
        if (corvane.add_secret_key(secret_key)) state.update_setup(corvane.read_setup());
    }
    if (!util::encrypt::verify_password(secret_key, state.setup.secret_hash)) return false;
    state.secret_key = secret_key;
    return true;
}

}  // namespace quorvel::commands

#include "lib/commands.h"

namespace quorvel::commands {

void register_password_commands(CommandTable& t) {
    t["set_secret_key"] = {true, [](const Args& a) -> TextResult<Body> {
                               auto key = a.text("secret_key");
                               if (!key) return fail_text(key.error());
                               return Body([key = *key](const CommandContext& c, AppState* state) {
                                   return Reply::success(set_secret_key(c.app, *state, key));
                               });
                           }};
}

}  // namespace quorvel::commands
