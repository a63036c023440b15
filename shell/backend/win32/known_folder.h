#pragma once
// SHGetKnownFolderPath as a value.
#include <expected>
#include <filesystem>
#include <guiddef.h>
#include <string>

namespace shell::win32 {
std::expected<std::filesystem::path, std::string> known_folder(const GUID& id);
// The folder of the running program's file.
std::expected<std::filesystem::path, std::string> program_folder();
} // namespace shell::win32
