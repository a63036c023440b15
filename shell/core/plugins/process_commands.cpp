// Process plugin: the page may end or restart the application, through the same paths as the
// tray's quit (exit hooks run, stores are written).
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

namespace shell::detail {
namespace {

void exit_command(CommandRequest req) {
    auto code = arg_i32(req, "code");
    if (!code) return respond_error(req, code.error());
    // The answer goes out before the queued end of the loop.
    respond_json(req, "null");
    exit_app(*req.app, *code);
}

void restart_command(CommandRequest req) {
    restart_app(*req.app);
}

} // namespace

void register_process_commands(App& app) {
    add_plugin_command(app, "process", "exit", exit_command);
    add_plugin_command(app, "process", "restart", restart_command);
}

} // namespace shell::detail
