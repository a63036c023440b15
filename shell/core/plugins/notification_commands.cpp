// Notification plugin: desktop notifications under the application's identifier. A desktop has
// no channels, schedules or pending lists, so those commands answer as empty or unsupported.
#include "plugins/plugin_args.h"
#include "plugins/plugin_commands.h"
#include "plugins/plugin_listeners.h"

namespace shell::detail {

NotificationSpec client_notification(const App& app, std::string title, std::string body) {
    const auto& config = app.context.config;
    // The installed desktop entry and its icon are both named by the identifier.
    return {config.identifier, config.product_name.value_or(config.identifier), std::move(title),
            std::move(body), config.identifier};
}

namespace {

std::expected<NotificationSpec, std::string>
notification_of(const CommandRequest& req, std::string_view key, const Json& options) {
    if (!options.is_object()) return std::unexpected(invalid_type_text(req, key, options, "a map"));
    // A page's icon (an address of its own) is not handed to the desktop: the client's is shown.
    NotificationSpec spec = client_notification(*req.app, {}, {});
    std::string page_icon;
    auto text = [&](const char* field, std::string& out,
                    bool required) -> std::optional<std::string> {
        auto it = options.find(field);
        if (it == options.end() || it->is_null()) {
            if (required)
                return invalid_args_text(req, key, "missing field `" + std::string(field) + "`");
            return std::nullopt;
        }
        if (!it->is_string())
            return invalid_args_text(req, key,
                                     "invalid type: " + describe_json_value(*it) +
                                         ", expected a string for field `" + field + "`");
        out = it->get<std::string>();
        return std::nullopt;
    };
    for (auto error : {text("title", spec.title, true), text("body", spec.body, false),
                       text("icon", page_icon, false)})
        if (error) return std::unexpected(*error);
    return spec;
}

std::expected<void, std::string> show(App& app, NotificationSpec spec) {
    return run_on_main(app, [&] { return app.backend->show_notification(std::move(spec)); });
}

void notify(CommandRequest req) {
    auto options = arg_json(req, "options");
    if (!options) return respond_error(req, options.error());
    auto spec = notification_of(req, "options", *options);
    if (!spec) return respond_error(req, spec.error());
    respond_done(req, show(*req.app, std::move(*spec)));
}

// Every notification of the batch is read before the first is shown.
void batch(CommandRequest req) {
    auto list = arg_json(req, "notifications");
    if (!list) return respond_error(req, list.error());
    if (!list->is_array())
        return respond_error(req, invalid_type_text(req, "notifications", *list, "a sequence"));
    std::vector<NotificationSpec> specs;
    for (const auto& options : *list) {
        auto spec = notification_of(req, "notifications", options);
        if (!spec) return respond_error(req, spec.error());
        specs.push_back(std::move(*spec));
    }
    for (auto& spec : specs)
        if (auto r = show(*req.app, std::move(spec)); !r) return respond_error(req, r.error());
    respond_json(req, "null");
}

PluginCommand answer(std::string json_text) {
    return [json_text](CommandRequest req) { respond_json(req, json_text); };
}

PluginCommand refuse(std::string text) {
    return [text](CommandRequest req) { respond_error(req, text); };
}

} // namespace

void register_notification_commands(App& app) {
    const std::string p = "notification";
    add_plugin_command(app, p, "notify", notify);
    add_plugin_command(app, p, "show", notify);
    add_plugin_command(app, p, "batch", batch);
    // Desktop notifications need no permission.
    add_plugin_command(app, p, "is_permission_granted", answer("true"));
    add_plugin_command(app, p, "request_permission", answer("\"granted\""));
    add_plugin_command(app, p, "permission_state", answer("\"granted\""));
    add_plugin_command(app, p, "check_permissions", answer("\"granted\""));
    // Nothing is ever scheduled or kept on screen by the shell.
    add_plugin_command(app, p, "cancel", answer("null"));
    add_plugin_command(app, p, "get_pending", answer("[]"));
    add_plugin_command(app, p, "get_active", answer("[]"));
    add_plugin_command(app, p, "remove_active", answer("null"));
    add_plugin_command(app, p, "register_action_types", answer("null"));
    for (const char* c : {"create_channel", "delete_channel", "list_channels"})
        add_plugin_command(app, p, c, refuse("channels are not supported on this platform"));
    register_listener_commands(app, p);
}

} // namespace shell::detail
