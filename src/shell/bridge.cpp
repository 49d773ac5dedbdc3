#include "shell/bridge.h"

#include <gio/gunixfdlist.h>

#include <optional>
#include <string_view>
#include <utility>

#include "bridge/bridge_message.h"
#include "shell/bridge_script.h"
#include "shell/main_thread.h"
#include "shell/page_scheme.h"
#include "shell/reply_file.h"
#include "util/encrypt/random.h"

namespace quorvel::shell {

namespace {

constexpr const char* kHandlerName = "quorvel";
// The web process extension's message for a reply handed over as a file.
constexpr const char* kReplyMessage = "quorvel-reply";
// From this size on a success crosses as a file: a script value of tens of
// megabytes costs the shell seconds to make and to send.
constexpr std::size_t kFileReplyFrom = std::size_t{1} << 20;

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

std::shared_ptr<WindowBridge> WindowBridge::attach(WebKitUserContentManager* content,
                                                   BridgeHandlers handlers) {
    auto token = util::encrypt::random_hex(16);
    if (!token) return nullptr;
    std::shared_ptr<WindowBridge> bridge(
        new WindowBridge(content, std::move(*token), std::move(handlers)));
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(bridge->token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    bridge->handler_ = g_signal_connect(
        content, "script-message-with-reply-received::quorvel",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                       WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
            return static_cast<WindowBridge*>(self)->on_message(message, reply) ? TRUE : FALSE;
        }),
        bridge.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                           nullptr);
    return bridge;
}

WindowBridge::WindowBridge(WebKitUserContentManager* content, std::string token,
                           BridgeHandlers handlers)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      token_(std::move(token)),
      handlers_(std::move(handlers)) {}

WindowBridge::~WindowBridge() {
    // The content manager may outlive its window: it must not call in here.
    if (handler_ != 0) g_signal_handler_disconnect(content_, handler_);
    webkit_user_content_manager_unregister_script_message_handler(content_, kHandlerName);
    g_object_unref(content_);
    // Replies still kept are let go of: WebKit settles each one itself.
    for (auto& [call, kept] : kept_) {
        webkit_script_message_reply_unref(kept.reply);
        g_object_unref(kept.context);
    }
}

bool WindowBridge::on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    // Only the application's own pages speak to the bridge, and only through
    // the script the shell gave to the page's top frame: a message without
    // that script's secret (another frame's, a forged one) has no call of
    // ours to answer and gets nothing.
    if (view_ == nullptr || !is_own_address(webkit_web_view_get_uri(view_))) return false;
    const auto token = text_property(message, "token");
    if (!token || !same_secret(*token, token_)) return false;

    // From here on every message is answered, the unreadable ones with why.
    const std::uint64_t id = next_call_++;
    kept_.emplace(id, Kept{webkit_script_message_reply_ref(reply),
                           JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
    const std::weak_ptr<WindowBridge> self = weak_from_this();
    const auto text = text_property(message, "call");
    if (!text) {
        answer(self, id, Reply::reject("The call could not be read: it carries no text"));
        return true;
    }
    auto call = read_bridge_call(*text);
    if (!call) {
        answer(self, id, Reply::reject(call.error()));
        return true;
    }
    if (call->cmd.starts_with("plugin:")) {
        answer(self, id, handlers_.builtin(call->cmd, call->args));
        return true;
    }
    const bool taken = handlers_.command(call->cmd, call->args, [self, id](Reply answered) {
        answer(self, id, std::move(answered));
    });
    if (!taken) answer(self, id, Reply::reject(command_not_found_text(call->cmd)));
    return true;
}

void WindowBridge::answer(const std::weak_ptr<WindowBridge>& bridge, std::uint64_t call,
                          Reply reply) {
    const bool ok = reply.ok;
    auto text = std::make_shared<const std::string>(reply.text ? std::move(*reply.text)
                                                               : reply.json_text());
    post_to_main([bridge, call, ok, text = std::move(text)] {
        if (auto self = bridge.lock()) self->settle(call, ok, text);
    });
}

void WindowBridge::settle(std::uint64_t call, bool ok, std::shared_ptr<const std::string> text) {
    if (!kept_.contains(call)) return;
    if (ok && text->size() >= kFileReplyFrom && view_ != nullptr && send_as_file(call, text)) {
        return;
    }
    settle_text(call, ok, *text);
}

void WindowBridge::settle_text(std::uint64_t call, bool ok, const std::string& text) {
    // The text crosses as it is, one string the page parses; a reply's text
    // is UTF-8 by construction and holds no NUL (JSON escapes it). Made from
    // its bytes, with their length, the string takes JavaScriptCore's direct
    // UTF-8 reading, several times quicker than that of a C string, and is
    // copied only there.
    return_value(call, [ok, &text](JSCContext* context) {
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* string = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        JSCValue* value = jsc_value_new_array(context, G_TYPE_BOOLEAN, ok ? TRUE : FALSE,
                                              JSC_TYPE_VALUE, string, G_TYPE_NONE);
        g_object_unref(string);
        return value;
    });
}

bool WindowBridge::send_as_file(std::uint64_t call, std::shared_ptr<const std::string> text) {
    const auto fd = sealed_file_of(*text);
    if (!fd) return false;
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&*fd, 1);  // takes the descriptor
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(kReplyMessage, g_variant_new("(t)", call), fds);
    g_object_unref(fds);
    struct Sent {
        std::weak_ptr<WindowBridge> bridge;
        std::uint64_t call;
        std::shared_ptr<const std::string> text;
    };
    // The extension answers once it keeps the file; without it (or when it
    // could not) the text goes the usual way, so the page always gets it.
    webkit_web_view_send_message_to_page(
        view_, message, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
            WebKitUserMessage* answer =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            const bool kept =
                answer != nullptr && webkit_user_message_get_parameters(answer) == nullptr;
            if (answer != nullptr) g_object_unref(answer);
            auto self = sent->bridge.lock();
            if (!self) return;
            if (!kept) {
                self->settle_text(sent->call, true, *sent->text);
                return;
            }
            const std::uint64_t id = sent->call;
            self->return_value(id, [id](JSCContext* context) {
                GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
                g_ptr_array_add(items, jsc_value_new_boolean(context, TRUE));
                g_ptr_array_add(items, jsc_value_new_null(context));
                g_ptr_array_add(items, jsc_value_new_number(context, static_cast<double>(id)));
                JSCValue* value = jsc_value_new_array_from_garray(context, items);
                g_ptr_array_unref(items);
                return value;
            });
        },
        new Sent{weak_from_this(), call, std::move(text)});
    return true;
}

void WindowBridge::return_value(std::uint64_t call,
                                const std::function<JSCValue*(JSCContext*)>& make) {
    const auto it = kept_.find(call);
    if (it == kept_.end()) return;
    const Kept kept = it->second;
    kept_.erase(it);
    JSCValue* value = make(kept.context);
    webkit_script_message_reply_return_value(kept.reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(kept.reply);
    g_object_unref(kept.context);
}

}  // namespace quorvel::shell
