// Shell plugin: only "open", limited to the plugin's built-in address pattern. Running programs
// is never admitted for pages, so it has no handler here.
#include "acl/gate.h"
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

namespace shell::detail {
namespace {

// The pattern as the plugin names it in its refusal.
constexpr const char* open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

void open(CommandRequest req) {
    auto path = arg_text(req, "path");
    if (!path) return respond_error(req, path.error());
    auto with = arg_optional_text(req, "with");
    if (!with) return respond_error(req, with.error());
    if (!acl::shell_open_allowed(*path))
        return respond_error(req, std::string("Scoped command argument at position 0 was found, "
                                              "but failed regex validation ") +
                                      open_pattern);
    if (*with) return respond_error(req, "Not allowed to open " + *path + " with " + **with);
    respond_done(req, open_with_system_handler(*req.app, *path));
}

} // namespace

void register_shell_commands(App& app) {
    add_plugin_command(app, "shell", "open", open);
}

} // namespace shell::detail
