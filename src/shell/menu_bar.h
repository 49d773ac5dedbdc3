// The application menu on GTK: every item of menu::menu_bar() becomes the
// action "app.<id>" of the application, with its accelerator, and the
// GMenu becomes the menu bar that each window shows. Choosing an item, by
// the menu, its keys or D-Bus (org.gtk.Actions.Activate), calls `own` with
// an own item's id, or `predefined` with a predefined item's action name.
// Main thread only; install once, when the application starts up.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

namespace quorvel::shell {

using MenuHandler = std::function<void(std::string_view id)>;

void install_menu_bar(GtkApplication* application, MenuHandler own, MenuHandler predefined);

// A menu bar of the application's menu for one window to place above its
// page, or nullptr when there is no menu or the desktop shows it itself.
GtkWidget* window_menu_bar(GtkApplication* application);

}  // namespace quorvel::shell
