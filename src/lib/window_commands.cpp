// Commands that act on the main window. Without a main window each does nothing and answers
// null ("maximise" answers false).
#include "app_context.h"
#include "lib/main_window.h"
#include "lib/page_commands.h"
#include "lib/window_events.h"
#include "tray/tray.h"

#include <algorithm>
#include <shell/clock.h>
#include <shell/tray.h>
#include <shell/window.h>

namespace korvel {
namespace {

// For operations with no value of their own: success becomes the JSON text null, and failure keeps
// its text.
CommandResult null_or_error(const std::expected<void, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return "null";
}

// Looked up anew for each command, so no window handle is held between calls.
std::optional<shell::Window> main_window(const shell::CommandRequest& req) {
    return shell::find_main_window(*req.app, kMainWindowLabel);
}

} // namespace

CommandResult minimise_command(const shell::CommandRequest& req) {
    auto w = main_window(req);
    if (!w) return "null";
    return null_or_error(shell::main_window_op(*w, shell::WindowOp::minimise));
}

// Toggles the window and records the new state in the settings. The settings state is fetched
// before the window, so its absence is an error even when there is no window.
CommandResult maximise_command(const shell::CommandRequest& req) {
    auto live = shell::command_state<LiveDesktopConfig>(req, "config");
    if (!live) return std::unexpected(live.error());
    auto w = main_window(req);
    if (!w) return "false";
    auto was = shell::main_window_query(*w, shell::WindowQuery::is_maximised);
    // The target is the opposite of the current state: maximised gives false and unmaximises. A
    // failed query counts as not maximised, so the window is then maximised.
    const bool maximised = !(was && *was);
    auto op = maximised ? shell::WindowOp::maximise : shell::WindowOp::unmaximise;
    // Returns before the settings are touched, so a failed operation leaves the recorded state as
    // it was.
    if (auto r = shell::main_window_op(*w, op); !r) return std::unexpected(r.error());

    // Works on a copy and puts the whole back, so other settings keep the values just read.
    auto config = current_desktop_config(**live);
    config.windowState.isMaximised = maximised;
    replace_desktop_config(**live, config);
    // Saved even when unchanged; pages learn the state from the answer, not from "config".
    save_desktop_config(*req.app, config);
    return maximised ? "true" : "false";
}

CommandResult close_window_command(const shell::CommandRequest& req) {
    auto w = main_window(req);
    if (!w) return "null";
    // Shares its rule with the handler for the window's own close request, so the page's button
    // and the system's act alike.
    auto op = close_hides_window(*req.app) ? shell::WindowOp::hide : shell::WindowOp::close;
    return null_or_error(shell::main_window_op(*w, op));
}

// Navigates to the chat origin's root rather than refreshing the current address, so the page the
// user was on is not kept.
CommandResult reload_client_command(const shell::CommandRequest& req) {
    auto w = main_window(req);
    if (!w) return "null";
    // A fresh query makes every reload a new address, so no cache answers it.
    auto text = std::string(APP_ORIGIN) +
                "/?korvel_reload=" + std::to_string(shell::unix_millis(shell::utc_now()));
    auto url = shell::parse_url(text);
    if (!url) return std::unexpected(url.error());
    return null_or_error(shell::main_window_navigate(*w, *url));
}

CommandResult set_badge_count_command(const shell::CommandRequest& req) {
    auto count = shell::arg_i32(req, "count");
    if (!count) return std::unexpected(count.error());
    // Without a window the tray tooltip is left unchanged too, since the return comes before it.
    auto w = main_window(req);
    if (!w) return "null";
    std::optional<std::int64_t> badge;
    // Zero leaves the badge empty, which is distinct from a badge of 0. So 5 gives 5, 0 gives none
    // and -3 gives 0.
    if (*count != 0) badge = std::max<std::int64_t>(*count, 0);
    (void)shell::main_window_set_badge(*w, badge);
    // The tray may be absent, because setup carries on when building it fails.
    if (shell::tray_exists(*req.app, kTrayId))
        (void)shell::update_tray_tooltip(*req.app, kTrayId, tray_tooltip_for_count(*count));
    return "null";
}

} // namespace korvel
