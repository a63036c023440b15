#include "lib/setup.h"

#include "lib/startup_log.h"

namespace korvel {

std::expected<void, std::string> setup_app(const shell::AppHandle& app) {
    // Steps 1 to 4: logs folder, retention, this start's log and its header.
    auto log = create_startup_log(*app);
    if (!log) return std::unexpected(log.error());
    log_line(**log, "setup: begin");
    shell::put_managed_state(*app, *log);

    if (auto placed = shell::get_managed_state<StartupLog>(*app))
        log_line(*placed, "setup: complete");
    return {};
}

} // namespace korvel
