// Reading and patching the desktop settings from the page.
#include "gaming/gaming_throttle.h"
#include "lib/page_commands.h"

namespace korvel {

DesktopConfig apply_desktop_config_patch(const DesktopConfig& previous, const shell::Json& patch) {
    auto value = desktop_config_to_value(previous);
    // Top level only: a nested object in the patch replaces the whole member.
    if (patch.is_object())
        for (const auto& [key, member] : patch.items())
            value[key] = member;
    auto decoded = desktop_config_from_value(value);
    return decoded ? *decoded : previous;
}

CommandResult get_desktop_config_command(const shell::CommandRequest& req) {
    auto live = shell::command_state<LiveDesktopConfig>(req, "state");
    if (!live) return std::unexpected(live.error());
    std::string text;
    write_desktop_config_json(current_desktop_config(**live), text);
    return text;
}

CommandResult set_desktop_config_command(const shell::CommandRequest& req) {
    auto live = shell::command_state<LiveDesktopConfig>(req, "state");
    if (!live) return std::unexpected(live.error());
    auto patch = shell::arg_json(req, "patch");
    if (!patch) return std::unexpected(patch.error());

    const bool previous_gaming = current_desktop_config(**live).gamingMode;
    auto config = apply_desktop_config_patch(current_desktop_config(**live), *patch);
    replace_desktop_config(**live, config);
    // Saved and announced even when nothing changed, so file and pages always match the answer.
    save_desktop_config(*req.app, config);
    emit_config(*req.app, config);
    if (config.gamingMode != previous_gaming) {
        if (auto gaming = shell::get_managed_state<GamingState>(*req.app))
            set_gaming_mode(*req.app, *gaming, config.gamingMode);
    }
    std::string text;
    write_desktop_config_json(config, text);
    return text;
}

} // namespace korvel
