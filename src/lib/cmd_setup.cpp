// get_setup: the two flags from which the page picks its first-start,
// unlock or main view.
#include "lib/commands.h"

namespace quorvel::commands {

void register_setup_commands(CommandTable& t) {
    t["get_setup"] = {true, [](const Args&) -> TextResult<Body> {
                          return Body([](const CommandContext&, AppState* state) {
                              Json summary = Json::object();
                              summary["has_secret_hash"] = !state->setup.secret_hash.empty();
                              summary["has_secret_key"] = !state->secret_key.empty();
                              return Reply::success(std::move(summary));
                          });
                      }};
}

}  // namespace quorvel::commands
