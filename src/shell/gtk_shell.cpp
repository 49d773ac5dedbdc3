#include "shell/gtk_shell.h"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <cmath>

#include "bridge/bridge_message.h"
#include "corvane/app_event.h"
#include "menu/app_menu.h"
#include "shell/bridge_script.h"
#include "shell/builtins.h"
#include "shell/main_thread.h"
#include "shell/page_source.h"
#include "shell/window_actions.h"
#include "shell/window_icon.h"
#include "shell/window_look.h"
#include "util/encrypt/random.h"

namespace quorvel::shell {

namespace {

constexpr std::string_view kScheme = "quorvel";
constexpr std::string_view kOrigin = "quorvel://localhost";

// The application's pages are at quorvel://localhost/ alone: another host of
// the scheme is no page of ours and gets neither files nor commands.
bool is_own_address(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with(std::string(kOrigin) + "/");
}

// A reply's text handed to WebKit without a copy: the stream reads the
// shared string, which lives until the stream lets go of it.
GInputStream* stream_of(std::shared_ptr<const std::string> text) {
    auto* keep = new std::shared_ptr<const std::string>(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        (*keep)->data(), (*keep)->size(),
        [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
            const std::string& content_type, const std::string& policy) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

struct GtkShell::Window {
    std::string label;
    std::uint64_t serial = 0;  // this window's number, never given again
    std::string token;         // the secret of its bridge script
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // The last press on the page, for a drag that the page starts.
    guint press_button = 0;
    gdouble press_x = 0;
    gdouble press_y = 0;
    guint32 press_time = 0;
    // The size and place it has when neither maximized nor full screen,
    // which is what is remembered of it.
    WindowState normal;
};

GtkShell::GtkShell(GtkApplication* application, AppContext context, ShellOptions options)
    : application_(application), context_info_(context), options_(options) {
    set_default_window_icon(context_info_.window_icon);
    const auto data = app_data_dir();
    const std::string web_data = data ? (*data / "webview").string() : std::string();
    WebKitWebsiteDataManager* manager =
        web_data.empty() ? webkit_website_data_manager_new_ephemeral()
                         : webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                           "base-cache-directory",
                                                           (web_data + "/cache").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The web processes decode what the catalogue sends (its icons among
    // it): they run confined by bubblewrap, reading no folder of the user's,
    // so that a fault there needs a second escape. Set before the first web
    // process starts; the pages come from the scheme, so no path is added.
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_register_uri_scheme(context_, std::string(kScheme).c_str(), &serve_scheme,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(kScheme).c_str());
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(
            context_, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "Quorvel");
                webkit_application_info_set_version(info, 0, 2, 4);  // the application's
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) {
                                     auto* shell = static_cast<GtkShell*>(me);
                                     Window* main = shell->find("main");
                                     return main ? main->view : nullptr;
                                 }),
                                 self);
            }),
            this);
    }
}

GtkShell::~GtkShell() {
    if (context_) g_object_unref(context_);
}

std::optional<std::filesystem::path> GtkShell::app_data_dir() const {
    return default_app_data_dir();
}

GtkShell::Window* GtkShell::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

void GtkShell::forget(const std::string& label) {
    windows_.erase(label);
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
    return run_on_main<bool>([this, l] {
        Window* w = find(l);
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
    post_to_main([this, l = std::string(label)] {
        if (find(l) == nullptr) return;
        WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context_);
        webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                          nullptr);
    });
}

