/*
 * Reacts to the main window's events: a close request may become a hide, gaining focus triggers an
 * update check, and after either, as after other events, the gaming throttle is evaluated again.
 */
#include "lib/window_events.h"

#include "config/desktop_config.h"
#include "gaming/gaming_throttle.h"
#include "lib/main_window.h"
#include "updater/update_checks.h"

namespace korvel {

bool close_hides_window(shell::App& app) {
    auto live = shell::get_managed_state<LiveDesktopConfig>(app);
    // Without registered settings the answer is to hide, so a close does not end the window by
    // default.
    return !live || current_desktop_config(*live).minimiseToTray;
}

void on_main_window_event(const shell::AppHandle& app, const shell::WindowEvent& event) {
    using K = shell::WindowEventKind;
    if (event.kind == K::close_requested) {
        if (close_hides_window(*app)) {
            // Prevented before the lookup, so the close is stopped even if no main window is found
            // to hide.
            shell::prevent_window_close(event);
            if (auto w = shell::find_main_window(*app, kMainWindowLabel))
                (void)shell::main_window_op(*w, shell::WindowOp::hide);
        }
    } else if (event.kind == K::focus_changed && event.focused) {
        check_on_focus(app);
    }
    if (auto gaming = shell::get_managed_state<GamingState>(*app))
        evaluate_gaming_throttle(*app, *gaming);
}

std::expected<void, std::string> install_main_window_event_hook(const shell::Window& window) {
    // The stored callback holds the application weakly; events that come after it is gone are
    // dropped.
    std::weak_ptr<shell::App> weak = window.app;
    return shell::on_window_event(window, [weak](const shell::WindowEvent& event) {
        if (auto app = weak.lock()) on_main_window_event(app, event);
    });
}

} // namespace korvel
