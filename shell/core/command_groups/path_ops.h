#pragma once
// POSIX path texts, worked on as texts (no file system access).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// "a/../../b" -> "../b"; "" -> "."; a trailing "/" stays.
std::string path_normalize(std::string_view path);
// Empty parts are skipped; nothing left gives ".".
std::string path_join(const std::vector<std::string>& parts);
// Right to left until absolute, then the working folder; no trailing "/".
std::string path_resolve(const std::vector<std::string>& parts, std::string_view cwd);
// "/" -> "/", "a" -> "."; an empty path has no parent.
std::expected<std::string, std::string> path_dirname(std::string_view path);
// With the dot: "a.b.c" -> ".c"; ".bashrc" -> "".
std::string path_extname(std::string_view path);
// The last part, trailing "/" ignored; ext is cut from its end unless it is all of it.
std::string path_basename(std::string_view path, std::optional<std::string_view> ext = {});
bool path_is_absolute(std::string_view path);

} // namespace shell::detail
