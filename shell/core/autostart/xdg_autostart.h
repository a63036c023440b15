#pragma once
// Start at login on XDG desktops: "<name>.desktop" in the autostart folders. The user's entry
// in $XDG_CONFIG_HOME/autostart overrides a system entry of the same name in
// $XDG_CONFIG_DIRS/autostart, so it is what this client writes; either one counts as there.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// The Exec= value for a command line: each word quoted when it holds a reserved character, with
// the escapes of the desktop-entry format ("%" doubled, "\" doubled once more as a string value).
std::string desktop_exec_value(std::string_view exe_path, const std::vector<std::string>& args);

// The user's entry; `hidden` writes the override that switches the name off, system entry
// included.
std::string autostart_desktop_entry(std::string_view app_name, std::string_view exec_value,
                                    bool hidden = false);

// Whether an entry's text leaves it switched on: not Hidden=true and not
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool desktop_entry_enabled(std::string_view text);

// Where the entry of a name can be, most important first: the user's file, then one per
// system configuration folder.
struct AutostartFiles {
    std::filesystem::path user;
    std::vector<std::filesystem::path> system;
};

std::expected<AutostartFiles, std::string> xdg_autostart_files(std::string_view app_name);

// Switching off writes the user's entry hidden rather than removing it, since removing it
// would leave a system entry in force.
std::expected<void, std::string> xdg_autostart_set(const AutostartFiles& files,
                                                   std::string_view app_name,
                                                   std::string_view exec_value, bool on);
// The first entry found decides, as it does for the session at login; none is false. A folder
// or an unreadable file where an entry is looked for is an error.
std::expected<bool, std::string> xdg_autostart_is_enabled(const AutostartFiles& files);

} // namespace shell::detail
