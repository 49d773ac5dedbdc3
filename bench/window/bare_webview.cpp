// quorvel-bare-webview: the baseline of the bridge round-trip benchmark
// (bench/window). A bare WebKitGTK window loads bare.html from the folder it
// is given, over a custom scheme of its own, and answers every call the page
// posts at once with the same reply text, read from a file, by evaluating
// settle(id, true, TEXT) in the page. The page times its calls by itself
// (round_trips.js) and posts the figures, which are printed as one JSON line
// on standard output; then the program ends. A failure is a line on
// standard error and exit status 1.
//
//   quorvel-bare-webview PAGE_FOLDER REPLY_FILE CALLS WARMUP
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Counted from just before the window is built, so the limit covers loading, warm-up and measured
// calls together.
constexpr guint kTimeoutSeconds = 120;

// The state shared by the callbacks. It lives on main's stack and each callback gets its address
// as user data, which holds because gtk_main returns before main does. status starts at 1, so only
// an explicit end with 0 counts as success.
struct Run {
    std::filesystem::path folder;
    std::string reply;
    WebKitWebView* view = nullptr;
    int status = 1;
    bool ended = false;
};

// The first call decides the outcome and later ones do nothing: a load failure reported after the
// figures have been printed changes neither the output nor the status. gtk_main_quit only asks the
// loop to return, so the caller still runs on to its own end.
void end(Run& run, int status, const std::string& text) {
    if (run.ended) return;
    run.ended = true;
    run.status = status;
    if (status == 0) {
        std::printf("%s\n", text.c_str());
    } else {
        std::fprintf(stderr, "quorvel-bare-webview: %s\n", text.c_str());
    }
    gtk_main_quit();
}

// Gives nullopt when the file cannot be opened or reading breaks off. An empty file is not a
// failure here and gives an empty string, which main refuses separately for the reply.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// The whole text must be one unsigned decimal number: "12" gives 12, while "", "-1", "12x" and a
// number too large for unsigned give nullopt.
std::optional<unsigned> count_of(std::string_view text) {
    unsigned n = 0;
    const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || rest != text.data() + text.size()) return std::nullopt;
    return n;
}

const char* content_type_of(const std::filesystem::path& path) {
    const auto ext = path.extension();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    return "application/octet-stream";
}

// Files of the page folder, by name; nothing outside it.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& run = *static_cast<Run*>(data);
    const std::string name = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string> text;
    if (name.find("..") == std::string::npos) text = read_file(run.folder / name.substr(1));
    if (!text) {
        GError* error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no file %s in the page", name.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto size = static_cast<gssize>(text->size());
    // g_bytes_new copies the text, so the stream does not depend on this function's local string.
    // The stream holds its own reference to the bytes, hence both are released below.
    GBytes* bytes = g_bytes_new(text->data(), text->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, size, content_type_of(name));
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A call is {"id":N,...} and is answered at once; anything else ends the run.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return end(run, 1, "the page posted something not a text");
    gchar* raw = jsc_value_to_string(value);
    const std::string text(raw);
    g_free(raw);
    constexpr std::string_view kCall = "{\"id\":";
    if (text.starts_with(kCall)) {
        // The digits lie between the prefix and the first comma: in {"id":17,"cmd":"x"} the prefix
        // takes 6 characters and the comma is at 8, so two characters, "17", are taken. With no
        // comma the rest of the message is taken, closing brace included, and count_of refuses it.
        const auto digits = text.substr(kCall.size(), text.find(',') - kCall.size());
        if (!count_of(digits)) return end(run, 1, "a call without a number: " + text);
        // The reply is pasted in unquoted, so the file must hold a JavaScript expression, such as
        // JSON: id 17 and reply {"a":1} give settle(17,true,{"a":1}).
        const std::string script = "settle(" + digits + ",true," + run.reply + ")";
        // No completion callback is passed, so an exception thrown by the script goes unnoticed
        // here; a page left waiting by it is ended by the timeout.
        webkit_web_view_evaluate_javascript(run.view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    } else if (text.starts_with("{\"done\":")) {
        end(run, 0, text);
    } else {
        end(run, 1, "the page failed: " + text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: quorvel-bare-webview PAGE_FOLDER REPLY_FILE CALLS WARMUP\n");
        return 2;
    }
    Run run;
    run.folder = argv[1];
    const auto reply = read_file(argv[2]);
    const auto calls = count_of(argv[3]);
    const auto warmup = count_of(argv[4]);
    if (!reply || reply->empty()) {
        std::fprintf(stderr, "quorvel-bare-webview: cannot read the reply file %s\n", argv[2]);
        return 1;
    }
    // WARMUP may be 0. Wrong arguments exit with 2, unlike the 1 of a failed run.
    if (!calls || !warmup || *calls == 0) {
        std::fprintf(stderr, "quorvel-bare-webview: CALLS and WARMUP are counts, CALLS above 0\n");
        return 2;
    }
    run.reply = *reply;
    while (!run.reply.empty() && (run.reply.back() == '\n' || run.reply.back() == '\r')) {
        run.reply.pop_back();
    }
    // Comes after the argument checks, so those report their errors even without a display.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "quorvel-bare-webview: no display (run it under xvfb-run)\n");
        return 1;
    }

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "bare", &serve, &run, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler name is registered, so that no message can arrive while nobody
    // listens.
    g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), &run);
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
    // The view keeps its own reference to the manager.
    g_object_unref(content);

    // Returning TRUE keeps WebKit from showing its own error page.
    g_signal_connect(run.view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer data) -> gboolean {
                         end(*static_cast<Run*>(data), 1,
                             std::string("cannot load ") + uri + ": " + error->message);
                         return TRUE;
                     }),
                     &run);
    // Without this a crashed page would only be noticed at the timeout.
    g_signal_connect(
        run.view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            end(*static_cast<Run*>(data), 1, "the web process ended");
        }),
        &run);
    g_timeout_add_seconds(
        kTimeoutSeconds,
        +[](gpointer data) -> gboolean {
            end(*static_cast<Run*>(data), 1,
                "the page did not finish in " + std::to_string(kTimeoutSeconds) + " s");
            return G_SOURCE_REMOVE;
        },
        &run);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    // TRUE stops GTK from destroying the window on close; main destroys it once the loop has
    // returned.
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         end(*static_cast<Run*>(data), 1, "the window was closed");
                         return TRUE;
                     }),
                     &run);
    gtk_widget_show_all(window);

    // Both counts passed count_of, so they are plain digits and need no escaping in the query.
    const std::string address =
        "bare://page/bare.html?calls=" + std::string(argv[3]) + "&warmup=" + argv[4];
    webkit_web_view_load_uri(run.view, address.c_str());
    gtk_main();

    // Takes the view down with it while run still exists for any late callback.
    gtk_widget_destroy(window);
    g_object_unref(context);
    return run.status;
}
