// GtkShell: the desktop shell over GTK 3 and WebKitGTK. It owns the one web
// context (web_context.h), the windows by label (shell_window.h) with what
// is remembered of them (window_memory.h), and each window's bridge
// (bridge.h), whose calls go to the shell's built-ins (checked against the
// permission table by window label) or to the dispatcher (never checked);
// events go to every page.
//
// Every Shell call may come from any thread (see platform/shell.h); the GTK
// work is posted to the main loop, and the calls that answer a fact wait
// for it there.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "platform/shell.h"
#include "shell/app_context.h"
#include "shell/shell_window.h"

namespace quorvel::shell {

struct ShellOptions {
    bool automation = false;  // let WebKitWebDriver drive the windows
};

class GtkShell : public Shell {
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

  private:
    bool open_on_main(const WindowConfig& config);
    ShellWindow* find(std::string_view label) const;
    ShellWindow* focused() const;
    // Writes the window's remembered state, or every open window's for
    // nullptr, in one read and one write of the file.
    void remember(const ShellWindow* only);
    std::optional<std::filesystem::path> window_state_file() const;
    // The shell's own commands, for the window's page.
    Reply run_builtin(ShellWindow& window, const std::string& name, const Json& args);
    void emit_script(const std::string& script);

    GtkApplication* application_;
    AppContext context_info_;
    ShellOptions options_;
    WebKitWebContext* context_ = nullptr;
    Dispatcher* dispatcher_ = nullptr;
    WindowHooks hooks_;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;  // main thread only
};

}  // namespace quorvel::shell
