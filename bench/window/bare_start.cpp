// quorvel-bare-start: the baseline of the start-up benchmark (bench/window).
// A bare WebKitGTK window, created hidden, loads one static page from a
// custom scheme of its own; the page asks to be shown once it has loaded,
// as the application's page does, and the window is shown. The program then
// runs until it is ended (SIGTERM) or its window is closed. Its title is
// "Quorvel", the main window's, so that both are found on the display the
// same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Quorvel</title></head>"
    "<body><div id=\"app\">Quorvel</div><script>"
    "window.webkit.messageHandlers.bare.postMessage('show');"
    "</script></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(
        kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()),
                                     "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "quorvel-bare-start: no display (run it under xvfb-run)\n");
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "bare", &serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvel");
    gtk_window_set_default_size(GTK_WINDOW(window), 550, 650);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(content, "script-message-received::bare",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*,
                                    gpointer w) { gtk_window_present(GTK_WINDOW(w)); }),
                     window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bare://page/index.html");
    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    return 0;
}
