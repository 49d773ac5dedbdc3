/*
 * Keeps the application's open windows by label and carries out what the rest of the program asks
 * of them. Public calls may come from other threads: those that need an answer go through
 * run_on_main, the others are posted to the main loop, and the window map is touched there.
 * Opening a window builds its bridge first, whose handlers lead back here, to the dispatcher for
 * application commands and to call_builtin for the shell's own. Closing comes back through the
 * destroyed hook, which saves the window's state and drops it from the map. Posted work holds a
 * plain pointer to the shell, so the shell must outlive it.
 */
#include "shell/gtk_shell.h"

#include "corvane/app_event.h"
#include "menu/app_menu.h"
#include "shell/builtins.h"
#include "shell/main_thread.h"
#include "shell/web_context.h"
#include "shell/window_actions.h"
#include "shell/window_icon.h"
#include "shell/window_memory.h"

namespace quorvel::shell {

GtkShell::GtkShell(GtkApplication* application, AppContext context, ShellOptions options)
    : application_(application), context_info_(context), options_(options) {
    set_default_window_icon(context_info_.window_icon);
    // The view is looked up each time it is asked for, as no window exists yet and the main window
    // may later close and open again.
    context_ = make_web_context({app_data_dir(), options_.automation, [this] {
                                     ShellWindow* main = find("main");
                                     return main ? main->view : nullptr;
                                 }});
    hooks_.focus_changed = [this](ShellWindow& w) {
        broadcast_event(kAppEventName, AppEvent::focus(w.label).to_json());
    };
    hooks_.destroyed = [this](ShellWindow& w) {
        // The order matters: the state is saved while the window is still in the map, and the
        // label is copied because erasing destroys w. The close event goes out last, so it is not
        // sent to the window that just went.
        remember(&w);
        const std::string label = w.label;
        windows_.erase(label);  // the window is gone from here on
        if (label == "editor") broadcast_event(kAppEventName, AppEvent::close(label).to_json());
    };
}

GtkShell::~GtkShell() {
    if (context_) g_object_unref(context_);
}

std::optional<std::filesystem::path> GtkShell::app_data_dir() const {
    return default_app_data_dir();
}

ShellWindow* GtkShell::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkShell::has_window(std::string_view label) const {
    const std::string l(label);
    return run_on_main<bool>([this, l] { return find(l) != nullptr; });
}

bool GtkShell::open_window(const WindowConfig& config) {
    return run_on_main<bool>([this, config] { return open_on_main(config); });
}

bool GtkShell::close_window(std::string_view label) {
    const std::string l(label);
    // True means the close was started, not that the window is gone: for a realized window GTK
    // delivers the close request later, from the main loop. False means no window has this label.
    return run_on_main<bool>([this, l] {
        ShellWindow* w = find(l);
        if (w == nullptr) return false;
        // GTK drops a close request for a window that was never realized (one
        // whose page has not shown it yet): such a window is destroyed, which
        // ends it the same way, its close broadcast included.
        if (gtk_widget_get_realized(GTK_WIDGET(w->window)) == FALSE) {
            gtk_widget_destroy(GTK_WIDGET(w->window));
        } else {
            gtk_window_close(w->window);
        }
        return true;
    });
}

void GtkShell::clear_website_data(std::string_view label) {
    // The label is copied, since the caller's view may be dead by the time the main loop runs
    // this.
    post_to_main([this, l = std::string(label)] {
        if (find(l) == nullptr) return;
        // The label only decides whether anything happens. The data belongs to the web context
        // that the windows share, so clearing it reaches them all. A timespan of 0 means data of
        // any age, and no callback is given, so the outcome is not reported.
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context_);
        webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                          nullptr);
    });
}

void GtkShell::update_route(std::string_view route) {
    post_to_main([this, r = std::string(route)] {
        ShellWindow* main = find("main");
        if (main == nullptr) return;
        const char* uri = webkit_web_view_get_uri(main->view);
        if (uri == nullptr) return;
        std::string address(uri);
        if (auto hash = address.find('#'); hash != std::string::npos) address.erase(hash);
        webkit_web_view_load_uri(main->view, (address + "#" + r).c_str());
    });
}

