#pragma once
// The update manager's background checks: started once by setup, and nudged when the main
// window gains focus.
#include <shell/app.h>

namespace korvel {
// Restores the cached update and starts the check loop, unless updates are switched off.
void start_update_checks(const shell::AppHandle& app);
// Returns at once; a check it starts runs as its own task.
void check_on_focus(const shell::AppHandle& app);
} // namespace korvel
