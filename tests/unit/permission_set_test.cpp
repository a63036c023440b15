/*
 * Builds the page permission set from the manifest table for one origin and checks it from the
 * totals down to single grants. Each admitted command is a key of the form "plugin:name|command"
 * that maps to a list of grants, and the lists come in blocks of three. The tests first count keys
 * and grants, then compare the commands plugin by plugin, then look inside one list. The last two
 * cover the opener's URL scope and commands that must have no key. The tests only read the set and
 * can run in any order.
 */
#include <gtest/gtest.h>
#include <manifests.h>
#include <map>
#include <permission_set.h>

namespace {

constexpr const char* kOrigin = "https://desktop.korvel.example";

// The local static is built on the first call and then shared by the tests of this process. It is
// handed out as const, so no test can change what another one sees.
const shell::PagePermissionSet& set() {
    static const shell::PagePermissionSet s =
        korvel::build_page_permission_set(korvel::build_manifest_table(), kOrigin);
    return s;
}

// The figures hold together: 86 commands with one block and 56 with two make 142 keys, and 86 * 3
// + 56 * 6 = 594 grants. Admitting or dropping a command changes several of them at once, as well
// as the table in the next test.
TEST(PermissionSet, Figures) {
    const auto& allowed = set().allowed_commands;
    EXPECT_EQ(allowed.size(), 142u);
    std::size_t grants = 0, one_block = 0, two_blocks = 0;
    // A list of any length other than three or six is reported with its key, because totals alone
    // could hide two errors that cancel out.
    for (const auto& [key, list] : allowed) {
        grants += list.size();
        if (list.size() == 3)
            ++one_block;
        else if (list.size() == 6)
            ++two_blocks;
        else
            ADD_FAILURE() << key << " has " << list.size() << " grants";
    }
    EXPECT_EQ(grants, 594u);
    EXPECT_EQ(one_block, 86u);
    EXPECT_EQ(two_blocks, 56u);
    EXPECT_TRUE(set().denied_commands.empty());
    EXPECT_TRUE(set().command_scopes.empty());
    EXPECT_FALSE(set().has_app_manifest);
    // Manifests and admitted plugins need not match in number: there are 18 here, while the table
    // in the next test has 17 plugins.
    EXPECT_EQ(set().manifests.size(), 18u);
    EXPECT_FALSE(set().manifests.contains("__app-acl__"));
}

// The table is the full list of what pages may call. Commands are gathered in the order in which
// allowed_commands yields them and compared as vectors, so the names in a row must stand in that
// same order, which is alphabetical.
TEST(PermissionSet, CommandsByPlugin) {
    using List = std::vector<std::string>;
    struct Row {
        const char* plugin;
        std::size_t grants;
        List commands;
    };
    const Row rows[] = {
        {"app",
         6,
         {"bundle_type", "identifier", "mirel_version", "name", "register_listener",
          "remove_listener", "supports_multiple_windows", "version"}},
        {"autostart", 3, {"disable", "enable", "is_enabled"}},
        {"event", 6, {"emit", "emit_to", "listen", "unlisten"}},
        {"image", 3, {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         3,
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"notification",
         3,
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "remove_listener",
          "request_permission", "show"}},
        {"opener", 3, {"open_url", "reveal_item_in_dir"}},
        {"os", 3, {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
        {"path",
         3,
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", 3, {"exit", "restart"}},
        {"resources", 3, {"close"}},
        {"shell", 3, {"open"}},
        {"store",
         3,
         {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
          "reload", "reset", "save", "set", "values"}},
        {"tray",
         6,
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", 3, {"check", "download", "download_and_install", "install"}},
        {"webview",
         6,
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         6,
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    std::map<std::string, List> actual;
    for (const auto& [key, grants] : set().allowed_commands) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        auto bar = key.find('|');
        ASSERT_NE(bar, std::string::npos) << key;
        // Seven is the length of "plugin:". For "plugin:window|title" the bar is at 13, so the
        // plugin is the six characters from 7 and the command starts at 14.
        actual[key.substr(7, bar - 7)].push_back(key.substr(bar + 1));
    }
    // Catches a plugin that has no row. It must come before the loop, because actual[row.plugin]
    // adds an empty entry for a missing plugin and would change the size.
    ASSERT_EQ(actual.size(), std::size(rows));
    for (const auto& row : rows) {
        EXPECT_EQ(actual[row.plugin], row.commands) << row.plugin;
        // The map's at throws for a missing key, so a command that is in the table but not in the
        // set ends the test here, after the list comparison above has already named the plugin.
        for (const auto& command : row.commands)
            EXPECT_EQ(set()
                          .allowed_commands.at(std::string("plugin:") + row.plugin + "|" + command)
                          .size(),
                      row.grants)
                << row.plugin << "|" << command;
    }
}

TEST(PermissionSet, GrantBlockShape) {
    const auto& grants = set().allowed_commands.at("plugin:window|title");
    ASSERT_EQ(grants.size(), 6u);
    // The first entry only fills the place of the local grant and is not read, since the remote
    // branch runs for remainders 1 and 2.
    const std::string expected_patterns[] = {"", kOrigin, std::string(kOrigin) + "/*"};
    for (std::size_t i = 0; i < grants.size(); ++i) {
        const auto& g = grants[i];
        ASSERT_EQ(g.window_patterns.size(), 1u);
        EXPECT_EQ(g.window_patterns[0].text, "main");
        EXPECT_TRUE(g.window_patterns[0].compiled);
        EXPECT_TRUE(g.webview_patterns.empty());
        EXPECT_FALSE(g.scope);
        if (i % 3 == 0) {
            EXPECT_TRUE(std::holds_alternative<shell::LocalOrigin>(g.origin)) << i;
        } else {
            // get_if gives null when the grant holds the other kind of origin, and the assertion
            // stops the test before the pointer is used.
            const auto* remote = std::get_if<shell::RemoteOrigin>(&g.origin);
            ASSERT_TRUE(remote) << i;
            EXPECT_EQ(remote->pattern_text, expected_patterns[i % 3]);
            EXPECT_TRUE(remote->pattern);
        }
    }
}

// Opener is the only plugin with a global scope. The allow list is compared as a vector, so the
// order of the four entries counts too.
TEST(PermissionSet, OpenerScope) {
    ASSERT_EQ(set().global_scopes.size(), 1u);
    const auto& opener = set().global_scopes.at("opener");
    std::vector<nlohmann::json> expected;
    for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"})
        expected.push_back({{"url", u}});
    EXPECT_EQ(opener.allow, expected);
    EXPECT_TRUE(opener.deny.empty());
}

// Refusal here means that the key is absent, because denied_commands is empty. The last key shows
// that the plugin part must match exactly: "plugin:window|title" is admitted, while the form with
// "core:" is not a key.
TEST(PermissionSet, RefusedCommandsHaveNoKey) {
    for (const char* key :
         {"plugin:window|set_title", "plugin:window|start_dragging", "plugin:window|minimize",
          "plugin:shell|execute", "plugin:shell|spawn", "plugin:os|hostname",
          "plugin:opener|open_path", "plugin:webview|create_webview_window", "plugin:app|app_hide",
          "get_versions", "plugin:core:window|title"})
        EXPECT_FALSE(set().allowed_commands.contains(key)) << key;
}

} // namespace
