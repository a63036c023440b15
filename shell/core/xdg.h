#pragma once
// The XDG base folders that stand for the per-user roaming, local, cache and runtime folders.
#include "backend.h"

namespace shell::detail {
std::expected<std::filesystem::path, std::string> xdg_folder(FolderKind kind);

// `dir` when it is private to this user: made 0700 when missing (its parent must exist), and
// then accepted only when lstat shows a folder, not a symlink, owned by this user, mode 0700.
std::expected<std::filesystem::path, std::string> private_folder(const std::filesystem::path& dir);

// The folder of the single-instance lock and socket: the runtime folder when it is private,
// otherwise a private "run" folder in the client's cache folder. An error when neither is: a
// folder someone else could reach is never used.
std::expected<std::filesystem::path, std::string> instance_folder(std::string_view identifier);

// $XDG_CONFIG_DIRS, most important first (/etc/xdg when unset or empty).
std::vector<std::filesystem::path> xdg_config_dirs();
} // namespace shell::detail
