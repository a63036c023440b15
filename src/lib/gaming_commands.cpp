// The page's side of the gaming throttle: its idle report and the last evaluation.
#include "gaming/gaming_throttle.h"
#include "lib/page_commands.h"

namespace korvel {

CommandResult set_ui_idle_command(const shell::CommandRequest& req) {
    auto gaming = shell::command_state<GamingState>(req, "gaming");
    if (!gaming) return std::unexpected(gaming.error());
    auto idle = shell::arg_bool(req, "idle");
    if (!idle) return std::unexpected(idle.error());
    set_gaming_ui_idle(*req.app, **gaming, *idle);
    return "null";
}

CommandResult get_gaming_throttle_command(const shell::CommandRequest& req) {
    auto gaming = shell::command_state<GamingState>(req, "gaming");
    if (!gaming) return std::unexpected(gaming.error());
    std::string text;
    write_gaming_throttle_json(gaming_snapshot(**gaming), text);
    return text;
}

} // namespace korvel
