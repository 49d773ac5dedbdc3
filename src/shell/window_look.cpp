#include "shell/window_look.h"

namespace quorvel::shell {

namespace {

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
.quorvel-window-buttons button:hover { filter: brightness(0.85); }
)css";

void install_style() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kButtonStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

GtkWidget* window_button(const char* style, const char* tooltip, GCallback on_click,
                         GtkWindow* window) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), style);
    gtk_widget_set_can_focus(button, FALSE);
    g_signal_connect(button, "clicked", on_click, window);
    return button;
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
    gtk_window_set_title(window, config.title.c_str());
    // An empty title bar widget: client-side decorations without a title bar.
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(titlebar, -1, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(titlebar), "quorvel-empty-titlebar");
    gtk_window_set_titlebar(window, titlebar);
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);

    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width);
    hints.min_height = static_cast<int>(config.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_default_size(window, static_cast<int>(config.width),
                                static_cast<int>(config.height));

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(buttons), "quorvel-window-buttons");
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
    gtk_container_add(GTK_CONTAINER(overlay), view);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show_all(overlay);
    gtk_widget_show(titlebar);
}

}  // namespace quorvel::shell