void GtkShell::update_route(std::string_view route) {
    post_to_main([this, r = std::string(route)] {
        Window* main = find("main");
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
    for (auto& [label, w] : windows_) {
        webkit_web_view_evaluate_javascript(w->view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

bool GtkShell::open_on_main(const WindowConfig& config) {
    if (Window* existing = find(config.label)) {
        gtk_window_present(existing->window);
        return true;
    }
    auto token = util::encrypt::random_hex(16);
    if (!token) return false;  // no secret, no bridge: the window stays shut
    auto w = std::make_unique<Window>();
    w->label = config.label;
    w->serial = next_serial_++;
    w->token = std::move(*token);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(w->token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(
        content, "script-message-received::quorvel",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            auto* window = static_cast<Window*>(data);
            auto* shell =
                static_cast<GtkShell*>(g_object_get_data(G_OBJECT(window->view), "quorvel-shell"));
            shell->on_message(*window, webkit_javascript_result_get_js_value(result));
        }),
        w.get());
    webkit_user_content_manager_register_script_message_handler(content, "quorvel");

    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_set_data(G_OBJECT(w->view), "quorvel-shell", this);

    // Only the application's own pages load here; the web is for open_url.
    g_signal_connect(w->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                             type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             return FALSE;
                         }
                         WebKitNavigationAction* action =
                             webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                             !is_own_address(webkit_uri_request_get_uri(request))) {
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(w->view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                         auto* window = static_cast<Window*>(data);
                         window->press_button = event->button;
                         window->press_x = event->x_root;
                         window->press_y = event->y_root;
                         window->press_time = event->time;
                         return FALSE;
                     }),
                     w.get());

    w->window = GTK_WINDOW(gtk_application_window_new(application_));
    build_window_look(w->window, GTK_WIDGET(w->view), config);
    // What is remembered is the window's size, menu bar included: a window
    // closed before it is ever shown keeps the size it was given.
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(w->window, &width, &height);
    w->normal = WindowState{width, height};
    restore(*w);

    Window* raw = w.get();
    g_object_set_data(G_OBJECT(raw->window), "quorvel-window", raw);
    // The web view asks to be closed when a driver ends its session (or a
    // script closes a window it opened): the window goes with it, as when
    // its close button is pressed.
    g_signal_connect(raw->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         gtk_window_close(static_cast<Window*>(data)->window);
                     }),
                     raw);
    auto focus = +[](GtkWidget*, GdkEventFocus*, gpointer data) -> gboolean {
        auto* window = static_cast<Window*>(data);
        auto* shell =
            static_cast<GtkShell*>(g_object_get_data(G_OBJECT(window->view), "quorvel-shell"));
        shell->broadcast_event(kAppEventName, AppEvent::focus(window->label).to_json());
        return FALSE;
    };
    g_signal_connect(raw->window, "focus-in-event", G_CALLBACK(focus), raw);
    g_signal_connect(raw->window, "focus-out-event", G_CALLBACK(focus), raw);
    g_signal_connect(raw->window, "configure-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                         auto* window = static_cast<Window*>(data);
                         GdkWindow* surface = gtk_widget_get_window(widget);
                         const auto state =
                             surface ? gdk_window_get_state(surface) : GdkWindowState{};
                         if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                       GDK_WINDOW_STATE_TILED)) != 0) {
                             return FALSE;
                         }
                         GtkWindow* gtk = GTK_WINDOW(widget);
                         gtk_window_get_size(gtk, &window->normal.width, &window->normal.height);
                         if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
                             int x = 0;
                             int y = 0;
                             gtk_window_get_position(gtk, &x, &y);
                             window->normal.x = x;
                             window->normal.y = y;
                         }
                         return FALSE;
                     }),
                     raw);
    g_signal_connect(
        raw->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* window = static_cast<Window*>(data);
            auto* shell =
                static_cast<GtkShell*>(g_object_get_data(G_OBJECT(window->view), "quorvel-shell"));
            shell->remember(window);
            const std::string label = window->label;
            shell->forget(label);  // the window struct is gone from here on
            if (label == "editor") {
                shell->broadcast_event(kAppEventName, AppEvent::close(label).to_json());
            }
        }),
        raw);

    windows_.emplace(config.label, std::move(w));
    const std::string address = std::string(kOrigin) + "/" + config.page + "#" + config.route;
    webkit_web_view_load_uri(raw->view, address.c_str());
    return false;
}

std::optional<std::filesystem::path> GtkShell::window_state_file() const {
    auto dir = app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / kWindowStateFile;
}

