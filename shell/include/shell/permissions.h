#pragma once
// The permission catalogue of the shell's command groups and plugins, and the page permission set
// that the page-command gate and the opener plugin consult. Built once at start-up, read-only
// afterwards.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

namespace acl {
struct Glob;
struct UrlPattern;
} // namespace acl

enum class PlatformKind { Linux, Windows, MacOS, Android, Ios };

// A named list of permission references: "allow-x" names a permission (or set) of the same
// manifest, "core:window:default" one of another manifest.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct ManifestPermission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<PlatformKind>> platforms;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, ManifestPermission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// Keyed by "autostart", "core", "core:window", ...; byte order.
using ManifestTable = std::map<std::string, PermissionManifest>;

// A window or web-view label glob, compiled once.
struct LabelPattern {
    std::string text;
    std::shared_ptr<const acl::Glob> compiled;
};

// The call comes from the application's own content.
struct LocalOrigin {};

// The call comes from any other page whose address matches the URL pattern.
struct RemoteOrigin {
    std::string pattern_text;
    std::shared_ptr<const acl::UrlPattern> pattern;
};

using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

using ScopeId = std::uint64_t;

// One way in which a command may be admitted.
struct CommandGrant {
    std::vector<LabelPattern> window_patterns;
    std::vector<LabelPattern> webview_patterns;
    GrantOrigin origin;
    std::optional<ScopeId> scope;
};

// Keyed by the command text as a page sends it ("plugin:store|get"); compared byte for byte.
using PagePermissionTable = std::map<std::string, std::vector<CommandGrant>>;

struct PluginScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Keyed by plugin name ("opener").
using GlobalScopeTable = std::map<std::string, PluginScope>;
using CommandScopeTable = std::map<ScopeId, PluginScope>;

struct PagePermissionSet {
    ManifestTable manifests;
    PagePermissionTable allowed_commands;
    PagePermissionTable denied_commands;
    CommandScopeTable command_scopes;
    GlobalScopeTable global_scopes;
    // With no application manifest, the application's own commands from its own content skip the
    // table.
    bool has_app_manifest = false;
};

// Compiles a label glob ("main", "*", "win-?", "[ab]*").
std::expected<LabelPattern, std::string> compile_label_pattern(std::string_view glob);

// Compiles a URL-pattern constructor string ("https://host", "https://host/*").
std::expected<RemoteOrigin, std::string> compile_remote_origin(std::string_view url_pattern);

} // namespace shell
