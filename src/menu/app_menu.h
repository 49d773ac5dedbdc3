// The application menu: one menu bar shared by every window, as data (the
// shell turns it into its toolkit's menus), and what choosing one of the
// application's own items does. Own items either broadcast an "app-event"
// to every page (find, check for updates, zoom) or move the main window to
// a settings route. Predefined items (undo, copy, quit, close window...)
// are the shell's to perform; they carry the action name it knows them by.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace quorvel::menu {

struct MenuEntry {
    enum class Kind { Own, Predefined, Separator, Submenu };
    Kind kind = Kind::Separator;
    // Own: the id handle_menu_event receives. Predefined: its action name.
    std::string_view id;
    // Own items and submenus: the label shown. Predefined: the usual label.
    std::string_view label;
    // A toolkit accelerator ("<Primary>comma"), or empty for none.
    std::string_view accel;
    std::span<const MenuEntry> items;  // submenus only
};

// File, Edit, View (holding Zoom), Window and Help, in this order.
std::span<const MenuEntry> menu_bar();

// The names of the predefined actions the shell performs.
namespace predefined {
inline constexpr std::string_view kQuit = "quit";
inline constexpr std::string_view kUndo = "undo";
inline constexpr std::string_view kRedo = "redo";
inline constexpr std::string_view kCut = "cut";
inline constexpr std::string_view kCopy = "copy";
inline constexpr std::string_view kPaste = "paste";
inline constexpr std::string_view kSelectAll = "select_all";
inline constexpr std::string_view kCloseWindow = "close_window";
inline constexpr std::string_view kMinimize = "minimize";
inline constexpr std::string_view kMaximize = "maximize";
}  // namespace predefined

// The debug form of a menu id, as the unknown-id line prints it:
// MenuId("the id") with quotes and backslashes escaped.
std::string menu_id_debug(std::string_view id);

// Runs the own item's action: a broadcast to every window, or a move of the
// main window to a route (nothing without a main window). Any other id
// writes "unexpected menu event MenuId(...)" and a line break to `out`.
// Main thread; takes no lock and touches no database.
void handle_menu_event(const AppHandle& app, std::string_view id, std::FILE* out = stdout);

}  // namespace quorvel::menu
