/*
 * Fills one record in order: configuration, web assets, window icon, package data, permissions and
 * page scripts. The origin constant feeds both the frontend URLs and the updater endpoints, so
 * they move together. The asset table arrives by value and is moved into the result; the version
 * text is stored as it stands and also parsed.
 */
#include "app_context.h"

#include "window_icon.h"

#include <shell/env.h>
#include <shell/url.h>
#include <stdexcept>

namespace korvel {
namespace {

// Gives back the parser's own text of the URL, not the input, and turns a parse error into an
// exception.
std::string parsed_url_text(std::string_view text) {
    auto url = shell::parse_url(text);
    if (!url) throw std::runtime_error("invalid frontend URL: " + url.error());
    return url->href;
}

std::string update_pubkey() {
#if defined(KORVEL_TEST_BUILD) && KORVEL_TEST_BUILD
    // Test builds only: the end-to-end update test signs its package with a key it makes.
    if (auto key = shell::env_text("KORVEL_TEST_UPDATE_PUBKEY"); key && !key->empty()) return *key;
#endif
    // Also reached in test builds when the variable is unset or empty.
    return KORVEL_UPDATE_PUBKEY;
}

shell::Json updater_settings() {
    std::string origin(APP_ORIGIN);
    shell::Json settings = shell::Json::object();
    // The names in double braces stay in the text as they are; nothing here fills them in.
    settings["endpoints"] = shell::Json::array(
        {origin + "/desktop/updates-mirel/{{target}}/{{arch}}/{{current_version}}",
         origin + "/desktop/updates-mirel/latest.json"});
    settings["pubkey"] = update_pubkey();
    settings["windows"] = shell::Json{{"installMode", "passive"}};
    return settings;
}

} // namespace

shell::AppContext build_app_context(shell::WebAssetTable assets) {
    shell::AppContext ctx;
    auto& c = ctx.config;
    c.product_name = std::string(PRODUCT_NAME);
    c.version = std::string(APP_VERSION_TEXT);
    c.identifier = std::string(APP_IDENTIFIER);
    std::string frontend = std::string(APP_ORIGIN) + "/";
    c.development_url = parsed_url_text(frontend);
    c.frontend_url = parsed_url_text(frontend);
    c.global_page_api = true;
    c.freeze_prototype = false;
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
    c.plugin_settings.emplace("updater", updater_settings());

    ctx.assets = std::move(assets);
    ctx.default_window_icon = load_default_window_icon();

    auto& p = ctx.package;
    p.name = std::string(PRODUCT_NAME);
    // For 1.6.0-korvel.5 the parse gives 1.6.0 with the prerelease part korvel.5.
    auto version = shell::parse_semver(APP_VERSION_TEXT);
    if (!version) throw std::runtime_error("invalid package version: " + version.error());
    p.version = *version;
    p.authors = "Marrowgate <desktop@marrowgate.example>";
    p.description = "Korvel Chat desktop client (Mirel v2) \u2014 hosted by Marrowgate";
    p.package_name = "korvel-chat-mirel";

    ctx.permissions = build_permissions();
    ctx.app_icon = std::nullopt;
    ctx.tray_icon = std::nullopt;
    ctx.pattern = shell::PagePattern::plain;
    ctx.page_scripts = shell::shell_page_scripts();
    return ctx;
}

} // namespace korvel
