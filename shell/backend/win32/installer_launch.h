#pragma once
// The files of a Windows installer start (updater_plugin/windows_installer.h).
#include "updater_plugin/windows_installer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace shell::updater {

struct PreparedWindowsInstaller {
    std::filesystem::path folder;
    std::filesystem::path file;
    InstallerKind kind = InstallerKind::nsis;
};

// Ten random letters and digits for a new file or folder name.
std::wstring random_name_part();

// The new folder under `temp_root` with the installer written into it (a zip archive's
// installer entry is unpacked).
std::expected<PreparedWindowsInstaller, std::string>
prepare_windows_installer(const std::filesystem::path& temp_root,
                          std::span<const std::uint8_t> package, std::string_view package_name,
                          std::string_view version);

} // namespace shell::updater
