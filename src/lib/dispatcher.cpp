#include "lib/dispatcher.h"

#include "lib/page_commands.h"
#include "updater/update_commands.h"

#include <array>
#include <shell/task.h>
#include <string_view>

namespace korvel {
namespace {

struct PageCommand {
    std::string_view name;
    // A plain function pointer, so a body keeps no state between calls and finds everything
    // through the request.
    CommandBody body; // none: served by the update manager
    bool task;
};

// The size must be kept equal to the number of rows. Too many rows fail to compile, but too few
// leave a trailing entry with an empty name and no body.
constexpr std::array<PageCommand, 21> kPageCommands{{
    {"minimise", minimise_command, false},
    {"maximise", maximise_command, false},
    {"close_window", close_window_command, false},
    {"reload_client", reload_client_command, false},
    {"set_badge_count", set_badge_count_command, false},
    {"is_wayland", is_wayland_command, false},
    {"get_desktop_config", get_desktop_config_command, false},
    {"set_desktop_config", set_desktop_config_command, false},
    {"get_versions", get_versions_command, false},
    {"set_ui_idle", set_ui_idle_command, false},
    {"get_gaming_throttle", get_gaming_throttle_command, false},
    {"open_logs_folder", open_logs_folder_command, false},
    {"get_autostart", get_autostart_command, true},
    {"set_autostart", set_autostart_command, true},
    {"check_update", nullptr, true},
    {"get_update_available", nullptr, false},
    {"get_desktop_update", nullptr, false},
    {"get_desktop_update_progress", nullptr, false},
    {"download_and_install_update", nullptr, true},
    {"install_desktop_update", nullptr, true},
    {"quit_and_install", nullptr, true},
}};

void answer(const shell::CommandRequest& req, const CommandResult& result) {
    if (result)
        shell::respond_json(req, *result);
    else
        shell::respond_error(req, result.error());
}

} // namespace

bool invoke_handler(shell::CommandRequest request) {
    const PageCommand* command = nullptr;
    for (const auto& c : kPageCommands)
        if (c.name == request.name) command = &c; // whole name, byte for byte
    if (!command) return false;
    if (!command->body) return serve_update_command(request);
    if (command->task) {
        auto app = request.app;
        auto name = request.name;
        shell::spawn_task(*app, std::move(name), [body = command->body, req = std::move(request)] {
            answer(req, body(req));
        });
    } else {
        answer(request, command->body(request));
    }
    return true;
}

} // namespace korvel
