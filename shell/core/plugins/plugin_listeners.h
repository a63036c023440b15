#pragma once
// Page listeners of a plugin's own events ("register_listener" / "remove_listener"): kept per
// web view so that a plugin that gains such an event can reach them.
#include "app_impl.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

struct PluginListener {
    std::string plugin;
    std::string event;
    std::string webview_label;
    std::int64_t channel = 0; // the page's channel id
};

// Registers "register_listener" {event, handler} and "remove_listener" {event, channelId} for
// the plugin; both answer null.
void register_listener_commands(App& app, const std::string& plugin);

std::vector<PluginListener> plugin_listeners(App& app, std::string_view plugin,
                                             std::string_view event);

} // namespace shell::detail
