// The shell's own commands: the settings facts, clearing the user's data,
// and closing a window by label.
#include "commands/commands.h"
#include "corvane/corvane_app.h"

namespace quorvel::commands {

// Only clear_data is handed the state, so only its entry asks for the lock; the other two can
// answer while a long query holds it.
void register_settings_commands(CommandTable& t) {
    t["get_settings"] = {false, [](const Args&) -> TextResult<Body> {
                             return Body([](const CommandContext& c, AppState*) {
                                 // Checked by hand because reply_result would reject with the
                                 // error's display text, while the page is to get JSON null here,
                                 // which differs from an empty string.
                                 auto settings = c.corvane().read_settings();
                                 // Its one failure carries no text.
                                 if (!settings) return Reply::reject_null();
                                 return reply_value(*settings);
                             });
                         }};
    t["clear_data"] = {true, [](const Args& a) -> TextResult<Body> {
                           TRY_ARG(names, a.texts("names"));
                           return Body([names = *names](const CommandContext& c, AppState* state) {
                               // unit() is a success carrying JSON null, so the page learns that
                               // the call returned and nothing more.
                               c.corvane().clear_data(*state, names);
                               return Reply::unit();
                           });
                       }};
    t["close_window"] = {false, [](const Args& a) -> TextResult<Body> {
                             TRY_ARG(label, a.text("window_name"));
                             return Body([label = *label](const CommandContext& c, AppState*) {
                                 // The answer is the same null success whatever the label.
                                 c.corvane().close_window(label);
                                 return Reply::unit();
                             });
                         }};
}

}  // namespace quorvel::commands
