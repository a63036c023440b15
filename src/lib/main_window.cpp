/*
 * Builds the options of the main window and creates the window from them. The two hooks set here
 * hand each navigation and permission question to the policy functions, so this code holds no
 * rules of its own.
 */
#include "lib/main_window.h"

#include "app_context.h"
#include "lib/policies.h"

namespace korvel {

std::expected<shell::MainWindowOptions, std::string>
main_window_options(const shell::AppHandle& app, bool custom_frame, bool start_minimised) {
    auto url = shell::parse_url(APP_ORIGIN);
    if (!url) return std::unexpected(url.error());
    shell::MainWindowOptions o;
    o.label = std::string(kMainWindowLabel);
    o.url = std::move(*url);
    o.title = std::string(PRODUCT_NAME);
    o.inner_size = {1280.0, 720.0};
    o.min_inner_size = {300.0, 300.0};
    // With a custom frame the system's decorations are switched off.
    o.decorations = !custom_frame;
    o.visible = !start_minimised;
    o.initialisation_script = std::string(embedded::bridge_js);
    std::weak_ptr<shell::App> weak = app;
    o.navigation_hook = [weak](const shell::Url& target) {
        // The lock keeps the application alive for the length of the call. Once it is gone,
        // navigation is refused.
        auto a = weak.lock();
        return a ? on_navigation(*a, target) : false;
    };
    // Captures nothing, since the window to judge arrives as an argument.
    o.permission_hook = [](const shell::Window& w, shell::PermissionKind kind) {
        return decide_permission(w, kind);
    };
    o.additional_browser_args = std::string(kBrowserArgs);
    return o;
}

std::expected<shell::Window, std::string>
create_korvel_main_window(shell::App& app, bool custom_frame, bool start_minimised) {
    auto options = main_window_options(shell::app_handle(app), custom_frame, start_minimised);
    if (!options) return std::unexpected(options.error());
    return shell::create_main_window(app, std::move(*options));
}

} // namespace korvel
