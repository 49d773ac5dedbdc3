/*
 * Turns the application's menu entries into a GMenu model and a matching set of actions, then
 * gives the model to the application. install_menu_bar stores the two handlers on the application
 * and passes the entries to build_menu, which calls itself for submenus and add_action for items
 * that can be chosen. An activated action goes through its ActionData to one of the two handlers,
 * with its own name as the id. window_menu_bar makes a widget from the model the application
 * holds, so it depends on that model being set first.
 */
#include "shell/menu_bar.h"

#include <string>

#include "menu/app_menu.h"

namespace quorvel::shell {

namespace {

using menu::MenuEntry;

struct Handlers {
    MenuHandler own;
    MenuHandler predefined;
};

// One per action, freed with its signal connection. It only borrows the handlers, which must
// outlive the action's last activation.
struct ActionData {
    Handlers* handlers;
    bool own;
};

void add_action(GtkApplication* application, Handlers* handlers, const MenuEntry& entry) {
    const std::string name(entry.id);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    auto* data = new ActionData{handlers, entry.kind == MenuEntry::Kind::Own};
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer d) {
            auto* ad = static_cast<ActionData*>(d);
            // The view points into the action's own name, so a handler that keeps the id must copy
            // it.
            const std::string_view id = g_action_get_name(G_ACTION(a));
            (ad->own ? ad->handlers->own : ad->handlers->predefined)(id);
        }),
        data, [](gpointer d, GClosure*) { delete static_cast<ActionData*>(d); },
        static_cast<GConnectFlags>(0));
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
    // The application's action map holds its own reference, so the local one is dropped.
    g_object_unref(action);
    if (!entry.accel.empty()) {
        // Accelerators need the prefixed name: an id "close" is registered as "close" but
        // addressed as "app.close". The accelerator array ends with nullptr.
        const std::string detailed = "app." + name;
        const std::string accel(entry.accel);
        const char* accels[] = {accel.c_str(), nullptr};
        gtk_application_set_accels_for_action(application, detailed.c_str(), accels);
    }
}

// The entries as menu sections: a separator starts a new section.
GMenu* build_menu(GtkApplication* application, Handlers* handlers,
                  std::span<const MenuEntry> entries) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    // Empty sections are dropped, so A, separator, separator, B gives two sections, not three. The
    // local reference is released either way, so `section` must be replaced before it is used
    // again.
    auto close_section = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
            g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
        }
        g_object_unref(section);
    };
    for (const MenuEntry& entry : entries) {
        const std::string label(entry.label);
        switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                close_section();
                section = g_menu_new();
                break;
            case MenuEntry::Kind::Submenu: {
                GMenu* sub = build_menu(application, handlers, entry.items);
                g_menu_append_submenu(section, label.c_str(), G_MENU_MODEL(sub));
                g_object_unref(sub);
                break;
            }
            case MenuEntry::Kind::Own:
            case MenuEntry::Kind::Predefined: {
                add_action(application, handlers, entry);
                const std::string detailed = "app." + std::string(entry.id);
                g_menu_append(section, label.c_str(), detailed.c_str());
                break;
            }
        }
    }
    close_section();
    return menu;
}

}  // namespace

GtkWidget* window_menu_bar(GtkApplication* application) {
    GMenuModel* menu = application ? gtk_application_get_menubar(application) : nullptr;
    if (menu == nullptr) return nullptr;
    gboolean shown_by_desktop = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-shell-shows-menubar", &shown_by_desktop, nullptr);
    return shown_by_desktop ? nullptr : gtk_menu_bar_new_from_model(menu);
}

void install_menu_bar(GtkApplication* application, MenuHandler own, MenuHandler predefined) {
    // The handlers live as long as the application.
    auto* handlers = new Handlers{std::move(own), std::move(predefined)};
    g_object_set_data_full(G_OBJECT(application), "quorvel-menu-handlers", handlers,
                           [](gpointer h) { delete static_cast<Handlers*>(h); });
    GMenu* bar = build_menu(application, handlers, menu::menu_bar());
    gtk_application_set_menubar(application, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

}  // namespace quorvel::shell
