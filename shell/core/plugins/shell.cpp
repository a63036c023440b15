// Shell plugin: only "open", limited to the plugin's built-in address pattern. Running programs
// is never admitted for pages, so it has no handler here.
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"

#include <regex>

namespace shell::detail {
namespace {

constexpr const char* open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool open_target_allowed(const std::string& target) {
    static const std::regex pattern(open_pattern, std::regex::ECMAScript);
    return std::regex_search(target, pattern);
}

void open(CommandRequest req) {
    auto path = arg_text(req, "path");
    if (!path) return respond_error(req, path.error());
    auto with = arg_optional_text(req, "with");
    if (!with) return respond_error(req, with.error());
    if (!open_target_allowed(*path))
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
