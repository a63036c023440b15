#pragma once
// The XDG base folders that stand for the per-user roaming, local, cache and runtime folders.
#include "backend.h"

namespace shell::detail {
std::expected<std::filesystem::path, std::string> xdg_folder(FolderKind kind);
// $XDG_CONFIG_DIRS, most important first (/etc/xdg when unset or empty).
std::vector<std::filesystem::path> xdg_config_dirs();
} // namespace shell::detail
