// The look of the application's windows on Linux: client-side decorations
// with an empty title bar, so the page reaches the top edge; the close,
// minimise and maximise buttons over the page's top-left corner (at 12,18);
// sizes and minimum sizes from the window's description. The window is left
// hidden: the page shows it once it has started.
#pragma once

#include <gtk/gtk.h>

#include "platform/shell.h"

namespace quorvel::shell {

void build_window_look(GtkWindow* window, GtkWidget* view, const WindowConfig& config);

// Maximizes the window, or gives a maximized one its size back.
void toggle_maximize(GtkWindow* window);

}  // namespace quorvel::shell
