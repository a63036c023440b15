#pragma once
// The files an installer start needs (POSIX): a fresh private folder, and the installer written
// into it. Nothing is written outside that folder and no existing file is replaced.
#include "updater_plugin/installer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace shell::updater {

struct PreparedInstaller {
    std::filesystem::path path;
    InstallerKind kind = InstallerKind::nsis;
};

// A new folder in `temp_root` named updater_folder_prefix(...) followed by random characters,
// open to its owner only.
std::expected<std::filesystem::path, std::string>
create_updater_folder(const std::filesystem::path& temp_root, std::string_view package_name,
                      std::string_view version);

// An executable or Windows Installer package is written as installer_file_name(...); a zip
// archive is unpacked into the folder, and its installer is the first *.exe or *.msi entry.
std::expected<PreparedInstaller, std::string> write_installer(const std::filesystem::path& folder,
                                                              std::span<const std::uint8_t> package,
                                                              std::string_view package_name,
                                                              std::string_view version);

} // namespace shell::updater
