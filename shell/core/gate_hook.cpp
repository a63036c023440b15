#include "gate_hook.h"

namespace shell::detail {

// Until the permission set is wired in, only the routing: plugin commands to their plugin,
// everything else to the application's command hook.
GateDecision gate_decide(App&, const CommandRequest& req) {
    GateDecision d;
    std::string_view name = req.name;
    if (name.starts_with("plugin:")) {
        auto bar = name.find('|');
        if (bar == std::string_view::npos) {
            d.kind = GateDecision::refuse;
            d.error = "Command " + req.name + " not allowed by ACL";
            return d;
        }
        d.kind = GateDecision::to_plugin;
        d.plugin = std::string(name.substr(7, bar - 7));
        d.command = std::string(name.substr(bar + 1));
        return d;
    }
    d.kind = GateDecision::to_app;
    return d;
}

} // namespace shell::detail
