#pragma once
// The application context this client is built with.
#include <shell/context.h>
#include <shell/platform.h>
#include <string_view>

namespace korvel {

// The chat origin: "https://" and the chat host, no path, no trailing slash.
inline constexpr std::string_view APP_ORIGIN = KORVEL_APP_ORIGIN;
inline constexpr std::string_view PRODUCT_NAME = "Korvel Chat";
inline constexpr std::string_view APP_VERSION_TEXT = "1.6.0-korvel.5";
inline constexpr std::string_view APP_IDENTIFIER = "org.marrowgate.korvel-chat";
// The version of the web-view shell the client is built on.
inline constexpr std::string_view SHELL_VERSION = shell::shell_version;

// Assembles the record from constants; throws when a constant does not parse, which the
// context thread reports as a failed build.
shell::AppContext build_app_context(shell::WebAssetTable assets);

} // namespace korvel
