// Commands of the extension catalogue and of the maker's service: reading
// (and refreshing) the catalogue, downloading and installing an extension,
// the latest application version, and an authorization page.
#include "commands/commands.h"
#include "corvane/corvane_app.h"
#include "remote/service_calls.h"

namespace quorvel::commands {

void register_extension_commands(CommandTable& t) {
    t["get_extensions"] = {
        false, [](const Args& a) -> TextResult<Body> {
            auto refresh = a.boolean("refresh");
            if (!refresh) return fail_text(refresh.error());
            // Runs without the state lock, so refreshing the catalogue does not hold back the
            // editor commands.
            return Body([refresh = *refresh](const CommandContext& c, AppState*) {
                return reply_result(c.corvane().get_extensions(refresh));
            });
        }};
    // The body ignores the state, yet the entry asks for the state lock, so a download and its
    // install do not overlap another command that takes it.
    t["download_extension"] = {true, [](const Args& a) -> TextResult<Body> {
                                   auto id = a.text("extension_id");
                                   if (!id) return fail_text(id.error());
                                   return Body([id = *id](const CommandContext& c, AppState*) {
                                       CorvaneApp app = c.corvane();
                                       // The steps depend on each other: the id is resolved to a
                                       // target, the target is downloaded, then the same target is
                                       // installed. The first failure ends the chain and rejects
                                       // with its own text, so nothing is installed after a failed
                                       // download.
                                       auto target = app.install_target(id);
                                       if (!target) return Reply::from_error(target.error());
                                       if (auto r = app.download_extension(*target); !r) {
                                           return Reply::from_error(r.error());
                                       }
                                       // Open editors keep the workspaces (and libraries) they have
                                       // until their connections change.
                                       return reply_result(app.install_extension(*target));
                                   });
                               }};
    t["get_latest"] = {false, [](const Args&) -> TextResult<Body> {
                           return Body([](const CommandContext&, AppState*) {
                               return reply_result(remote::get_latest());
                           });
                       }};
    t["start_authorize"] = {
        false, [](const Args& a) -> TextResult<Body> {
            // Arguments are decoded in turn and the first bad one answers, so when both are bad
            // the page hears about extension_id.
            auto id = a.text("extension_id");
            if (!id) return fail_text(id.error());
            auto theme = a.text("theme_color");
            if (!theme) return fail_text(theme.error());
            return Body([id = *id, theme = *theme](const CommandContext& c, AppState*) {
                CorvaneApp app = c.corvane();
                // The callback holds the local app by reference and is valid only until this body
                // returns. start_authorize has to be finished with it by then; keeping it for
                // later would need a captured copy.
                return reply_result(remote::start_authorize(
                    id, theme,
                    [&app](const std::string& ext) { return app.fetch_extension(ext); }));
            });
        }};
}

}  // namespace quorvel::commands
