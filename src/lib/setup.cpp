#include "lib/setup.h"

#include "config/desktop_config.h"
#include "gaming/gaming_throttle.h"
#include "lib/main_window.h"
#include "lib/startup_log.h"
#include "lib/window_events.h"
#include "tray/tray.h"
#include "updater/update_checks.h"

namespace korvel {

std::expected<void, std::string> setup_app(const shell::AppHandle& app) {
    // Steps 1 to 4: logs folder, retention, this start's log and its header.
    auto log = create_startup_log(*app);
    if (!log) return std::unexpected(log.error());
    log_line(**log, "setup: begin");
    shell::put_managed_state(*app, *log);
    // What the shell meets from here on (a file it did not read, what the web view went
    // through, a task that threw) belongs in this start's log, for whoever later wonders why.
    shell::on_log_line(*app, [log = *log](std::string_view line) { log_line(*log, line); });

    // Setup's own copy: the window options and the first "config" come from it.
    const DesktopConfig config = load_desktop_config_at_start(*app);
    auto live = std::make_shared<LiveDesktopConfig>();
    live->value = config;
    shell::put_managed_state(*app, live);
    shell::put_managed_state(*app, make_gaming_state(config.gamingMode));

    start_update_checks(app);

    auto window = create_korvel_main_window(*app, config.customFrame, config.startMinimisedToTray);
    if (!window) return std::unexpected(window.error());
    (void)install_main_window_event_hook(*window);

    if (auto tray = build_korvel_tray(*app); !tray) {
        if (auto placed = shell::get_managed_state<StartupLog>(*app))
            log_line(*placed, "tray init failed: " + tray.error());
    }

    emit_config(*app, config);

    if (auto placed = shell::get_managed_state<StartupLog>(*app))
        log_line(*placed, "setup: complete");
    return {};
}

} // namespace korvel
