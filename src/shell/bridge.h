// The bridge's end in one window. The shell gives the window's top frame a
// script with the window's secret (bridge_script.h); every call the page
// posts to the "quorvel" message handler is taken only from the
// application's own page at quorvel://localhost/ and only with that secret,
// so another frame or a forged message gets nothing. A taken call is read
// (an unreadable one is rejected with why), then handed to the shell's
// built-ins (checked against the permission table by the shell) or to the
// application's commands. Its reply, WebKit's settlement of the page's
// postMessage promise, is kept until the answer comes, from any thread, and
// reaches the page as [ok, text], text the JSON text of the value, which the
// page's script parses: in one piece, however large. A success of a
// megabyte or more is handed to the web process as a sealed file instead
// and reaches the page as [true, null, call], the page's script taking its
// bytes from the web process extension (reply_extension.cpp); when the
// extension does not keep the file, the text goes as above. A window that closes
// lets go of the replies it still keeps (WebKit settles each with
// undefined); an answer that comes for it later is dropped.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/dispatch.h"
#include "bridge/reply.h"
#include "util/json.h"

namespace quorvel::shell {

struct BridgeHandlers {
    // An application command, answered once through the resolver, from any
    // thread; false when there is no command of that name.
    std::function<bool(const std::string& name, const Json& args, Resolver resolve)> command;
    // One of the shell's own "plugin:" commands, answered at once.
    std::function<Reply(const std::string& name, const Json& args)> builtin;
};

class WindowBridge : public std::enable_shared_from_this<WindowBridge> {
  public:
    // Gives the content manager the bridge script, with a new secret, and
    // takes its messages; nothing when no secret could be made (a window
    // without a bridge must not open). Main thread only, as is everything
    // here but answer().
    static std::shared_ptr<WindowBridge> attach(WebKitUserContentManager* content,
                                                BridgeHandlers handlers);
    ~WindowBridge();
    WindowBridge(const WindowBridge&) = delete;
    WindowBridge& operator=(const WindowBridge&) = delete;

    // The web view of the content manager, once it exists: its address is
    // checked with every message.
    void set_view(WebKitWebView* view) { view_ = view; }

  private:
    WindowBridge(WebKitUserContentManager* content, std::string token, BridgeHandlers handlers);
    // Takes the message and keeps its reply (answered now or later); false
    // for a message that is not ours (WebKit settles it with undefined).
    bool on_message(JSCValue* message, WebKitScriptMessageReply* reply);
    // The call's answer, made into text here, on any thread; the main loop
    // hands it to the page if its window is still open.
    static void answer(const std::weak_ptr<WindowBridge>& bridge, std::uint64_t call, Reply reply);
    // Answers the kept call: a large success as a file the web process
    // extension hands to the page ([true, null, call]), else as its text.
    void settle(std::uint64_t call, bool ok, std::shared_ptr<const std::string> text);
    void settle_text(std::uint64_t call, bool ok, const std::string& text);
    // False when no file could be made; the answer then still owes the text.
    bool send_as_file(std::uint64_t call, std::shared_ptr<const std::string> text);
    // Settles the kept call with the value made in its script context.
    void return_value(std::uint64_t call, const std::function<JSCValue*(JSCContext*)>& make);

    // A kept reply and the script context its answer is made in.
    struct Kept {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };

    WebKitUserContentManager* content_;
    gulong handler_ = 0;
    std::string token_;
    BridgeHandlers handlers_;
    WebKitWebView* view_ = nullptr;
    std::uint64_t next_call_ = 1;
    std::map<std::uint64_t, Kept> kept_;
};

}  // namespace quorvel::shell