void GtkShell::restore(Window& window) {
    const auto file = window_state_file();
    if (!file) return;
    const WindowStates states = load_window_states(*file);
    const auto it = states.find(window.label);
    if (it == states.end()) return;
    const WindowState& s = it->second;
    gtk_window_set_default_size(window.window, s.width, s.height);
    if (s.x && s.y && GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window.window)))) {
        gtk_window_move(window.window, *s.x, *s.y);
    }
    gtk_window_set_decorated(window.window, s.decorated ? TRUE : FALSE);
    window.normal = s;
}

void GtkShell::remember(const Window* only) {
    const auto file = window_state_file();
    if (!file) return;
    WindowStates states = load_window_states(*file);
    auto keep = [&states](const Window& w) {
        WindowState s = w.normal;
        s.decorated = gtk_window_get_decorated(w.window) != FALSE;
        states[w.label] = s;
    };
    if (only != nullptr) {
        keep(*only);
    } else {
        for (const auto& [label, w] : windows_) keep(*w);
    }
    (void)quorvel::save_window_states(*file, states);
}

void GtkShell::save_window_states() {
    remember(nullptr);
}

GtkShell::Window* GtkShell::focused() const {
    GtkWindow* active = gtk_application_get_active_window(application_);
    for (const auto& [label, w] : windows_) {
        if (w->window == active) return w.get();
    }
    return nullptr;
}

void GtkShell::present() {
    Window* w = find("main");
    if (w == nullptr) w = find("editor");
    if (w != nullptr) gtk_window_present(w->window);
}

void GtkShell::perform_predefined(std::string_view action) {
    namespace p = menu::predefined;
    if (action == p::kQuit) {
        save_window_states();
        g_application_quit(G_APPLICATION(application_));
        return;
    }
    if (Window* w = focused()) (void)perform_window_action(w->window, w->view, action);
}

namespace {

// A property of the bridge script's message, or nothing when the message is
// no object or lacks it.
JSCValue* property(JSCValue* message, const char* name) {
    if (!jsc_value_is_object(message) || !jsc_value_object_has_property(message, name)) {
        return nullptr;
    }
    return jsc_value_object_get_property(message, name);
}

std::optional<std::string> text_property(JSCValue* message, const char* name) {
    JSCValue* value = property(message, name);
    if (value == nullptr) return std::nullopt;
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        gchar* raw = jsc_value_to_string(value);
        text = std::string(raw);
        g_free(raw);
    }
    g_object_unref(value);
    return text;
}

// A call's number: a whole number the page can count up to exactly.
std::optional<std::uint64_t> id_property(JSCValue* message) {
    JSCValue* value = property(message, "id");
    if (value == nullptr) return std::nullopt;
    std::optional<std::uint64_t> id;
    if (jsc_value_is_number(value)) {
        const double number = jsc_value_to_double(value);
        if (number >= 1 && number <= 9007199254740991.0 && number == std::floor(number)) {
            id = static_cast<std::uint64_t>(number);
        }
    }
    g_object_unref(value);
    return id;
}

// The same secret, compared without stopping at the first difference.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

void GtkShell::on_message(Window& window, JSCValue* message) {
    // Only the application's own pages speak to the bridge, and only through
    // the script the shell gave to the page's top frame: a message without
    // that script's secret (another frame's, a forged one) has no call of
    // ours to answer and is dropped.
    if (!is_own_address(webkit_web_view_get_uri(window.view))) return;
    const auto token = text_property(message, "token");
    if (!token || !same_secret(*token, window.token)) return;
    const auto id = id_property(message);
    if (!id) return;
    const std::uint64_t serial = window.serial;

    // From here on every message is answered, the unreadable ones with why.
    const auto text = text_property(message, "call");
    if (!text) {
        answer(serial, *id, Reply::reject("The call could not be read: it carries no text"));
        return;
    }
    auto call = read_bridge_call(*text);
    if (!call) {
        answer(serial, *id, Reply::reject(call.error()));
        return;
    }
    if (call->cmd.starts_with("plugin:")) {
        run_builtin(window, *id, call->cmd, call->args);
        return;
    }
    std::weak_ptr<GtkShell> self = weak_from_this();
    const bool taken =
        dispatcher_ != nullptr &&
        dispatcher_->dispatch(call->cmd, call->args, [self, serial, id](Reply reply) {
            if (auto shell = self.lock()) shell->answer(serial, *id, std::move(reply));
        });
    if (!taken) answer(serial, *id, Reply::reject(command_not_found_text(call->cmd)));
}

