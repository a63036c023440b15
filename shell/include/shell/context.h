#pragma once
// The fixed record the application is built from: configuration, identity, icon, page
// permission set, page scripts and web assets.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shell/json.h>
#include <shell/semver.h>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct PagePermissionSet; // permissions.h

struct WindowIcon {
    std::vector<std::uint8_t> pixels; // RGBA, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppConfiguration {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::string frontend_url;                   // parsed and kept in serialised form
    std::optional<std::string> development_url; // same
    bool global_page_api = false;
    bool freeze_prototype = false;
    std::optional<std::string> content_security_policy;
    std::map<std::string, Json> plugin_settings;
    std::vector<std::string> bundle_icons;
};

struct PackageIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

enum class PagePattern { plain };

// Embedded web assets; this client embeds none.
struct WebAssetTable {
    std::map<std::string, std::string> files;
    std::optional<std::string_view> find(std::string_view path) const {
        auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

struct PageScript {
    std::string name;
    std::string_view text;
};
using PageScriptTable = std::vector<PageScript>;

struct AppContext {
    AppConfiguration config;
    PackageIdentity package;
    std::optional<std::vector<std::uint8_t>> app_icon;
    std::optional<WindowIcon> default_window_icon;
    std::optional<WindowIcon> tray_icon;
    std::shared_ptr<const PagePermissionSet> permissions;
    PagePattern pattern = PagePattern::plain;
    WebAssetTable assets;
    std::optional<PageScriptTable> page_scripts;
};

// The shell's page API scripts in their injection order (core page API first).
PageScriptTable shell_page_scripts();

} // namespace shell
