// Stand-ins until the update checks are written; they start nothing.
#include "updater/update_checks.h"

namespace korvel {
void start_update_checks(const shell::AppHandle&) {}
void check_on_focus(const shell::AppHandle&) {}
} // namespace korvel