void GtkShell::broadcast_event(std::string_view name, const Json& payload) {
    // Built off the main thread: the text is all the main loop handles.
    const std::string script = "window.__quorvel.event(" + util::dump_compact(Json(name)) + "," +
                               util::dump_compact(payload) + ")";
    post_to_main([this, script] { emit_script(script); });
}

void GtkShell::emit_script(const std::string& script) {
    // Every open window gets the event, the one that emitted it included. No callback is given, so
    // a script that fails in one page goes unnoticed here.
    for (auto& [label, w] : windows_) {
        webkit_web_view_evaluate_javascript(w->view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

bool GtkShell::open_on_main(const WindowConfig& config) {
    // A label has at most one window, so a second request brings the first forward. True means the
    // window was already open; a newly built window and a failed bridge both give false.
    if (ShellWindow* existing = find(config.label)) {
        gtk_window_present(existing->window);
        return true;
    }
    // A page's built-ins act on its own window, which is the open window of
    // its label: a bridge lives no longer than its window.
    BridgeHandlers handlers{
        [this](const std::string& name, const Json& args, Resolver resolve) {
            // Without a dispatcher this answers false, and the bridge then rejects the call as an
            // unknown command.
            return dispatcher_ != nullptr && dispatcher_->dispatch(name, args, std::move(resolve));
        },
        [this, label = config.label](const std::string& name, const Json& args) {
            return run_builtin(*find(label), name, args);
        }};
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto bridge = WindowBridge::attach(content, std::move(handlers));
    if (!bridge) {  // no secret, no bridge: the window stays shut
        g_object_unref(content);
        return false;
    }
    auto w = build_shell_window(application_, context_, content, std::move(bridge), config,
                                options_.automation, hooks_);
    // Lets go of the reference made above; the bridge holds one of its own until it is destroyed.
    g_object_unref(content);
    if (const auto file = window_state_file()) restore_window(*w, *file);
    ShellWindow& raw = *w;
    // The window enters the map before its page loads, because the page's first built-in call
    // looks it up by label and uses the result unchecked. raw stays valid, as only the pointer
    // moves into the map.
    windows_.emplace(config.label, std::move(w));
    load_page(raw, config);
    return false;
}

std::optional<std::filesystem::path> GtkShell::window_state_file() const {
    auto dir = app_data_dir();
    // Without a data directory there is no state file: windows open without a restored state and
    // nothing is saved.
    if (!dir) return std::nullopt;
    return *dir / kWindowStateFile;
}

// Null means all open windows; otherwise only the given one is handed on.
void GtkShell::remember(const ShellWindow* only) {
    const auto file = window_state_file();
    if (!file) return;
    std::vector<const ShellWindow*> windows;
    if (only != nullptr) {
        windows.push_back(only);
    } else {
        for (const auto& [label, w] : windows_) windows.push_back(w.get());
    }
    remember_windows(windows, *file);
}

void GtkShell::save_window_states() {
    remember(nullptr);
}

ShellWindow* GtkShell::focused() const {
    // GTK's active window may be one that is not in the map, or there may be none; both give null.
    GtkWindow* active = gtk_application_get_active_window(application_);
    for (const auto& [label, w] : windows_) {
        if (w->window == active) return w.get();
    }
    return nullptr;
}

void GtkShell::present() {
    ShellWindow* w = find("main");
    if (w == nullptr) w = find("editor");
    if (w != nullptr) gtk_window_present(w->window);
}

void GtkShell::perform_predefined(std::string_view action) {
    namespace p = menu::predefined;
    if (action == p::kQuit) {
        // Saved before quitting, while the windows are still in the map.
        save_window_states();
        g_application_quit(G_APPLICATION(application_));
        return;
    }
    if (ShellWindow* w = focused()) (void)perform_window_action(w->window, w->view, action);
}

Reply GtkShell::run_builtin(ShellWindow& window, const std::string& name, const Json& args) {
    // Made anew for each call, so a drag starts from the press the window holds at that moment.
    BuiltinContext ctx{
        window.window,  window.label,      window.press_button,          window.press_x,
        window.press_y, window.press_time, context_info_.package_version};
    return call_builtin(ctx, name, args, [this](std::string_view event, const Json& payload) {
        broadcast_event(event, payload);
    });
}

}  // namespace quorvel::shell
