// Registration of the command groups, their shared argument readers and resources|close.
#include "events.h"
#include "groups/groups.h"
#include "groups/state.h"

namespace shell::detail {

std::string invalid_args_text(const CommandRequest& req, std::string_view key,
                              const std::string& detail) {
    return "invalid args `" + std::string(key) + "` for command `" + req.name + "`: " + detail;
}

namespace {

void close_resource(CommandRequest req) {
    auto rid = arg_rid(req, "rid");
    if (!rid) return respond_error(req, rid.error());
    if (!resources(*req.app).close(req.webview_label, *rid))
        return respond_error(req, invalid_rid_text(*rid));
    respond_json(req, "null");
}

} // namespace

void register_group_command(App& app, const std::string& group, const std::string& command,
                            PluginCommand handler) {
    register_plugin_command(app, group, command,
                            [command, handler = std::move(handler)](CommandRequest req) {
                                req.name = command;
                                handler(std::move(req));
                            });
}

void register_command_groups(App& app) {
    if (!app.resources) app.resources = std::make_shared<ResourceTable>();
    if (!app.groups) app.groups = std::make_shared<GroupState>();
    register_window_group(app);
    register_webview_group(app);
    register_path_group(app);
    register_image_group(app);
    register_menu_group(app);
    register_tray_group(app);
    register_group_command(app, "resources", "close", close_resource);
}

void forget_page_state(App& app, std::string_view webview_label) {
    forget_page_listeners(app, webview_label);
    if (app.resources) app.resources->forget_webview(webview_label);
}

ResourceTable& resources(App& app) {
    return *app.resources;
}

std::string invalid_rid_text(ResourceId rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

std::expected<std::string, std::string> arg_text(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    if (!v->is_string())
        return std::unexpected(invalid_args_text(
            req, key, "invalid type: " + describe_json_value(*v) + ", expected a string"));
    return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> arg_optional_text(const CommandRequest& req,
                                                                         std::string_view key) {
    auto v = arg_json(req, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string())
        return std::unexpected(invalid_args_text(
            req, key, "invalid type: " + describe_json_value(*v) + ", expected a string"));
    return v->get<std::string>();
}

std::expected<std::uint32_t, std::string> arg_u32(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xffffffffu)
        return std::unexpected(invalid_args_text(
            req, key, "invalid type: " + describe_json_value(*v) + ", expected u32"));
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

std::expected<ResourceId, std::string> json_rid(const CommandRequest& req, std::string_view key,
                                                const Json& value) {
    if (!value.is_number_unsigned())
        return std::unexpected(invalid_args_text(
            req, key, "invalid type: " + describe_json_value(value) + ", expected a resource id"));
    return value.get<ResourceId>();
}

std::expected<ResourceId, std::string> arg_rid(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    return json_rid(req, key, *v);
}

std::expected<Bytes, std::string> json_bytes(const CommandRequest& req, std::string_view key,
                                             const Json& value) {
    if (!value.is_array())
        return std::unexpected(invalid_args_text(
            req, key, "invalid type: " + describe_json_value(value) + ", expected a sequence"));
    Bytes out;
    out.reserve(value.size());
    for (const auto& b : value) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return std::unexpected(invalid_args_text(
                req, key, "invalid value: " + describe_json_value(b) + ", expected u8"));
        out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return out;
}

std::expected<Bytes, std::string> arg_bytes(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    return json_bytes(req, key, *v);
}

void respond_value(const CommandRequest& req, const std::expected<Json, std::string>& value) {
    if (!value) return respond_error(req, value.error());
    respond_json(req, value->dump());
}

} // namespace shell::detail
