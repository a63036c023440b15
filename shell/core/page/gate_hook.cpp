#include "page/gate_hook.h"

#include "acl/gate.h"

#include <shell/permissions.h>

namespace shell::detail {

GateDecision gate_decide(App& app, const CommandRequest& req) {
    GateDecision d;
    const auto& set = app.context.permissions;
    auto frontend = parse_url(app.context.config.frontend_url);
    if (!set || !frontend) { // no permission set: nothing but the application's own pages' commands
        d.error = "Command " + req.name + " not allowed by ACL";
        return d;
    }
    auto r = acl::decide_command(*set, *frontend, {req.url, req.window_label, req.webview_label},
                                 req.name);
    switch (r.decision) {
    case acl::Decision::Refuse:
        d.kind = GateDecision::refuse;
        break;
    case acl::Decision::Plugin:
        d.kind = GateDecision::to_plugin;
        break;
    case acl::Decision::AppCommand:
        d.kind = GateDecision::to_app;
        break;
    }
    d.plugin = std::move(r.plugin);
    d.command = std::move(r.command);
    d.error = std::move(r.error);
    return d;
}

} // namespace shell::detail
