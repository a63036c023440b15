// Session, versions, the logs folder and start at login.
#include "app_context.h"
#include "lib/page_commands.h"
#include "lib/startup_log.h"

#include <filesystem>
#include <shell/autostart.h>
#include <shell/env.h>
#include <shell/files.h>
#include <shell/text.h>

namespace korvel {
namespace {

// Folds only the first argument, so the second must already be lower case: "Wayland" equals
// "wayland", but swapping the two would fail.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Turns a yes or no into JSON text and passes an error through unchanged.
CommandResult bool_text(const std::expected<bool, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return *r ? "true" : "false";
}

} // namespace

bool is_wayland_session(const std::optional<std::string>& session_type,
                        const std::optional<std::string>& wayland_display) {
    // A session type that is unset or differs does not settle the answer; the display variable is
    // still consulted.
    if (session_type && equals_ascii_nocase(*session_type, "wayland")) return true;
    return wayland_display.has_value(); // an empty value counts
}

// The environment is read on each call, with nothing cached.
CommandResult is_wayland_command(const shell::CommandRequest&) {
    return is_wayland_session(shell::env_text("XDG_SESSION_TYPE"),
                              shell::env_text("WAYLAND_DISPLAY"))
               ? "true"
               : "false";
}

// Only the two version values go through the JSON writer, which quotes them; the rest is literal
// text whose quotes and commas must be kept balanced by hand.
std::string versions_json(const shell::SemVer& desktop) {
    std::string out = "{\"chrome\":\"webview\",\"desktop\":";
    shell::append_json_string(out, shell::semver_to_string(desktop));
    out += ",\"electron\":\"mirel\",\"node\":\"\",\"mirel\":";
    shell::append_json_string(out, SHELL_VERSION);
    out += '}';
    return out;
}

CommandResult get_versions_command(const shell::CommandRequest& req) {
    return versions_json(shell::package_version(*req.app));
}

// Takes the folder from the startup log's state rather than working it out again, so it opens the
// place this run logs to.
CommandResult open_logs_folder_command(const shell::CommandRequest& req) {
    auto log = shell::command_state<StartupLog>(req, "logs");
    if (!log) return std::unexpected(log.error());
    const auto dir = (*log)->logs_dir;
    std::error_code ec;
    // An existing folder is not an error for this call, so it can run each time.
    std::filesystem::create_directories(dir, ec); // the user may have deleted it
    if (ec) return std::unexpected(ec.message());
    auto opened = shell::open_with_system_handler(*req.app, shell::path_text(dir));
    if (!opened) return std::unexpected(opened.error());
    return "null";
}

// Listed as a task in the dispatcher, so the query runs outside the command hook.
CommandResult get_autostart_command(const shell::CommandRequest& req) {
    return bool_text(shell::autostart_is_enabled(*req.app));
}

// Validates the argument, switches the setting, then queries it. A failed switch returns its error
// without the query, and a failed query is an error even though the switch went through.
CommandResult set_autostart_command(const shell::CommandRequest& req) {
    auto value = shell::arg_bool(req, "value");
    if (!value) return std::unexpected(value.error());
    auto changed = *value ? shell::autostart_enable(*req.app) : shell::autostart_disable(*req.app);
    if (!changed) return std::unexpected(changed.error());
    // The state as read back, which need not be what was asked for.
    return bool_text(shell::autostart_is_enabled(*req.app));
}

} // namespace korvel