GtkShell::Window* GtkShell::find_serial(std::uint64_t serial) const {
    for (const auto& [label, w] : windows_) {
        if (w->serial == serial) return w.get();
    }
    return nullptr;
}

namespace {

// The text as a GVariant string without a copy: the variant reads the shared
// string (and its closing NUL), which lives until the variant lets go of it.
GVariant* variant_of(std::shared_ptr<const std::string> text) {
    auto* keep = new std::shared_ptr<const std::string>(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        (*keep)->c_str(), (*keep)->size() + 1,
        [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, keep);
    // Trusted: a reply's text is UTF-8 by construction (invalid bytes are
    // replaced as it is written), so the copy a check would make is saved.
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
    g_bytes_unref(bytes);
    return value;
}

}  // namespace

// Called on any thread: the reply's text is made here, the main loop only
// hands it to the page, which gets every reply as its JSON text (a call may
// ask for the text itself). A small reply's text goes inside the script that
// settles its call, as a string; a large one goes beside it, as the argument
// `text` of a function the page runs, so that it crosses to the page once,
// in one piece, and is not compiled as script. Nothing of it stays behind
// in the shell, and no address ever serves it.
void GtkShell::answer(std::uint64_t serial, std::uint64_t id, Reply reply) {
    auto text = std::make_shared<const std::string>(reply.json_text());
    const std::string call = std::to_string(id) + "," + (reply.ok ? "true" : "false");
    if (text->size() <= kInlineReplyLimit) {
        std::string script =
            "window.__quorvel.settleText(" + call + "," + util::dump_compact(Json(*text)) + ")";
        post_to_main([this, serial, script = std::move(script)] {
            Window* w = find_serial(serial);
            if (w == nullptr) return;  // its window closed meanwhile
            webkit_web_view_evaluate_javascript(w->view, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
        return;
    }
    post_to_main([this, serial, call, text = std::move(text)]() mutable {
        Window* w = find_serial(serial);
        if (w == nullptr) return;
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "text", variant_of(std::move(text)));
        // WebKit reads the arguments but never takes them over, floating or
        // not: the shell holds them, and lets go of them (and of the reply's
        // text they share) once WebKit has copied them for the page.
        GVariant* held = g_variant_ref_sink(g_variant_builder_end(&arguments));
        const std::string body = "window.__quorvel.settleText(" + call + ",text)";
        webkit_web_view_call_async_javascript_function(w->view, body.c_str(),
                                                       static_cast<gssize>(body.size()), held,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
        g_variant_unref(held);
    });
}

void GtkShell::run_builtin(Window& window, std::uint64_t id, const std::string& name,
                           const Json& args) {
    BuiltinContext ctx{
        window.window,  window.label,      window.press_button,          window.press_x,
        window.press_y, window.press_time, context_info_.package_version};
    Reply reply = call_builtin(
        ctx, name, args,
        [this](std::string_view event, const Json& payload) { broadcast_event(event, payload); });
    answer(window.serial, id, std::move(reply));
}

void GtkShell::serve_scheme(WebKitURISchemeRequest* request, gpointer /*self*/) {
    if (!is_own_address(webkit_uri_scheme_request_get_uri(request))) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                            "Only quorvel://localhost/ serves pages");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string path = webkit_uri_scheme_request_get_path(request);
    PageFile page = find_page(path);
    const auto size = static_cast<gint64>(page.bytes->size());
    finish(request, stream_of(std::move(page.bytes)), size, page.content_type,
           page_content_security_policy());
}

}  // namespace quorvel::shell
