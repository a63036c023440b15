/*
 * Builds the tray icon and answers its menu and its clicks. build_korvel_tray fills a builder,
 * attaches both handlers and only then hands it to the shell. The handlers keep no window between
 * events: each looks the main window up by label when it needs one and does nothing when none is
 * found. Results of window operations are dropped.
 */
#include "tray/tray.h"

#include "app_context.h"
#include "lib/main_window.h"

#include <shell/window.h>
#include <vector>

namespace korvel {

// Only the sign matters below zero, so -1 and -20 read alike; zero passes both tests and leaves
// the bare product name.
std::string tray_tooltip_for_count(std::int32_t count) {
    std::string text(PRODUCT_NAME);
    if (count < 0) return text + " \u2014 unread";
    if (count > 0) return text + " \u2014 " + std::to_string(count) + " notifications";
    return text;
}

// All four items are made before the builder, so a failing item returns its error before any tray
// is built.
std::expected<void, std::string> build_korvel_tray(shell::App& app) {
    const auto version = shell::semver_to_string(shell::package_version(app));
    auto show = shell::new_tray_menu_item("show", "Show App", true);
    if (!show) return std::unexpected(show.error());
    auto hide = shell::new_tray_menu_item("hide", "Hide App", true);
    if (!hide) return std::unexpected(hide.error());
    auto quit = shell::new_tray_menu_item("quit", "Quit App", true);
    if (!quit) return std::unexpected(quit.error());
    auto about = shell::new_tray_menu_item("version", "Version " + version, false);
    if (!about) return std::unexpected(about.error());

    auto builder = shell::new_tray_builder(std::string(kTrayId));
    builder.menu = {std::move(*about), std::move(*show), std::move(*hide), std::move(*quit)};
    shell::set_tray_tooltip(builder, std::string(PRODUCT_NAME));
    // Without a default icon the tray is still built; the platform shows its own placeholder.
    builder.icon = shell::app_context(app).default_window_icon;
    shell::set_tray_menu_handler(builder, on_tray_menu_event);
    shell::set_tray_icon_handler(builder, on_tray_icon_event);
    return shell::build_tray_icon(app, std::move(builder));
}

void on_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event) {
    using E = shell::TrayIconEvent;
    // A click has a press and a release. Acting on both would toggle the window twice and undo the
    // click.
    if (event.kind != E::Kind::click || event.button != E::Button::left ||
        event.state != E::State::up)
        return;
    auto w = shell::find_main_window(*app, kMainWindowLabel);
    if (!w) return;
    auto visible = shell::main_window_query(*w, shell::WindowQuery::is_visible);
    // A failed visibility query counts as hidden, so the click tries to bring the window up.
    if (visible && *visible) {
        (void)shell::main_window_op(*w, shell::WindowOp::hide);
    } else {
        (void)shell::main_window_op(*w, shell::WindowOp::show);
        (void)shell::main_window_op(*w, shell::WindowOp::set_focus);
    }
}

void on_tray_menu_event(const shell::AppHandle& app, const std::string& item_id) {
    if (item_id == "quit") return shell::exit_app(*app, 0);
    // The version entry and unknown ids stop here, before the window lookup.
    if (item_id != "show" && item_id != "hide") return;
    auto w = shell::find_main_window(*app, kMainWindowLabel);
    if (!w) return;
    if (item_id == "hide") {
        (void)shell::main_window_op(*w, shell::WindowOp::hide);
        return;
    }
    // Each operation is tried even when the one before it failed; focus comes last, once the
    // window has been shown and restored.
    for (auto op : {shell::WindowOp::show, shell::WindowOp::unminimise, shell::WindowOp::set_focus})
        (void)shell::main_window_op(*w, op);
}

} // namespace korvel
