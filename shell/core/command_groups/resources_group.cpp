// The resources command group: a page lets go of an object it holds by number.
#include "page/page_resources.h"
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

namespace shell::detail {

void register_resource_commands(App& app) {
    install_resource_table(app);
    add_plugin_command(app, "resources", "close", [](CommandRequest req) {
        auto rid = arg_rid(req);
        if (!rid) return respond_error(req, rid.error());
        if (!resource_close(*req.app, req.webview_label, *rid))
            return respond_error(req, resource_invalid_text(*rid));
        respond_json(req, "null");
    });
}

} // namespace shell::detail
