/*
 * Expands named permission sets into a flat table from call name to grants. Starting from the
 * granted list, add_reference finds the manifest, then either records a permission or walks a set,
 * whose members come back to add_reference. The grant block must be filled before the first
 * reference is expanded, since it is copied into each command's entry. The results gather in
 * Expander::out.
 */
#include "permission_set.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel {
namespace {

// core:default first; then five groups again, which gives their commands a second grant block;
// then the plugins' defaults.
constexpr std::string_view kGrantedSets[] = {
    "core:default",         "core:app:default",    "core:event:default", "core:tray:default",
    "core:webview:default", "core:window:default", "autostart:default",  "notification:default",
    "opener:default",       "os:default",          "process:default",    "shell:default",
    "store:default",        "updater:default",
};

constexpr std::string_view kMainWindow = "main";
// With the built-in manifests the deepest chain is 2: core:default at 0, core:path:default at 1,
// allow-join at 2. The limit also ends sets that refer to each other in a circle.
constexpr int kMaxSetDepth = 8;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "page permission set: %s\n", what.c_str());
    std::abort();
}

// Unwraps a result that has to be there; an error goes to broken, which does not return, so the
// move below runs only on a value.
template <typename T> T must(std::expected<T, std::string> v, std::string_view what) {
    if (!v) broken(std::string(what) + ": " + v.error());
    return std::move(*v);
}

// "core:window" is called by pages as "plugin:window|...", a plugin manifest by its own name.
std::string plugin_name(std::string_view manifest_key) {
    // Five is the length of the prefix. The key core has no colon and stays whole.
    if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
    return std::string(manifest_key);
}

struct Expander {
    const shell::ManifestTable& manifests;
    std::vector<shell::CommandGrant> block; // the three grants every allowed command gets
    shell::PagePermissionSet out;

    // Appends, so a command reached twice holds the block twice: listen of core:event gets three
    // grants through core:default and three more through core:event:default, six in all.
    void add_commands(shell::PagePermissionTable& table, const std::string& plugin,
                      const std::vector<std::string>& commands) {
        for (const auto& command : commands) {
            auto& grants = table["plugin:" + plugin + "|" + command];
            grants.insert(grants.end(), block.begin(), block.end());
        }
    }

    void add_permission(const std::string& key, const shell::ManifestPermission& p) {
        const auto plugin = plugin_name(key);
        add_commands(out.allowed_commands, plugin, p.allowed_commands);
        add_commands(out.denied_commands, plugin, p.denied_commands);
        if (p.scope_allow || p.scope_deny) {
            auto& scope = out.global_scopes[plugin];
            if (p.scope_allow)
                scope.allow.insert(scope.allow.end(), p.scope_allow->begin(), p.scope_allow->end());
            if (p.scope_deny)
                scope.deny.insert(scope.deny.end(), p.scope_deny->begin(), p.scope_deny->end());
        }
    }

    void add_set(const shell::PermissionSet& set, const std::string& key, int depth) {
        for (const auto& member : set.members)
            add_reference(member, key, depth + 1);
    }

    // `reference` is "identifier" of manifest `context_key` or "manifest:identifier".
    void add_reference(std::string_view reference, const std::string& context_key, int depth) {
        if (depth > kMaxSetDepth)
            broken("permission sets nest too deep at " + std::string(reference));
        std::string key = context_key;
        std::string_view id = reference;
        // The last colon splits, since manifest keys hold colons too: core:window:default gives
        // key core:window and id default. Without a colon the key stays that of the set being
        // walked.
        if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            key = std::string(reference.substr(0, colon));
            id = reference.substr(colon + 1);
        }
        auto manifest = manifests.find(key);
        if (manifest == manifests.end()) broken("no manifest for " + std::string(reference));
        const auto& m = manifest->second;
        // The default set comes first, so it wins over a permission or set filed under the name
        // default.
        if (id == "default" && m.default_set) return add_set(*m.default_set, key, depth);
        if (auto p = m.permissions.find(std::string(id)); p != m.permissions.end())
            return add_permission(key, p->second);
        if (auto s = m.permission_sets.find(std::string(id)); s != m.permission_sets.end())
            return add_set(s->second, key, depth);
        broken("unknown permission " + std::string(reference));
    }
};

} // namespace

shell::PagePermissionSet build_page_permission_set(const shell::ManifestTable& manifests,
                                                   std::string_view app_origin) {
    const auto main_window = must(shell::compile_label_pattern(kMainWindow), "window pattern");
    auto grant = [&](shell::GrantOrigin origin) {
        return shell::CommandGrant{{main_window}, {}, std::move(origin), std::nullopt};
    };
    const std::string origin(app_origin);
    Expander expander{manifests, {}, {}};
    expander.block = {
        grant(shell::LocalOrigin{}),
        grant(must(shell::compile_remote_origin(origin), origin)),
        grant(must(shell::compile_remote_origin(origin + "/*"), origin + "/*")),
    };
    // The context key is empty at the top, so each name here has to carry its manifest.
    for (auto set : kGrantedSets)
        expander.add_reference(set, {}, 0);
    expander.out.manifests = manifests;
    expander.out.has_app_manifest = false;
    return std::move(expander.out);
}

} // namespace korvel
