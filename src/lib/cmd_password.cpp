#include "lib/cmd_password.h"

#include "corvane/corvane_app.h"
#include "util/encrypt/password.h"

namespace quorvel::commands {

bool set_secret_key(const AppHandle& app, AppState& state, const std::string& secret_key) {
    if (state.setup.secret_hash.empty()) {
        CorvaneApp corvane(app);
        if (corvane.add_secret_key(secret_key)) state.update_setup(corvane.read_setup());
    }
    if (!util::encrypt::verify_password(secret_key, state.setup.secret_hash)) return false;
    state.secret_key = secret_key;
    return true;
}

}  // namespace quorvel::commands
