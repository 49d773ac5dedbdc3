/*
 * Answers the page's calls to the shell itself, each settled in one Reply before call_builtin
 * returns. call_builtin splits the name into family and command, asks the permission table about
 * the calling window's label, and only then picks the branch that does the work. The helpers above
 * it read arguments leniently and then reject what they cannot use, so bad input from the page
 * ends as a rejection with a text. GTK and GIO do the visible work, and events go back out through
 * the emit function the caller passes in.
 */
#include "shell/builtins.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "error/app_error.h"
#include "permissions/permissions.h"
#include "shell/window_look.h"
#include "util/clip.h"

namespace quorvel::shell {

namespace {

// Arguments that are no object, a missing key and a value that is no string all come back as "",
// so {"url": 5} reads like {}. Callers must treat "" as not given, and they do by rejecting it.
std::string text_arg(const Json& args, const char* key) {
    if (!args.is_object()) return {};
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_web_address(std::string_view url) {
    auto lower = std::string(url.substr(0, 8));
    for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

Reply open_url(const Json& args) {
    const std::string url = text_arg(args, "url");
    // Whatever the grant's scope allows, only web addresses leave the shell.
    if (!is_web_address(url)) return Reply::reject("Only http and https addresses can be opened");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // GLib's message is copied out before the error that owns it is cleared.
        std::string text = error ? error->message : "The address could not be opened";
        g_clear_error(&error);
        return Reply::reject(text);
    }
    return Reply::unit();
}

// The item to reveal: an absolute path to something that exists, as the
// system resolves it (links and "..").
TextResult<std::filesystem::path> item_to_reveal(const std::string& path) {
    if (path.empty()) return fail_text("No path to reveal");
    const std::filesystem::path given(path);
    if (!given.is_absolute()) {
        return fail_text("Only an absolute path can be revealed: " + util::clip_text(path));
    }
    std::error_code ec;
    // canonical fails for a path that does not exist, and with the error code it reports this
    // instead of throwing, so the page gets a rejection.
    auto item = std::filesystem::canonical(given, ec);
    if (ec) return fail_text("There is no item at " + util::clip_text(path));
    return item;
}

// The file manager's own "show this item" call, else the folder that holds
// the item opened (a folder, never the item itself: a file is never run).
Reply reveal_item(const Json& args) {
    auto item = item_to_reveal(text_arg(args, "path"));
    if (!item) return Reply::reject(item.error());
    GFile* file = g_file_new_for_path(item->c_str());
    gchar* uri = g_file_get_uri(file);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus != nullptr) {
        const gchar* uris[] = {uri, nullptr};
        // The wait is at most 2000 ms, as the main thread stands still meanwhile. The error is not
        // asked for: whatever the cause, a null result only leads to the folder being opened
        // below.
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (result) {
            shown = true;
            g_variant_unref(result);
        }
        g_object_unref(bus);
    }
    if (!shown) {
        // The path is already resolved, so this is the real parent: for /srv/docs/a.txt the folder
        // /srv/docs is opened.
        const std::filesystem::path holder = item->has_parent_path() ? item->parent_path() : *item;
        std::error_code ec;
        if (std::filesystem::is_directory(holder, ec)) {
            GFile* folder_file = g_file_new_for_path(holder.c_str());
            gchar* folder = g_file_get_uri(folder_file);
            shown = g_app_info_launch_default_for_uri(folder, nullptr, &error) != FALSE;
            g_free(folder);
            g_object_unref(folder_file);
        }
    }
    g_free(uri);
    g_object_unref(file);
    if (!shown) {
        // The error is still null when the holder turned out to be no folder and no launch was
        // tried; the fixed text serves then.
        std::string text = error ? error->message : "The item could not be revealed";
        g_clear_error(&error);
        return Reply::reject(text);
    }
    return Reply::unit();
}

}  // namespace

Reply call_builtin(const BuiltinContext& ctx, const std::string& name, const Json& args,
                   const EmitToAll& emit) {
    auto parsed = permissions::parse_built_in(name);
    if (!parsed) return Reply::reject("Command " + util::clip_text(name) + " not found");
    const std::string family(parsed->family);
    const std::string command(parsed->command);
    // The name is the page's own text, of any length: its errors quote it
    // clipped, as every error quotes what it was given.
    const std::string shown = util::clip_text(family + "." + command);
    // The grant is checked before the command is looked up, so a name without a grant is "not
    // allowed" whether or not a branch below knows it.
    if (!permissions::is_granted(ctx.label, family, command)) {
        return Reply::reject(shown + " not allowed on window \"" + ctx.label + "\"");
    }
    if (family == "window") {
        if (command == "show") {
            gtk_window_present(ctx.window);
            return Reply::unit();
        }
        if (command == "start_dragging") {
            // With button 0 there is no press to drag from, and the call still succeeds without
            // moving anything.
            if (ctx.press_button != 0) {
                gtk_window_begin_move_drag(ctx.window, static_cast<gint>(ctx.press_button),
                                           static_cast<gint>(ctx.press_x),
                                           static_cast<gint>(ctx.press_y), ctx.press_time);
            }
            return Reply::unit();
        }
        if (command == "internal_toggle_maximize") {
            toggle_maximize(ctx.window);
            return Reply::unit();
        }
    } else if (family == "event") {
        if (command == "listen") {
            // The page keeps its handlers; the shell only admits the listener.
            const auto it = args.is_object() ? args.find("handler") : args.end();
            return Reply::success(it != args.end() ? *it : Json(nullptr));
        }
        if (command == "unlisten") return Reply::unit();
        if (command == "emit") {
            const std::string event = text_arg(args, "event");
            // Past this check args is known to be an object, since text_arg gives "" for anything
            // else; the find below relies on it.
            if (event.empty()) return Reply::reject("An event needs a name");
            const auto it = args.find("payload");
            emit(event, it != args.end() ? *it : Json(nullptr));
            return Reply::unit();
        }
    } else if (family == "opener") {
        if (command == "open_url") {
            // Two checks must both pass: the scope of this window's grant here, then the http or
            // https test in open_url.
            if (!permissions::may_open_url(ctx.label, text_arg(args, "url"))) {
                return Reply::reject("The address is outside opener.open_url's scope");
            }
            return open_url(args);
        }
        if (command == "reveal_item_in_dir") return reveal_item(args);
    } else if (family == "app") {
        if (command == "version") return Reply::success(std::string(ctx.app_version));
    }
    // Reached by a granted name that no branch above returned for, be it the family or the command
    // that is unknown here.
    return Reply::reject(shown + " is not supported by this shell");
}

}  // namespace quorvel::shell
