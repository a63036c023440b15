#pragma once
// Facts of this build of the shell: its version and the platform it was built for.
#include <string_view>

namespace shell {

// The version of the web-view shell, as pages and the client report it.
inline constexpr std::string_view shell_version = "2.12.4";

// "linux" or "windows", as the updater's {{target}} and the startup log name the platform.
std::string_view build_target();
// "x86_64", "aarch64", "i686" or "armv7".
std::string_view build_arch();
// The package kind this build ships as and installs: "appimage" or "nsis".
std::string_view build_bundle_type();

} // namespace shell
