#pragma once
// Start at login for the application name the autostart plugin was registered with.
#include <expected>
#include <shell/app.h>
#include <string>

namespace shell {
std::expected<void, std::string> autostart_enable(App& app);
std::expected<void, std::string> autostart_disable(App& app);
std::expected<bool, std::string> autostart_is_enabled(App& app);
} // namespace shell
