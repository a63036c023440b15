/*
 * Checks the permission catalogue that build_manifest_table produces, through one table shared by
 * the tests. Commands are collected from the allow permissions, so a count of commands is also a
 * check on those entries. The tests cover the totals, the naming rule that ties a command to its
 * allow and deny pair, the order of the default sets, one permission that carries a scope but no
 * command, and keys that must be absent. A new command changes the figures of its row and the
 * totals.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <manifests.h>

namespace {

const shell::ManifestTable& table() {
    // Built on first use and then kept for the whole run, so references and iterators into it stay
    // valid across calls.
    static const shell::ManifestTable t = korvel::build_manifest_table();
    return t;
}

// The commands of a manifest, read back from its allow permissions.
std::vector<std::string> commands_of(const shell::PermissionManifest& m) {
    std::vector<std::string> out;
    // Deny entries are left out, otherwise a command would be counted twice. An allow entry
    // without commands adds nothing, and repeated commands are kept so that the counts would show
    // them.
    for (const auto& [id, p] : m.permissions)
        if (id.starts_with("allow-"))
            out.insert(out.end(), p.allowed_commands.begin(), p.allowed_commands.end());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Manifests, Figures) {
    std::size_t commands = 0, permissions = 0, members = 0;
    struct Row {
        const char* key;
        std::size_t commands, permissions, members;
    };
    // Permissions are twice the commands, one allow and one deny each. The opener row has 7 for 3
    // commands because allow-default-urls has no deny partner. The core row has no commands, and
    // its 9 members refer to the default sets of other manifests.
    const Row rows[] = {
        {"autostart", 3, 6, 3},       {"core", 0, 0, 9},
        {"core:app", 16, 32, 8},      {"core:event", 4, 8, 4},
        {"core:image", 5, 10, 5},     {"core:menu", 22, 44, 22},
        {"core:path", 8, 16, 8},      {"core:resources", 1, 2, 1},
        {"core:tray", 12, 24, 12},    {"core:webview", 18, 36, 4},
        {"core:window", 79, 158, 28}, {"notification", 17, 34, 17},
        {"opener", 3, 7, 3},          {"os", 8, 16, 7},
        {"process", 2, 4, 2},         {"shell", 5, 10, 1},
        {"store", 14, 28, 14},        {"updater", 4, 8, 4},
    };
    // The loop below advances one iterator per row, so unequal sizes have to stop the test before
    // it runs past the end.
    ASSERT_EQ(table().size(), std::size(rows));
    auto it = table().begin();
    for (const auto& row : rows) {
        // Byte order of keys: "core" before "core:app".
        EXPECT_EQ(it->first, row.key);
        const auto& m = it->second;
        EXPECT_EQ(commands_of(m).size(), row.commands) << row.key;
        EXPECT_EQ(m.permissions.size(), row.permissions) << row.key;
        // The lines below dereference default_set, so a missing one must end the test here.
        ASSERT_TRUE(m.default_set) << row.key;
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
        EXPECT_EQ(m.default_set->members.size(), row.members) << row.key;
        EXPECT_TRUE(m.permission_sets.empty());
        EXPECT_FALSE(m.global_scope_schema);
        commands += commands_of(m).size();
        permissions += m.permissions.size();
        members += m.default_set->members.size();
        ++it;
    }
    // Commands are summed per manifest, so a name used by two of them counts twice. The
    // permissions follow as 2 * 221 + 1 = 443.
    EXPECT_EQ(commands, 221u);
    EXPECT_EQ(permissions, 443u);
    EXPECT_EQ(members, 152u);
}

TEST(Manifests, EveryCommandHasItsAllowAndDenyPair) {
    for (const auto& [key, m] : table()) {
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(p.identifier, id);
            EXPECT_FALSE(p.description);
            EXPECT_FALSE(p.platforms);
            EXPECT_FALSE(p.scope_deny);
            // The one entry outside the pair rule; DefaultUrlsAllowsNoCommand covers it.
            if (id == "allow-default-urls") continue;
            // An id without the allow- prefix is treated as a deny entry here, and the id
            // comparison below then fails if it does not start with deny-.
            const bool allow = id.starts_with("allow-");
            const auto& named = allow ? p.allowed_commands : p.denied_commands;
            const auto& other = allow ? p.denied_commands : p.allowed_commands;
            // Needed before named[0] is read.
            ASSERT_EQ(named.size(), 1u) << key << " " << id;
            EXPECT_TRUE(other.empty());
            EXPECT_FALSE(p.scope_allow);
            // The id is rebuilt from the command: open_url becomes open-url, then allow-open-url.
            // Since both entries of a pair pass through this loop, a missing partner is noticed
            // from either side.
            std::string converted = named[0];
            std::replace(converted.begin(), converted.end(), '_', '-');
            EXPECT_EQ(id, (allow ? "allow-" : "deny-") + converted);
            EXPECT_TRUE(m.permissions.contains((allow ? "deny-" : "allow-") + converted));
        }
    }
    const auto& menu = table().at("core:menu").permissions;
    EXPECT_EQ(menu.at("allow-set-as-windows-menu-for-nsapp").allowed_commands,
              std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
    EXPECT_EQ(table().at("core:app").permissions.at("deny-mirel-version").denied_commands,
              std::vector<std::string>{"mirel_version"});
}

TEST(Manifests, DefaultSetsKeepDeclaredOrder) {
    const auto& autostart = table().at("autostart");
    EXPECT_EQ(autostart.default_set->members,
              (std::vector<std::string>{"allow-enable", "allow-disable", "allow-is-enabled"}));
    // The permissions are ordered by id, so allow-disable comes first there, although the default
    // set starts with allow-enable. A default set sorted by mistake would fail above.
    EXPECT_EQ(autostart.permissions.begin()->first, "allow-disable");

    const auto& core = table().at("core");
    EXPECT_TRUE(core.permissions.empty());
    // These members name other manifests' default sets, which is why core can have members without
    // any permissions of its own.
    EXPECT_EQ(core.default_set->members,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(table().at("opener").default_set->members,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));
}

TEST(Manifests, DefaultUrlsAllowsNoCommand) {
    const auto& opener = table().at("opener").permissions;
    const auto& urls = opener.at("allow-default-urls");
    EXPECT_TRUE(urls.allowed_commands.empty());
    EXPECT_TRUE(urls.denied_commands.empty());
    ASSERT_TRUE(urls.scope_allow);
    // Each pattern becomes an object with a single `url` member, and the order of the four counts
    // in the comparison.
    std::vector<nlohmann::json> expected;
    for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"})
        expected.push_back({{"url", u}});
    EXPECT_EQ(*urls.scope_allow, expected);
    // Asking which permissions allow each opener command yields exactly its own allow entry.
    const std::pair<const char*, const char*> owners[] = {
        {"open_path", "allow-open-path"},
        {"open_url", "allow-open-url"},
        {"reveal_item_in_dir", "allow-reveal-item-in-dir"}};
    for (const auto& [command, owner] : owners) {
        std::vector<std::string> allowing;
        for (const auto& [id, p] : opener)
            if (std::find(p.allowed_commands.begin(), p.allowed_commands.end(), command) !=
                p.allowed_commands.end())
                allowing.push_back(id);
        EXPECT_EQ(allowing, std::vector<std::string>{owner}) << command;
    }
}

TEST(Manifests, SharedNamesStayPerManifest) {
    // Permission ids are unique within a manifest, not across the table, so a lookup needs the
    // manifest key as well.
    EXPECT_TRUE(table().at("core:app").permissions.contains("allow-version"));
    EXPECT_TRUE(table().at("os").permissions.contains("allow-version"));
    for (const char* key : {"core:menu", "core:tray", "core:window"})
        EXPECT_TRUE(table().at(key).permissions.contains("allow-set-icon")) << key;
    // Outside the default sets, still catalogued.
    EXPECT_TRUE(table().at("os").permissions.contains("deny-hostname"));
    for (const char* id : {"allow-execute", "allow-kill", "allow-spawn", "allow-stdin-write"})
        EXPECT_TRUE(table().at("shell").permissions.contains(id)) << id;
    EXPECT_TRUE(table().at("opener").permissions.contains("allow-open-path"));

    std::vector<std::string> all;
    for (const auto& [key, m] : table()) {
        auto c = commands_of(m);
        all.insert(all.end(), c.begin(), c.end());
    }
    // std::unique drops only equal neighbours, hence the sort. Of the 221 commands 206 names
    // remain, so 15 are repeats across manifests.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 206u);
}

TEST(Manifests, UnknownKeysFindNothing) {
    // Keys match in full: "window" finds nothing because that manifest is stored as "core:window".
    EXPECT_FALSE(table().contains("single-instance"));
    EXPECT_FALSE(table().contains("__app-acl__"));
    EXPECT_FALSE(table().contains("window"));
}

} // namespace
