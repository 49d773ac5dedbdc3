// The application's extension of WebKit's web process (loaded by WebKit
// from the folder the shell names, one instance per web process). It
// carries a large reply's bytes to the page without turning them into a
// script value on the way: the shell sends the reply's JSON text as a
// sealed memory file with the user message "quorvel-reply" (parameters
// (call id), one file descriptor) and gets an empty answer once the file is
// kept here, or an error message when it was not. The page's bridge script
// then takes the bytes with __quorvel_take_reply(call id), which answers a
// Uint8Array holding them (the file closed and forgotten), or null for a
// call that has none here or whose bytes could not be read. The function
// exists only in the main frame of the application's own pages, and a page
// that navigates loses the files it had not taken.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

#include "shell/own_origin.h"

namespace {

constexpr const char* kMessage = "quorvel-reply";
constexpr const char* kTakeFunction = "__quorvel_take_reply";

// The files not yet taken, by the page they are for and the call's id.
using Key = std::pair<guint64, guint64>;
std::map<Key, int>& kept_files() {
    static std::map<Key, int> files;
    return files;
}

void forget_page(guint64 page) {
    auto& files = kept_files();
    for (auto it = files.lower_bound({page, 0}); it != files.end() && it->first.first == page;) {
        close(it->second);
        it = files.erase(it);
    }
}

void answer(WebKitUserMessage* message, const char* error) {
    if (error != nullptr) g_warning("quorvel reply not kept: %s", error);
    // A reply with parameters means a failure; the shell then sends text.
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kMessage, error ? g_variant_new_string(error) : nullptr));
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)")) ||
        fds == nullptr || g_unix_fd_list_get_length(fds) != 1) {
        answer(message, "the message carries no call id and file");
        return TRUE;
    }
    guint64 call = 0;
    g_variant_get(parameters, "(t)", &call);
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a copy of ours
    if (fd < 0) {
        answer(message, "the file could not be taken");
        return TRUE;
    }
    const Key key{webkit_web_page_get_id(page), call};
    auto& files = kept_files();
    if (auto old = files.find(key); old != files.end()) close(old->second);
    files[key] = fd;
    answer(message, nullptr);
    return TRUE;
}

// Reads the whole file into the buffer; false on a short or failed read.
bool read_all(int fd, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Asks for the buffer's memory in huge pages, where the system lends them
// on request: a large reply's tens of thousands of first touches become a
// few dozen. Only a hint; nothing changes where it is not taken.
void huge_pages_for(void* data, std::size_t size) {
    constexpr std::uintptr_t kPage = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The bytes of the call's reply as a Uint8Array of the page's own heap (a
// buffer over memory of ours is not allowed there), or null. The array is
// made by the engine itself, never through the page's globals, which a
// script of the page may have replaced by then.
JSCValue* take_reply(double call_id, gpointer page_id) {
    JSCContext* context = jsc_context_get_current();
    const guint64 page = *static_cast<guint64*>(page_id);
    auto& files = kept_files();
    // A call id is a whole number a double holds exactly; anything else has no file.
    constexpr double kLargestExact = 9007199254740991.0;
    const bool whole = call_id >= 0 && call_id <= kLargestExact &&
                       call_id == static_cast<double>(static_cast<guint64>(call_id));
    const auto it = whole ? files.find({page, static_cast<guint64>(call_id)}) : files.end();
    if (it == files.end()) return jsc_value_new_null(context);
    const int fd = it->second;
    files.erase(it);
    struct stat status {};
    JSCValue* bytes = nullptr;
    if (fstat(fd, &status) == 0 && status.st_size >= 0) {
        const auto wanted = static_cast<std::size_t>(status.st_size);
        bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, wanted);
        gsize size = 0;
        void* data = bytes != nullptr && jsc_value_is_typed_array(bytes)
                         ? jsc_value_typed_array_get_data(bytes, &size)
                         : nullptr;
        huge_pages_for(data, size);
        if (size != wanted || (wanted > 0 && !read_all(fd, static_cast<char*>(data), wanted))) {
            g_clear_object(&bytes);
        }
    }
    close(fd);
    if (bytes == nullptr) {
        jsc_context_clear_exception(context);  // an allocation refused, say
        return jsc_value_new_null(context);
    }
    return bytes;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    const guint64 page_id = webkit_web_page_get_id(page);
    forget_page(page_id);
    const char* uri = webkit_frame_get_uri(frame);
    if (uri == nullptr || !quorvel::shell::is_own_address(uri)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* take = jsc_value_new_function(
        context, kTakeFunction, G_CALLBACK(take_reply), new guint64(page_id),
        [](gpointer data) { delete static_cast<guint64*>(data); }, JSC_TYPE_VALUE, 1,
        G_TYPE_DOUBLE);
    jsc_context_set_value(context, kTakeFunction, take);
    g_object_unref(take);
    g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
    // A page that goes (its window closed) lets go of its files.
    g_object_weak_ref(
        G_OBJECT(page),
        [](gpointer id, GObject*) {
            forget_page(*static_cast<guint64*>(id));
            delete static_cast<guint64*>(id);
        },
        new guint64(webkit_web_page_get_id(page)));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
