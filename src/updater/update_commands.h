#pragma once
// The update manager's seven page commands, served through the client's dispatcher.
#include <shell/command.h>

namespace korvel {
// Serves "check_update", "get_update_available", "get_desktop_update",
// "get_desktop_update_progress", "install_desktop_update", "download_and_install_update" and
// "quit_and_install"; false for any other name.
bool serve_update_command(shell::CommandRequest& request);
} // namespace korvel
