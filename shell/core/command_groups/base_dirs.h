#pragma once
// The standard folders a page names by number (the page API's BaseDirectory).
#include "app_impl.h"

#include <expected>
#include <filesystem>
#include <string>

namespace shell::detail {

// 1 Audio, 2 Cache, 3 Config, 4 Data, 5 LocalData, 6 Document, 7 Download, 8 Picture,
// 9 Public, 10 Video, 11 Resource, 12 Temp, 13 AppConfig, 14 AppData, 15 AppLocalData,
// 16 AppCache, 17 AppLog, 18 Desktop, 19 Executable, 20 Font, 21 Home, 22 Runtime, 23 Template.
std::expected<std::filesystem::path, std::string> base_directory(const App& app, int directory);

// Where downloads go: XDG_DOWNLOAD_DIR (the environment, then user-dirs.dirs), else ~/Downloads;
// never the home folder itself (user-dirs.dirs names it to mean "not set"). It may not exist yet.
std::expected<std::filesystem::path, std::string> download_folder();

} // namespace shell::detail
