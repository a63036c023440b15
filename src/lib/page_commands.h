#pragma once
// Bodies of the client's page commands. Each reads its inputs in declaration order (the
// application comes with the request, then shared state, then the argument) and gives the JSON
// text of its answer or the error text; the dispatcher answers with it exactly once.
#include "config/desktop_config.h"

#include <expected>
#include <optional>
#include <shell/command.h>
#include <shell/json.h>
#include <string>

namespace korvel {

using CommandResult = std::expected<std::string, std::string>;
using CommandBody = CommandResult (*)(const shell::CommandRequest&);

// Window commands.
CommandResult minimise_command(const shell::CommandRequest& req);
CommandResult maximise_command(const shell::CommandRequest& req);
CommandResult close_window_command(const shell::CommandRequest& req);
CommandResult reload_client_command(const shell::CommandRequest& req);
CommandResult set_badge_count_command(const shell::CommandRequest& req);

// Settings commands.
CommandResult get_desktop_config_command(const shell::CommandRequest& req);
CommandResult set_desktop_config_command(const shell::CommandRequest& req);

// Gaming commands.
CommandResult set_ui_idle_command(const shell::CommandRequest& req);
CommandResult get_gaming_throttle_command(const shell::CommandRequest& req);

// System commands; the two autostart ones run as tasks.
CommandResult is_wayland_command(const shell::CommandRequest& req);
CommandResult get_versions_command(const shell::CommandRequest& req);
CommandResult open_logs_folder_command(const shell::CommandRequest& req);
CommandResult get_autostart_command(const shell::CommandRequest& req);
CommandResult set_autostart_command(const shell::CommandRequest& req);

// The settings after a patch: a shallow merge of an object patch into the value form, decoded
// strictly; anything that does not decode leaves the previous settings.
DesktopConfig apply_desktop_config_patch(const DesktopConfig& previous, const shell::Json& patch);

// XDG_SESSION_TYPE equal to "wayland" in any ASCII case, or WAYLAND_DISPLAY set at all.
bool is_wayland_session(const std::optional<std::string>& session_type,
                        const std::optional<std::string>& wayland_display);

// {"chrome":"webview","desktop":VERSION,"electron":"mirel","node":"","mirel":SHELL}
std::string versions_json(const shell::SemVer& desktop);

} // namespace korvel
