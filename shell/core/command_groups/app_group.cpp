// The app command group: what the page may read about the application.
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"
#include "plugins/plugin_listeners.h"

#include <shell/platform.h>

namespace shell::detail {
namespace {

PluginCommand fact(Json value) {
    return [value](CommandRequest req) { respond_value(req, value); };
}

} // namespace

void register_app_commands(App& app) {
    const auto& ctx = app.context;
    add_plugin_command(app, "app", "version", fact(semver_to_string(ctx.package.version)));
    add_plugin_command(app, "app", "name", fact(ctx.package.name));
    add_plugin_command(app, "app", "mirel_version", fact(std::string(shell_version)));
    add_plugin_command(app, "app", "identifier", fact(ctx.config.identifier));
    add_plugin_command(app, "app", "bundle_type", fact(std::string(build_bundle_type())));
    // One main window is all this shell makes.
    add_plugin_command(app, "app", "supports_multiple_windows", fact(false));
    register_listener_commands(app, "app");
}

} // namespace shell::detail
