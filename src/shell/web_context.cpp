#include "shell/web_context.h"

#include <string>
#include <system_error>

#include "shell/page_scheme.h"

namespace quorvel::shell {

namespace {

using ViewSource = std::function<WebKitWebView*()>;

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quorvel");
    webkit_application_info_set_version(info, 0, 2, 4);  // the application's
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer source) {
                         return (*static_cast<ViewSource*>(source))();
                     }),
                     data);
}

// The folder of the web process extension (bin/../lib/quorvel/web-extension
// from the running program), or nothing when the program's place is unknown.
std::optional<std::filesystem::path> web_extension_folder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return program.parent_path().parent_path() / "lib" / "quorvel" / "web-extension";
}

}  // namespace

WebKitWebContext* make_web_context(WebContextOptions options) {
    const std::string web_data = options.data_dir ? (*options.data_dir / "webview").string() : "";
    WebKitWebsiteDataManager* manager =
        web_data.empty() ? webkit_website_data_manager_new_ephemeral()
                         : webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                           "base-cache-directory",
                                                           (web_data + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The web processes decode what the catalogue sends (its icons among
    // it): they run confined by bubblewrap, reading no folder of the user's,
    // so that a fault there needs a second escape. Set before the first web
    // process starts; the pages come from the scheme, so no path is added.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // Without the extension large replies still reach the page, as script
    // values (bridge.h); WebKit lends the sandbox its folder, read only.
    if (const auto folder = web_extension_folder()) {
        webkit_web_context_set_web_extensions_directory(context, folder->c_str());
    }
    register_page_scheme(context);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        // The source lives as long as the context, whose sessions call it.
        g_signal_connect_data(
            context, "automation-started", G_CALLBACK(on_automation_started),
            new ViewSource(std::move(options.automation_view)),
            [](gpointer data, GClosure*) { delete static_cast<ViewSource*>(data); },
            GConnectFlags{});
    }
    return context;
}

}  // namespace quorvel::shell
