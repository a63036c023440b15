/*
 * Reads and checks command arguments for the plugins' handlers and sends their answers. Each arg
 * function returns either the value or a finished error text, which the handler can pass straight
 * to respond_error. The type errors all pass through invalid_args_text, which takes the command
 * from req.name, so the name set by the wrapper in add_plugin_command shows up in them.
 */
#include "plugins/plugin_args.h"

#include <limits>

namespace shell::detail {

void add_plugin_command(App& app, const std::string& plugin, const std::string& command,
                        PluginCommand handler) {
    register_plugin_command(app, plugin, command,
                            [command, handler = std::move(handler)](CommandRequest req) {
                                // Replaced before the handler runs, so its errors say `notify`
                                // whatever name the request came in with.
                                req.name = command;
                                handler(std::move(req));
                            });
}

std::string invalid_args_text(const CommandRequest& req, std::string_view key,
                              std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + req.name +
           "`: " + std::string(detail);
}

std::string invalid_type_text(const CommandRequest& req, std::string_view key, const Json& value,
                              std::string_view expected) {
    return invalid_args_text(req, key,
                             "invalid type: " + describe_json_value(value) + ", expected " +
                                 std::string(expected));
}

std::expected<std::string, std::string> arg_text(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    if (!v->is_string()) return std::unexpected(invalid_type_text(req, key, *v, "a string"));
    return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> arg_optional_text(const CommandRequest& req,
                                                                         std::string_view key) {
    auto v = arg_json(req, key);
    // Any error from arg_json is taken as absence, which here is a success with an empty optional.
    // A value of another type, such as 5, is still refused.
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(invalid_type_text(req, key, *v, "a string"));
    return v->get<std::string>();
}

std::expected<ResourceId, std::string> arg_rid(const CommandRequest& req) {
    auto v = arg_json(req, "rid");
    if (!v) return std::unexpected(v.error());
    // The range is checked in 64 bits before the cast, which would otherwise wrap a number that is
    // too large. An unsigned value beyond the signed 64-bit range turns negative in get and is
    // refused too.
    if (!v->is_number_integer() || v->get<std::int64_t>() < 0 ||
        v->get<std::int64_t>() > std::numeric_limits<ResourceId>::max())
        return std::unexpected(invalid_type_text(req, "rid", *v, "u32"));
    return static_cast<ResourceId>(v->get<std::int64_t>());
}

void respond_value(const CommandRequest& req, const Json& value) {
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default one would throw, and
    // no answer would be sent.
    respond_json(req, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void respond_done(const CommandRequest& req, const std::expected<void, std::string>& result) {
    if (!result) return respond_error(req, result.error());
    respond_json(req, "null");
}

} // namespace shell::detail
