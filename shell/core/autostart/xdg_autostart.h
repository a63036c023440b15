#pragma once
// Start at login on XDG desktops: "<name>.desktop" in $XDG_CONFIG_HOME/autostart.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// The Exec= value for a command line: each word quoted when it holds a reserved character, with
// the escapes of the desktop-entry format ("%" doubled, "\" doubled once more as a string value).
std::string desktop_exec_value(std::string_view exe_path, const std::vector<std::string>& args);

std::string autostart_desktop_entry(std::string_view app_name, std::string_view exec_value);

// Whether an entry's text leaves it switched on: not Hidden=true and not
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool desktop_entry_enabled(std::string_view text);

std::expected<std::filesystem::path, std::string> xdg_autostart_file(std::string_view app_name);

std::expected<void, std::string> xdg_autostart_enable(const std::filesystem::path& file,
                                                      std::string_view app_name,
                                                      std::string_view exec_value);
std::expected<void, std::string> xdg_autostart_disable(const std::filesystem::path& file);
std::expected<bool, std::string> xdg_autostart_is_enabled(const std::filesystem::path& file);

} // namespace shell::detail
