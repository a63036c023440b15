#pragma once
// Installing an AppImage update on Linux: the new file takes the place of the running one in a
// single rename, so the target is always either the old or the complete new program.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace shell::updater {

// The text of an install refused because this process is no AppImage.
inline constexpr const char* not_an_appimage_text =
    "updates of this copy of Korvel Chat are managed by the system package manager";

// The AppImage file this process runs from. APPIMAGE alone may be inherited from a parent that
// was one; only with APPDIR set as well and the running program inside APPDIR (the image the
// AppImage mounted) is it this program's own.
std::optional<std::filesystem::path> running_appimage();

struct PackageFile;

// `package` must be an ELF file ("invalid updater binary format" otherwise); it is copied piece
// by piece. On any failure the target is unchanged, no temporary file is left behind and the
// system's error text is returned.
std::expected<void, std::string> install_appimage(const PackageFile& package,
                                                  const std::filesystem::path& target);

} // namespace shell::updater
