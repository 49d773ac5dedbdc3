// get_setup: the two flags from which the page picks its first-start,
// unlock or main view.
#include "commands/commands.h"

namespace quorvel::commands {

void register_setup_commands(CommandTable& t) {
    t["get_setup"] = {true, [](const Args&) -> TextResult<Body> {
                          return Body([](const CommandContext&, AppState* state) {
                              return Reply::success(state->setup_summary());
                          });
                      }};
}

}  // namespace quorvel::commands
