/*
 * Describes a tray icon as a plain value that is filled in first and handed over in one step. A
 * caller starts from new_tray_builder, adds menu items, icon, tooltip and hooks, then passes the
 * builder by value to build_tray_icon. From then on the tray is addressed by its id together with
 * the App, not through the builder.
 */
#pragma once
// The tray icon with its menu.
#include <expected>
#include <functional>
#include <optional>
#include <shell/app.h>
#include <shell/context.h>
#include <string>
#include <vector>

namespace shell {

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TrayIconEvent {
    // A default event reads as a left-button click with the button up, so a hook should test kind
    // before it relies on button or state.
    enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
    enum class Button { left, right, middle } button = Button::left;
    enum class State { up, down } state = State::up;
    std::string id;
    double x = 0, y = 0;
};

using TrayMenuHook = std::function<void(const AppHandle&, const std::string& item_id)>;
using TrayIconHook = std::function<void(const AppHandle&, const TrayIconEvent&)>;

struct TrayBuilder {
    std::string id;
    std::vector<TrayMenuItem> menu;
    std::string tooltip;
    std::optional<WindowIcon> icon;
    // The hook receives just the item's id, so items that share an id cannot be told apart in it.
    TrayMenuHook on_menu;
    TrayIconHook on_icon;
};

std::expected<TrayMenuItem, std::string> new_tray_menu_item(std::string id, std::string text,
                                                            bool enabled);
TrayBuilder new_tray_builder(std::string id);
void set_tray_tooltip(TrayBuilder& builder, std::string tooltip);
void set_tray_menu_handler(TrayBuilder& builder, TrayMenuHook hook);
void set_tray_icon_handler(TrayBuilder& builder, TrayIconHook hook);
// Builds the tray through the platform; the shell keeps it for the run.
std::expected<void, std::string> build_tray_icon(App& app, TrayBuilder builder);

bool tray_exists(App& app, std::string_view id);
std::expected<void, std::string> update_tray_tooltip(App& app, std::string_view id,
                                                     std::string tooltip);

} // namespace shell
