/*
 * Builds a window's content around a given web view, from the inside out: the view goes into an
 * overlay with the buttons and perhaps a title on top, the overlay goes under the menu bar in a
 * vertical box, and the box goes into the window. The style sheet is installed once for the screen
 * and reaches the widgets through their style classes. The label stored on each window is what
 * later calls search to find a parent. Sizes are settled last, because the window's height depends
 * on the finished menu bar.
 */
#include "shell/window_look.h"

#include "shell/menu_bar.h"

namespace quorvel::shell {

namespace {

// Each window carries its label, so that a new window finds its parent.
constexpr const char* kLabelKey = "quorvel-label";

// The selectors match the classes given in build_window_look and window_button; a class renamed in
// one place only loses its style without an error.
constexpr const char* kButtonStyle = R"css(
.quorvel-empty-titlebar, .titlebar.quorvel-empty-titlebar {
  min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none;
  background: none;
}
.quorvel-window-buttons button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0 4px 0 0;
  border-radius: 6px; border: none; box-shadow: none; background-image: none;
}
.quorvel-window-buttons button.close { background-color: #ff5f57; }
.quorvel-window-buttons button.minimize { background-color: #febc2e; }
.quorvel-window-buttons button.maximize { background-color: #28c840; }
.quorvel-window-buttons button:hover { opacity: 0.8; }
.quorvel-window-title { font-weight: bold; }
)css";

// The provider serves the whole screen, so the flag keeps a second window from adding it again. It
// is a plain static, which relies on calls coming from one thread.
void install_style() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kButtonStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to the provider, so this one can go.
    g_object_unref(provider);
}

// The style is both the CSS class that gives the button its colour and its only distinguishing
// mark, as it has no label or icon. The window is handed to the handler as a bare pointer without
// a reference; the button sits inside that window and is destroyed with it.
GtkWidget* window_button(const char* style, const char* tooltip, GCallback on_click,
                         GtkWindow* window) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), style);
    // Keyboard focus passes the button by, so tabbing does not land on it.
    gtk_widget_set_can_focus(button, FALSE);
    g_signal_connect(button, "clicked", on_click, window);
    return button;
}

// The first window of the application with this label, or null when there is none or no
// application. Windows that were never given a label are passed over.
GtkWindow* window_labelled(GtkApplication* application, const std::string& label) {
    if (application == nullptr) return nullptr;
    for (GList* l = gtk_application_get_windows(application); l != nullptr; l = l->next) {
        const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kLabelKey));
        if (own != nullptr && label == own) return GTK_WINDOW(l->data);
    }
    return nullptr;
}

}  // namespace

void toggle_maximize(GtkWindow* window) {
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

void build_window_look(GtkWindow* window, GtkWidget* view, const WindowConfig& config) {
    install_style();
    // The window owns this copy of the label and frees it with itself, so the config need not
    // outlive the call.
    g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strdup(config.label.c_str()), g_free);
    gtk_window_set_title(window, config.title.c_str());
    GtkApplication* application = gtk_window_get_application(window);
    if (config.parent) {
        GtkWindow* parent = window_labelled(application, *config.parent);
        // The window already carries its own label here and may be in the application's list, so a
        // config naming itself as parent would find itself. A parent that is not open is no error:
        // the window simply stands alone.
        if (parent != nullptr && parent != window) gtk_window_set_transient_for(window, parent);
    }
    // An empty title bar widget: client-side decorations without a title bar.
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(titlebar, -1, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(titlebar), "quorvel-empty-titlebar");
    // Set while the window is still hidden, since GTK may not manage to change the decorations of
    // a visible one.
    gtk_window_set_titlebar(window, titlebar);
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
    // The page's minimum is the web view's own: the window's minimum is
    // then the page's with the menu bar above it.
    gtk_widget_set_size_request(view, static_cast<int>(config.min_width),
                                static_cast<int>(config.min_height));

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(buttons), "quorvel-window-buttons");
    // Aligned to the start both ways, the box keeps its natural size in the corner; filling the
    // overlay, it would lie over the whole page.
    gtk_widget_set_halign(buttons, GTK_ALIGN_START);
    gtk_widget_set_valign(buttons, GTK_ALIGN_START);
    gtk_widget_set_margin_start(buttons, 12);
    gtk_widget_set_margin_top(buttons, 18);
    gtk_box_pack_start(GTK_BOX(buttons),
                       window_button("close", "Close", G_CALLBACK(+[](GtkButton*, gpointer w) {
                                         gtk_window_close(GTK_WINDOW(w));
                                     }),
                                     window),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(buttons),
        window_button(
            "minimize", "Minimise",
            G_CALLBACK(+[](GtkButton*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }), window),
        FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(buttons),
        window_button("maximize", "Maximise",
                      G_CALLBACK(+[](GtkButton*, gpointer w) { toggle_maximize(GTK_WINDOW(w)); }),
                      window),
        FALSE, FALSE, 0);

    GtkWidget* overlay = gtk_overlay_new();
    // The view is the overlay's main child and so determines its size; what is added as an overlay
    // only floats above it.
    gtk_container_add(GTK_CONTAINER(overlay), view);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
    if (config.title_visible) {
        // Over the page's top edge, level with the buttons; clicks go through
        // to the page's drag bar.
        GtkWidget* title = gtk_label_new(config.title.c_str());
        gtk_style_context_add_class(gtk_widget_get_style_context(title), "quorvel-window-title");
        gtk_widget_set_halign(title, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(title, GTK_ALIGN_START);
        gtk_widget_set_margin_top(title, 15);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), title);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), title, TRUE);
    }

    // The window's own menu bar rather than the one an application window
    // adds by itself: its height is known here, before the window is shown.
    GtkWidget* bar = nullptr;
    // A plain GtkWindow gets no bar: it stays null, and the height added below stays 0.
    if (GTK_IS_APPLICATION_WINDOW(window)) {
        gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
        bar = window_menu_bar(application);
    }
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (bar != nullptr) gtk_box_pack_start(GTK_BOX(content), bar, FALSE, FALSE, 0);
    // Only the overlay expands, so all height gained by resizing goes to the page and the bar
    // keeps its own.
    gtk_box_pack_start(GTK_BOX(content), overlay, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), content);
    gtk_widget_show_all(content);
    // The title bar is not inside the content box, so showing that box does not reach it.
    gtk_widget_show(titlebar);

    // The page gets the size asked for; the window grows by the menu bar.
    int bar_height = 0;
    // Measured after the content is shown, because containers leave hidden children out of their
    // size.
    if (bar != nullptr) gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
    const int width = config.width > 0 ? static_cast<int>(config.width) : -1;
    // With a height of 650 and a bar of 30 the window opens at 680. A width or height of zero or
    // less becomes -1, which leaves that side to GTK's natural size, without the bar added.
    const int height = config.height > 0 ? static_cast<int>(config.height) + bar_height : -1;
    gtk_window_set_default_size(window, width, height);
}

}  // namespace quorvel::shell
