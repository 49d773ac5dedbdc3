#include "shell/window_icon.h"

#include <gtk/gtk.h>

namespace quorvel::shell {

void set_default_window_icon(std::span<const unsigned char> rgba) {
    if (rgba.size() != kWindowIconBytes) return;
    // The bytes are static, so the image reads them in place.
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                 kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
}

}  // namespace quorvel::shell
