/*
 * Turns a static table of command names into the permission manifests that the page permission set
 * is expanded from. Each row lists a group's commands and its default set; build_manifest makes an
 * allow and a deny permission per command, then rewrites the default set as permission
 * identifiers. Both sides go through dashed, so a default entry finds the permission made from the
 * same command. A default entry written as a command must name a listed one, or expanding the set
 * ends the process.
 */
#include "manifests.h"

#include <initializer_list>
#include <string_view>

namespace korvel {
namespace {

using Names = std::initializer_list<std::string_view>;

// One row of the table. The lists are initializer_lists, which only refer to arrays that live as
// long as the static table, so a copied row shares them. A command goes in the second list only if
// the default set is to grant it: os has hostname among its commands but not in its defaults, so
// hostname gets its two permissions and stays ungranted by os:default.
struct ManifestData {
    std::string_view key;
    Names commands;    // byte order
    Names default_set; // declared order; command names, or references kept as written
};

// clang-format off
const ManifestData kManifests[] = {
    {"autostart", {"disable", "enable", "is_enabled"}, {"enable", "disable", "is_enabled"}},
    {"core", {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
      "fetch_data_store_identifiers", "identifier", "mirel_version", "name", "register_listener",
      "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "supports_multiple_windows", "version"},
     {"version", "name", "mirel_version", "identifier", "bundle_type", "register_listener",
      "remove_listener", "supports_multiple_windows"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"},
     {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
      "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
      "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"core:resources", {"close"}, {"close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"},
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
      "set_show_menu_on_left_click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
      "webview_show", "webview_size"},
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"core:window",
     {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
      "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
      "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
      "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
      "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
      "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
      "set_fullscreen", "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events",
      "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
      "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
      "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
      "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
      "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
      "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
      "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
      "internal_toggle_maximize"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "remove_listener",
      "request_permission", "show"},
     {"is_permission_granted", "request_permission", "notify", "register_action_types",
      "register_listener", "remove_listener", "cancel", "get_pending", "remove_active",
      "get_active", "check_permissions", "show", "batch", "list_channels", "delete_channel",
      "create_channel", "permission_state"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"},
     {"open_url", "reveal_item_in_dir", "allow-default-urls"}},
    {"os",
     {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
     {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"process", {"exit", "restart"}, {"exit", "restart"}},
    {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"open"}},
    {"store",
     {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
      "reset", "save", "set", "values"},
     {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values",
      "entries", "length", "reload", "save"}},
    {"updater", {"check", "download", "download_and_install", "install"},
     {"check", "download", "install", "download_and_install"}},
};
// clang-format on

constexpr std::string_view kDefaultUrls = "allow-default-urls";

// Permission identifiers use dashes where commands use underscores: resolve_directory becomes
// resolve-directory. The command lists inside a permission keep the underscores, because the
// expansion builds the call name from them.
std::string dashed(std::string_view command) {
    std::string out(command);
    for (char& c : out)
        if (c == '_') c = '-';
    return out;
}

// A default-set entry written as a command name stands for its allow permission; references
// to other manifests and named permissions are taken as written.
std::string member_identifier(std::string_view member) {
    // The colon marks a reference such as core:path:default, and the URL permission is already a
    // full identifier. Prefixing either would give a name that no manifest holds.
    if (member.find(':') != std::string_view::npos || member == kDefaultUrls)
        return std::string(member);
    // For example, set_icon gives allow-set-icon, the identifier build_manifest made for that
    // command.
    return "allow-" + dashed(member);
}

std::vector<nlohmann::json> default_urls() {
    std::vector<nlohmann::json> out;
    // The double braces make a JSON object with the key url; a single pair would make an array of
    // two strings.
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        out.push_back(nlohmann::json{{"url", url}});
    return out;
}

// Files the permission under its own identifier. A second one with the same identifier replaces
// the first, so two commands that differ only in dash and underscore cannot share a manifest.
void insert_permission(shell::PermissionManifest& m, shell::ManifestPermission p) {
    // Copied out first, because the permission is moved into the table by the same call that needs
    // the key.
    auto id = p.identifier;
    m.permissions.insert_or_assign(std::move(id), std::move(p));
}

// Works on one row: permissions first, then the default set, with an addition for opener. A row
// without commands, such as core, ends up with no permissions and a default set made only of
// references to other manifests.
shell::PermissionManifest build_manifest(const ManifestData& data) {
    shell::PermissionManifest m;
    for (auto command : data.commands) {
        shell::ManifestPermission allow;
        allow.identifier = "allow-" + dashed(command);
        allow.allowed_commands = {std::string(command)};
        insert_permission(m, std::move(allow));
        // The deny half is made for every command although no default set in the table refers to
        // it; a set has to name it before it takes effect.
        shell::ManifestPermission deny;
        deny.identifier = "deny-" + dashed(command);
        deny.denied_commands = {std::string(command)};
        insert_permission(m, std::move(deny));
    }
    // Members keep the declared order, which is the order the expansion visits them in.
    shell::PermissionSet set{"default", "", {}};
    for (auto member : data.default_set)
        set.members.push_back(member_identifier(member));
    // The opener row's defaults name this permission, but the loop above makes only command
    // permissions, so it is added by hand. Without it the expansion would stop at an unknown
    // permission.
    if (data.key == "opener") {
        // The one permission that allows no command: the addresses the opener may open.
        shell::ManifestPermission urls;
        urls.identifier = std::string(kDefaultUrls);
        // With its command lists empty, this permission adds only a scope, which the expansion
        // files under the plugin name opener.
        urls.scope_allow = default_urls();
        insert_permission(m, std::move(urls));
    }
    // Set for each manifest, so a reference ending in :default resolves for any key in the table.
    m.default_set = std::move(set);
    return m;
}

} // namespace

// Builds a fresh table on each call; a repeated key would replace the earlier row's manifest.
shell::ManifestTable build_manifest_table() {
    shell::ManifestTable table;
    for (const auto& data : kManifests)
        table.insert_or_assign(std::string(data.key), build_manifest(data));
    return table;
}

} // namespace korvel
