// The app command group: what the page may read about the application.
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"
#include "plugins/plugin_listeners.h"

namespace shell::detail {
namespace {

// The version of this shell, which pages see as the framework's version.
constexpr const char* shell_version = "2.12.4";

// The package kind this build is shipped as, which is also what the updater installs.
constexpr const char* bundle_type =
#if defined(_WIN32)
    "nsis";
#else
    "appimage";
#endif

PluginCommand fact(Json value) {
    return [value](CommandRequest req) { respond_value(req, value); };
}

} // namespace

void register_app_commands(App& app) {
    const auto& ctx = app.context;
    add_plugin_command(app, "app", "version", fact(semver_to_string(ctx.package.version)));
    add_plugin_command(app, "app", "name", fact(ctx.package.name));
    add_plugin_command(app, "app", "mirel_version", fact(shell_version));
    add_plugin_command(app, "app", "identifier", fact(ctx.config.identifier));
    add_plugin_command(app, "app", "bundle_type", fact(bundle_type));
    // One main window is all this shell makes.
    add_plugin_command(app, "app", "supports_multiple_windows", fact(false));
    register_listener_commands(app, "app");
}

} // namespace shell::detail
