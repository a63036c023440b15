#pragma once
// Where a page command goes: refused, to a plugin, or to the application's command hook.
#include "app_impl.h"

#include <string>

namespace shell::detail {

struct GateDecision {
    enum Kind { refuse, to_plugin, to_app } kind = refuse;
    std::string plugin;
    std::string command;
    std::string error;
};

GateDecision gate_decide(App& app, const CommandRequest& req);

} // namespace shell::detail
