// "plugin:window|..." getters and the maximise toggle, and "plugin:webview|...".
#include "command_groups/command_groups.h"

#include <array>

namespace shell::detail {
namespace {

// Facts the backend answers as the page API takes them.
constexpr std::array backend_facts = {
    "scale_factor",    "inner_position",  "outer_position",   "inner_size",
    "outer_size",      "is_fullscreen",   "is_decorated",     "is_resizable",
    "is_maximizable",  "is_minimizable",  "is_closable",      "is_enabled",
    "title",           "current_monitor", "primary_monitor",  "available_monitors",
    "cursor_position", "theme",           "is_always_on_top",
};

constexpr std::array<std::pair<const char*, WindowQuery>, 4> state_queries = {{
    {"is_visible", WindowQuery::is_visible},
    {"is_focused", WindowQuery::is_focused},
    {"is_minimized", WindowQuery::is_minimised},
    {"is_maximized", WindowQuery::is_maximised},
}};

std::expected<std::string, std::string> live_label(const CommandRequest& req) {
    auto label = arg_text(req, "label");
    if (!label) return label;
    if (!req.app->backend->has_window(*label))
        return std::unexpected("window not found: " + *label);
    return label;
}

void with_label(CommandRequest& req, const std::function<void(const std::string&)>& body) {
    auto label = live_label(req);
    if (!label) return respond_error(req, label.error());
    body(*label);
}

// The monitor whose area holds the point, from the backend's list.
std::expected<Json, std::string> monitor_at(App& app, const std::string& label, double x,
                                            double y) {
    auto monitors = app.backend->window_info(label, "available_monitors");
    if (!monitors) return monitors;
    auto number = [](const Json& m, const char* part, const char* field) {
        auto it = m.find(part);
        return it != m.end() && it->is_object() ? it->value(field, 0.0) : 0.0;
    };
    for (const auto& m : *monitors) {
        double left = number(m, "position", "x"), top = number(m, "position", "y");
        double w = number(m, "size", "width"), h = number(m, "size", "height");
        if (x >= left && x < left + w && y >= top && y < top + h) return m;
    }
    return Json(nullptr);
}

std::expected<double, std::string> arg_number(const CommandRequest& req, std::string_view key) {
    auto v = arg_json(req, key);
    if (!v) return std::unexpected(v.error());
    if (!v->is_number())
        return std::unexpected(invalid_args_text(
            req, key, "invalid type: " + describe_json_value(*v) + ", expected f64"));
    return v->get<double>();
}

void monitor_from_point(CommandRequest req) {
    with_label(req, [&](const std::string& label) {
        auto x = arg_number(req, "x");
        if (!x) return respond_error(req, x.error());
        auto y = arg_number(req, "y");
        if (!y) return respond_error(req, y.error());
        respond_result(req, monitor_at(*req.app, label, *x, *y));
    });
}

void toggle_maximize(CommandRequest req) {
    with_label(req, [&](const std::string& label) {
        auto& backend = *req.app->backend;
        auto maximised = backend.window_query(label, WindowQuery::is_maximised);
        if (!maximised) return respond_error(req, maximised.error());
        auto done =
            backend.window_op(label, *maximised ? WindowOp::unmaximise : WindowOp::maximise);
        if (!done) return respond_error(req, done.error());
        respond_json(req, "null");
    });
}

void only_on(CommandRequest req, std::string_view platform) {
    respond_error(req, req.name + " is only available on " + std::string(platform));
}

// This application has one window, whose web view carries the window's label.
void all_windows(CommandRequest req) {
    Json labels = Json::array();
    if (req.app->backend->has_window(req.window_label)) labels.push_back(req.window_label);
    respond_json(req, labels.dump());
}

void webview_position(CommandRequest req) {
    // The web view fills its window.
    with_label(req, [&](const std::string&) { respond_json(req, R"({"x":0,"y":0})"); });
}

void webview_size(CommandRequest req) {
    with_label(req, [&](const std::string& label) {
        respond_result(req, req.app->backend->window_info(label, "inner_size"));
    });
}

void toggle_devtools(CommandRequest req) {
    with_label(req, [&](const std::string& label) {
        auto done = req.app->backend->webview_action(label, "toggle_devtools");
        if (!done) return respond_error(req, done.error());
        respond_json(req, "null");
    });
}

} // namespace

void register_window_group(App& app) {
    for (const char* fact : backend_facts)
        add_plugin_command(app, "window", fact, [fact](CommandRequest req) {
            with_label(req, [&](const std::string& label) {
                respond_result(req, req.app->backend->window_info(label, fact));
            });
        });
    for (auto [name, query] : state_queries)
        add_plugin_command(app, "window", name, [q = query](CommandRequest req) {
            with_label(req, [&](const std::string& label) {
                auto v = req.app->backend->window_query(label, q);
                if (!v) return respond_error(req, v.error());
                respond_json(req, *v ? "true" : "false");
            });
        });
    add_plugin_command(app, "window", "monitor_from_point", monitor_from_point);
    add_plugin_command(app, "window", "internal_toggle_maximize", toggle_maximize);
    add_plugin_command(app, "window", "activity_name",
                       [](CommandRequest req) { only_on(std::move(req), "Android"); });
    add_plugin_command(app, "window", "scene_identifier",
                       [](CommandRequest req) { only_on(std::move(req), "iOS"); });
    add_plugin_command(app, "window", "get_all_windows", all_windows);
}

void register_webview_group(App& app) {
    add_plugin_command(app, "webview", "get_all_webviews", all_windows);
    add_plugin_command(app, "webview", "webview_position", webview_position);
    add_plugin_command(app, "webview", "webview_size", webview_size);
    add_plugin_command(app, "webview", "internal_toggle_devtools", toggle_devtools);
}

} // namespace shell::detail
