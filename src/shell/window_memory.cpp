/*
 * Carries window states between the file and the live windows, with each window's normal field as
 * the copy in between.
 */
#include "shell/window_memory.h"

#include <gdk/gdkx.h>

namespace quorvel::shell {

void restore_window(ShellWindow& window, const std::filesystem::path& file) {
    const WindowStates states = load_window_states(file);
    const auto it = states.find(window.label);
    if (it == states.end()) return;
    const WindowState& s = it->second;
    gtk_window_set_default_size(window.window, s.width, s.height);
    // A place is used only when both coordinates were stored.
    if (s.x && s.y && GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window.window)))) {
        gtk_window_move(window.window, *s.x, *s.y);
    }
    gtk_window_set_decorated(window.window, s.decorated ? TRUE : FALSE);
    // Saving starts from this field, so the restored values survive into the next save.
    window.normal = s;
}

void remember_windows(const std::vector<const ShellWindow*>& windows,
                      const std::filesystem::path& file) {
    WindowStates states = load_window_states(file);
    for (const ShellWindow* w : windows) {
        // Size and place come from the stored field, not from the window as it stands; only the
        // decoration is asked of GTK.
        WindowState s = w->normal;
        s.decorated = gtk_window_get_decorated(w->window) != FALSE;
        states[w->label] = s;
    }
    (void)save_window_states(file, states);
}

}  // namespace quorvel::shell
