#pragma once
// Starting a downloaded (and verified) Windows installer: written into a new temporary folder,
// started with ShellExecuteW, and on success the process ends with exit code 0. The start itself
// is defined by the Windows backend; the rules it follows are in updater_plugin/installer.h.
#include "updater_plugin/installer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace shell::updater {

struct InstallerLaunch {
    std::span<const std::uint8_t> package;
    std::string package_name; // AppConfiguration's product name, "Korvel Chat"
    std::string version;      // the update's version text
    InstallMode mode = InstallMode::passive;
    std::span<const std::string> client_args; // the program's own, its path first
    std::function<void()> before_start;       // the shell's clean-up before exit
    // Ends the process after a successful start; tests replace it. Default: ExitProcess(0).
    std::function<void()> exit_process;
};

// The updater setting's mode ("passive", "quiet", "basicUi"); anything else is passive.
inline InstallMode install_mode_from_setting(std::string_view setting) {
    if (setting == "quiet") return InstallMode::quiet;
    if (setting == "basicUi") return InstallMode::basic_ui;
    return InstallMode::passive;
}

// Returns only when the installer could not be prepared or started (with the error's text), or
// when exit_process returns.
std::expected<void, std::string> launch_windows_installer(const InstallerLaunch& launch);

} // namespace shell::updater
