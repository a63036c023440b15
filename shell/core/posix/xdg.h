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

// The folder that the user's user-dirs.dirs names for `key` ("XDG_DOWNLOAD_DIR", ...): a line
// key="$HOME/..." or key="/...". None when the file is missing, has no such line or sets it to
// "$HOME" (the file's own "not set"). An error, naming the file and why, when the file is there
// but not read: not a regular file (the open never blocks), over 1 MiB, or unreadable.
std::expected<std::optional<std::filesystem::path>, std::string>
user_dirs_entry(std::string_view key, const std::filesystem::path& home);

// $XDG_CONFIG_DIRS, most important first (/etc/xdg when unset or empty).
std::vector<std::filesystem::path> xdg_config_dirs();
} // namespace shell::detail
