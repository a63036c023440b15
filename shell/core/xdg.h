#pragma once
// The XDG base folders that stand for the per-user roaming, local, cache and runtime folders.
#include "backend.h"

namespace shell::detail {
std::expected<std::filesystem::path, std::string> xdg_folder(FolderKind kind);
}
