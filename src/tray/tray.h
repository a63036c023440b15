#pragma once
// The tray icon "main": version, show, hide, quit; a left-button release toggles the window.
#include <cstdint>
#include <expected>
#include <shell/app.h>
#include <shell/tray.h>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr std::string_view kTrayId = "main";

// The tooltip for an unread count: the product name, "— unread" below zero, "— N notifications"
// above.
std::string tray_tooltip_for_count(std::int32_t count);

// Builds the tray with its menu and hooks; the first failing step's text.
std::expected<void, std::string> build_korvel_tray(shell::App& app);

void on_tray_icon_event(const shell::AppHandle& app, const shell::TrayIconEvent& event);
void on_tray_menu_event(const shell::AppHandle& app, const std::string& item_id);

} // namespace korvel
