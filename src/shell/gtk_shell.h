// GtkShell: the desktop shell over GTK 3 and WebKitGTK. It owns the one web
// context (website data, the application's "quorvel" scheme, automation),
// the windows by label, and both ends of the bridge on the main thread:
// page calls go to the shell's built-ins (checked against the permission
// table by window label) or to the dispatcher (never checked); replies and
// events go back into the pages.
//
// Every Shell call may come from any thread (see platform/shell.h); the GTK
// work is posted to the main loop, and the calls that answer a fact wait
// for it there.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "platform/shell.h"
#include "platform/window_state.h"
#include "shell/app_context.h"

namespace quorvel::shell {

struct ShellOptions {
    bool automation = false;  // let WebKitWebDriver drive the windows
};

class GtkShell : public Shell, public std::enable_shared_from_this<GtkShell> {
  public:
    GtkShell(GtkApplication* application, AppContext context, ShellOptions options);
    ~GtkShell() override;

    // The dispatcher the pages' application commands go to; set once the
    // state exists, before the first window opens.
    void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

    std::optional<std::filesystem::path> app_data_dir() const override;
    void broadcast_event(std::string_view name, const Json& payload) override;
    bool open_window(const WindowConfig& config) override;
    bool close_window(std::string_view label) override;
    bool has_window(std::string_view label) const override;
    void clear_website_data(std::string_view label) override;

    void update_route(std::string_view route) override;

    // The menu's predefined items, on the focused window: the editing
    // commands on its page, close, minimize, maximize; and quit.
    void perform_predefined(std::string_view action);
    // Brings the main window to the front (another launch asked for it),
    // or the editor when the main window was closed.
    void present();
    // Remembers every open window's size, position and decorations.
    void save_window_states();

    struct Window;

  private:
    bool open_on_main(const WindowConfig& config);
    Window* find(std::string_view label) const;
    Window* focused() const;
    // Writes the window's remembered state, or every open window's for
    // nullptr, in one read and one write of the file.
    void remember(const Window* only);
    void restore(Window& window);
    std::optional<std::filesystem::path> window_state_file() const;
    void forget(const std::string& label);

    // The bridge, on the main thread.
    void on_message(Window& window, JSCValue* message);
    // Hands the reply to the page of the window numbered serial, if it is
    // still open; from any thread.
    void answer(std::uint64_t serial, std::uint64_t id, Reply reply);
    Window* find_serial(std::uint64_t serial) const;
    void run_builtin(Window& window, std::uint64_t id, const std::string& name, const Json& args);
    void emit_script(const std::string& script);

    static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);

    GtkApplication* application_;
    AppContext context_info_;
    ShellOptions options_;
    WebKitWebContext* context_ = nullptr;
    Dispatcher* dispatcher_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // main thread only

    // Replies go to windows by number: a label comes back with the next
    // window of its kind, which must not get the last one's answers.
    std::uint64_t next_serial_ = 1;  // main thread only
};

}  // namespace quorvel::shell
