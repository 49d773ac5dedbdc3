#include "shell/bridge.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/bridge_message.h"
#include "shell/bridge_script.h"
#include "shell/main_thread.h"
#include "shell/page_scheme.h"
#include "util/encrypt/random.h"

namespace quorvel::shell {

namespace {

constexpr const char* kHandlerName = "quorvel";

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
        content, "script-message-received::quorvel",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
            static_cast<WindowBridge*>(self)->on_message(
                webkit_javascript_result_get_js_value(result));
        }),
        bridge.get());
    webkit_user_content_manager_register_script_message_handler(content, kHandlerName);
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
}

void WindowBridge::on_message(JSCValue* message) {
    // Only the application's own pages speak to the bridge, and only through
    // the script the shell gave to the page's top frame: a message without
    // that script's secret (another frame's, a forged one) has no call of
    // ours to answer and is dropped.
    if (view_ == nullptr || !is_own_address(webkit_web_view_get_uri(view_))) return;
    const auto token = text_property(message, "token");
    if (!token || !same_secret(*token, token_)) return;
    const auto id = id_property(message);
    if (!id) return;
    const std::weak_ptr<WindowBridge> self = weak_from_this();

    // From here on every message is answered, the unreadable ones with why.
    const auto text = text_property(message, "call");
    if (!text) {
        answer(self, *id, Reply::reject("The call could not be read: it carries no text"));
        return;
    }
    auto call = read_bridge_call(*text);
    if (!call) {
        answer(self, *id, Reply::reject(call.error()));
        return;
    }
    if (call->cmd.starts_with("plugin:")) {
        answer(self, *id, handlers_.builtin(call->cmd, call->args));
        return;
    }
    const bool taken = handlers_.command(
        call->cmd, call->args, [self, id](Reply reply) { answer(self, *id, std::move(reply)); });
    if (!taken) answer(self, *id, Reply::reject(command_not_found_text(call->cmd)));
}

// Called on any thread: the reply's text is made here, the main loop only
// hands it to the page. A small reply goes inside the script that settles
// its call; a large one goes beside it, as the argument `text` of a function
// the page runs, so that it crosses to the page once, in one piece, and is
// parsed there as JSON rather than as script. Nothing of it stays behind in
// the shell, and no address ever serves it.
void WindowBridge::answer(const std::weak_ptr<WindowBridge>& bridge, std::uint64_t id,
                          Reply reply) {
    auto text = std::make_shared<const std::string>(reply.json_text());
    const std::string call = std::to_string(id) + "," + (reply.ok ? "true" : "false");
    if (text->size() <= kInlineReplyLimit) {
        std::string script = "window.__quorvel.settle(" + call + "," + *text + ")";
        post_to_main([bridge, script = std::move(script)] {
            auto self = bridge.lock();
            if (!self || self->view_ == nullptr) return;  // its window closed meanwhile
            webkit_web_view_evaluate_javascript(self->view_, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        });
        return;
    }
    post_to_main([bridge, call, text = std::move(text)]() mutable {
        auto self = bridge.lock();
        if (!self || self->view_ == nullptr) return;
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "text", variant_of(std::move(text)));
        // WebKit reads the arguments but never takes them over, floating or
        // not: the shell holds them, and lets go of them (and of the reply's
        // text they share) once WebKit has copied them for the page.
        GVariant* held = g_variant_ref_sink(g_variant_builder_end(&arguments));
        const std::string body = "window.__quorvel.settleText(" + call + ",text)";
        webkit_web_view_call_async_javascript_function(self->view_, body.c_str(),
                                                       static_cast<gssize>(body.size()), held,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
        g_variant_unref(held);
    });
}

}  // namespace quorvel::shell
