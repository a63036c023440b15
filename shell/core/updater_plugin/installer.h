#pragma once
// Starting a downloaded Windows installer: the package kind, the names of the files written for
// it, the installer's command line and the texts of a failed start. Nothing here touches the
// system, so the rules are the same on every build.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::updater {

enum class PackageKind { zip, nsis, msi };
enum class InstallerKind { nsis, msi };
enum class InstallMode { passive, quiet, basic_ui };

// The kind told by the first bytes, or "invalid updater binary format".
std::expected<PackageKind, std::string> package_kind(std::span<const std::uint8_t> package);

// "Korvel Chat-1.6.1-updater-": the random part of the folder name follows it.
std::string updater_folder_prefix(std::string_view package_name, std::string_view version);

// "Korvel Chat-1.6.1-installer.exe" or "...-installer.msi".
std::string installer_file_name(std::string_view package_name, std::string_view version,
                                InstallerKind kind);

// One argument quoted for the NSIS installer's command line.
std::string escape_nsis_argument(std::string_view argument);

// `client_args` are the client's own arguments, the program's path first (it is left out).
std::vector<std::string> nsis_arguments(InstallMode mode, std::span<const std::string> client_args);

// One client argument as written inside LAUNCHAPPARGS.
std::string escape_msi_launch_argument(std::string_view argument);

struct InstallerCommand {
    std::string program;
    std::vector<std::string> arguments; // joined by single blanks when started
};

// msiexec and its arguments; `systemroot` is the value of SYSTEMROOT, if it is set.
InstallerCommand msi_command(InstallMode mode, std::string_view package_path,
                             std::span<const std::string> client_args,
                             const std::optional<std::string>& systemroot);

std::string join_arguments(std::span<const std::string> arguments);

// The text for a ShellExecuteW result of 32 or less; `os_message` gives the system's message
// for an error number.
std::string shell_execute_error_text(std::int64_t result,
                                     const std::function<std::string(int)>& os_message);

} // namespace shell::updater
