// "plugin:path|...": the standard folders and POSIX path texts.
#include "command_groups/base_dirs.h"
#include "command_groups/command_groups.h"
#include "command_groups/path_ops.h"

namespace shell::detail {
namespace {

// A folder's name need not be UTF-8 (a home or working folder named in an older encoding): such
// bytes read as U+FFFD, rather than making the answer fail to serialise.
void respond_text(const CommandRequest& req, const std::string& text) {
    respond_value(req, Json(text));
}

std::expected<std::vector<std::string>, std::string> arg_paths(const CommandRequest& req) {
    auto v = arg_json(req, "paths");
    if (!v) return std::unexpected(v.error());
    auto bad = [&](const Json& value, const char* expected) {
        return std::unexpected(invalid_args_text(req, "paths",
                                                 "invalid type: " + describe_json_value(value) +
                                                     ", expected " + expected));
    };
    if (!v->is_array()) return bad(*v, "a sequence");
    std::vector<std::string> out;
    for (const auto& p : *v) {
        if (!p.is_string()) return bad(p, "a string");
        out.push_back(p.get<std::string>());
    }
    return out;
}

void resolve_directory(CommandRequest req) {
    auto directory = arg_u32(req, "directory");
    if (!directory) return respond_error(req, directory.error());
    auto sub = arg_optional_text(req, "path");
    if (!sub) return respond_error(req, sub.error());
    auto base = base_directory(*req.app, static_cast<int>(*directory));
    if (!base) return respond_error(req, base.error());
    // A sub-path is joined as text under the folder, an absolute one too.
    respond_text(req, *sub ? path_join({base->string(), **sub}) : base->string());
}

void resolve(CommandRequest req) {
    auto paths = arg_paths(req);
    if (!paths) return respond_error(req, paths.error());
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return respond_error(req, "Couldn't determine the current directory: " + ec.message());
    respond_text(req, path_resolve(*paths, cwd.string()));
}

void join(CommandRequest req) {
    auto paths = arg_paths(req);
    if (!paths) return respond_error(req, paths.error());
    respond_text(req, path_join(*paths));
}

// The commands that take one path text.
template <class F> PluginCommand on_path(F f) {
    return [f](CommandRequest req) {
        auto path = arg_text(req, "path");
        if (!path) return respond_error(req, path.error());
        f(req, *path);
    };
}

void basename(CommandRequest req) {
    auto path = arg_text(req, "path");
    if (!path) return respond_error(req, path.error());
    auto ext = arg_optional_text(req, "ext");
    if (!ext) return respond_error(req, ext.error());
    respond_text(req, path_basename(*path, *ext));
}

} // namespace

void register_path_group(App& app) {
    add_plugin_command(app, "path", "resolve_directory", resolve_directory);
    add_plugin_command(app, "path", "resolve", resolve);
    add_plugin_command(app, "path", "join", join);
    add_plugin_command(app, "path", "basename", basename);
    add_plugin_command(app, "path", "normalize",
                       on_path([](const CommandRequest& req, const std::string& p) {
                           respond_text(req, path_normalize(p));
                       }));
    add_plugin_command(app, "path", "dirname",
                       on_path([](const CommandRequest& req, const std::string& p) {
                           auto parent = path_dirname(p);
                           if (!parent) return respond_error(req, parent.error());
                           respond_text(req, *parent);
                       }));
    add_plugin_command(app, "path", "extname",
                       on_path([](const CommandRequest& req, const std::string& p) {
                           respond_text(req, path_extname(p));
                       }));
    add_plugin_command(app, "path", "is_absolute",
                       on_path([](const CommandRequest& req, const std::string& p) {
                           respond_json(req, path_is_absolute(p) ? "true" : "false");
                       }));
}

} // namespace shell::detail
