// The look of the application's windows on Linux: client-side decorations
// with an empty title bar, so the page reaches the top edge; the close,
// minimise and maximise buttons over the page's top-left corner (at 12,18),
// and the title centred level with them when it is to be seen; the menu bar
// above the page. The description's sizes are the page's: the web
// view gets them, and the window is larger by the menu bar. A window with a
// parent (by label, among the application's windows) is kept above it. The
// window is left hidden: the page shows it once it has started.
#pragma once

#include <gtk/gtk.h>

#include "platform/shell.h"

namespace quorvel::shell {

void build_window_look(GtkWindow* window, GtkWidget* view, const WindowConfig& config);

// Maximizes the window, or gives a maximized one its size back.
void toggle_maximize(GtkWindow* window);

}  // namespace quorvel::shell
