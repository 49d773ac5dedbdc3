/*
 * Builds a window around a web view and connects the signals that keep its ShellWindow record up
 * to date. build_shell_window makes the view, then the GTK window and its look, and gives the
 * handlers a plain pointer to the record; load_page navigates as a separate, later step. The
 * handlers store the last press and the normal size in the record and pass focus changes and the
 * window's end to the shell's hooks. The record must therefore stay alive for as long as the
 * window or view can emit signals.
 */
#include "shell/shell_window.h"

#include <gdk/gdkx.h>

#include "shell/page_scheme.h"
#include "shell/window_look.h"

namespace quorvel::shell {

namespace {

// Only the application's own pages load here; the web is for open_url.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    // Other decision types, such as responses, are left to WebKit's default by returning FALSE.
    // The cast below is valid only for the two types that get past this test.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // New windows are refused even for the application's own pages, and a null address counts as
    // foreign. TRUE tells WebKit that the decision has been made.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        !is_own_address(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Records the press in screen coordinates and returns FALSE, so the page still receives it.
gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    window->press_button = event->button;
    window->press_x = event->x_root;
    window->press_y = event->y_root;
    window->press_time = event->time;
    return FALSE;
}

// Connected to both focus-in and focus-out, so the hook is not told which of the two happened.
gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    window->hooks->focus_changed(*window);
    return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    GdkWindow* surface = gtk_widget_get_window(widget);
    // Before the widget is realized there is no GdkWindow; the state is then empty and counts as
    // normal.
    const auto state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
    // Leaving early keeps the last free size: a 1000x700 window maximized to 1920x1080 still has
    // 1000x700 in `normal`.
    if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                  GDK_WINDOW_STATE_TILED)) != 0) {
        return FALSE;
    }
    GtkWindow* gtk = GTK_WINDOW(widget);
    gtk_window_get_size(gtk, &window->normal.width, &window->normal.height);
    // The position is taken only on X11, because Wayland does not tell clients where their windows
    // are. Elsewhere x and y keep their earlier values.
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
        int x = 0;
        int y = 0;
        gtk_window_get_position(gtk, &x, &y);
        window->normal.x = x;
        window->normal.y = y;
    }
    return FALSE;
}

}  // namespace

std::unique_ptr<ShellWindow> build_shell_window(GtkApplication* application,
                                                WebKitWebContext* context,
                                                WebKitUserContentManager* content,
                                                std::shared_ptr<WindowBridge> bridge,
                                                const WindowConfig& config, bool automation,
                                                const WindowHooks& hooks) {
    // The record is on the heap, so the address given to the handlers stays the same when the
    // unique_ptr is moved to the caller.
    auto w = std::make_unique<ShellWindow>();
    w->label = config.label;
    w->hooks = &hooks;
    w->bridge = std::move(bridge);
    // These properties can be set only at construction, hence g_object_new with all three at once.
    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    w->bridge->set_view(w->view);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), w.get());

    w->window = GTK_WINDOW(gtk_application_window_new(application));
    build_window_look(w->window, GTK_WIDGET(w->view), config);
    // What is remembered is the window's size, menu bar included: a window
    // closed before it is ever shown keeps the size it was given.
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(w->window, &width, &height);
    w->normal = WindowState{width, height};

    // The web view asks to be closed when a driver ends its session (or a
    // script closes a window it opened): the window goes with it, as when
    // its close button is pressed.
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         gtk_window_close(static_cast<ShellWindow*>(data)->window);
                     }),
                     w.get());
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus), w.get());
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus), w.get());
    g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* window = static_cast<ShellWindow*>(data);
                         // The hook may free the record, so nothing may use `window` after this
                         // call.
                         window->hooks->destroyed(*window);
                     }),
                     w.get());
    return w;
}

void load_page(ShellWindow& window, const WindowConfig& config) {
    // The route travels as the fragment: page "a.html" with route "/b" becomes the path "/a.html"
    // followed by "#/b".
    const std::string address = std::string(kOrigin) + "/" + config.page + "#" + config.route;
    webkit_web_view_load_uri(window.view, address.c_str());
}

}  // namespace quorvel::shell
