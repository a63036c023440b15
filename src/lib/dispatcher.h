#pragma once
// The client's own page commands.
#include <shell/command.h>

namespace korvel {
// Serves the client's command names; false leaves any other name to the shell.
bool invoke_handler(shell::CommandRequest request);
} // namespace korvel
