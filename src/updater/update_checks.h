#pragma once
// Starting the update checks at setup and on main-window focus.
#include <shell/app.h>

namespace korvel {
// Unless updates are switched off: restores the cached update and starts the background loop.
void start_update_checks(shell::App& app);
// For a focus gain of the main window: starts a check at most once every 45,000 ms.
void check_on_focus(shell::App& app);
} // namespace korvel
