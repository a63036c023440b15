// Autostart plugin: the page's face of start at login, on the same entry as the client's own
// setting.
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

#include <shell/autostart.h>

namespace shell::detail {

void register_autostart_commands(App& app) {
    add_plugin_command(app, "autostart", "enable",
                       [](CommandRequest req) { respond_done(req, autostart_enable(*req.app)); });
    add_plugin_command(app, "autostart", "disable",
                       [](CommandRequest req) { respond_done(req, autostart_disable(*req.app)); });
    add_plugin_command(app, "autostart", "is_enabled", [](CommandRequest req) {
        auto on = autostart_is_enabled(*req.app);
        if (!on) return respond_error(req, on.error());
        respond_value(req, *on);
    });
}

} // namespace shell::detail
