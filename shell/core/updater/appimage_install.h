#pragma once
// Installing an AppImage update on Linux: the new file takes the place of the running one in a
// single rename, so the target is always either the old or the complete new program.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace shell::updater {

// `package` must be an ELF file ("invalid updater binary format" otherwise). On any failure the
// target is unchanged, no temporary file is left behind and the system's error text is returned.
std::expected<void, std::string> install_appimage(std::span<const std::uint8_t> package,
                                                  const std::filesystem::path& target);

} // namespace shell::updater
