/*
 * Routes named events to the web views that listen for them. Pages add and remove listeners by
 * command, and the list is shared under the registry's mutex. An emit from a page or from native
 * code goes through emit_to_pages, which checks the name, informs the backend and delivers on the
 * main thread, posting there when called from another one.
 */
#include "events.h"

#include "groups/groups.h"
#include "plugins/plugin_commands.h"

#include <algorithm>

namespace shell {
namespace detail {

bool valid_event_name(std::string_view name) {
    // The unsigned char parameter matters: isalnum is undefined for negative values, which plain
    // char can give for non-ASCII bytes.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

namespace {

// The payload is spliced in unescaped and must be serialized JSON. Event "saved" with id 7 and
// payload null gives {"kind":"event","event":"saved","id":7,"payload":null}.
std::string event_message(std::string_view event, std::int64_t id, const std::string& payload) {
    std::string msg = R"({"kind":"event","event":)";
    append_json_string(msg, event);
    msg += ",\"id\":" + std::to_string(id) + ",\"payload\":" + payload + "}";
    return msg;
}

void deliver(App& app, std::string_view event, const std::string& payload) {
    // Matching listeners are copied so that the lock is free again before the backend is called. A
    // listener removed after the copy still gets this event, and a web view with two matching
    // listeners gets two messages, each with its own id.
    std::vector<Listener> targets;
    {
        std::lock_guard lock(app.events->lock);
        for (const auto& l : app.events->listeners)
            if (l.event == event) targets.push_back(l);
    }
    for (const auto& l : targets)
        app.backend->send_to_page(l.webview_label, event_message(event, l.id, payload));
}

void listen(CommandRequest req) {
    auto event = arg_json(req, "event");
    auto handler = arg_json(req, "handler");
    if (!event) return respond_error(req, event.error());
    if (!handler) return respond_error(req, handler.error());
    if (!event->is_string() || !valid_event_name(event->get<std::string>()))
        return respond_error(req, "invalid args `event` for command `listen`: Event name must "
                                  "include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    if (!handler->is_number_integer())
        return respond_error(req, "invalid args `handler` for command `listen`: invalid type: " +
                                      describe_json_value(*handler) + ", expected u32");
    auto& events = *req.app->events;
    // The page picks the number; it is stored as the listener's id, returned as the reply and
    // repeated in each message delivered to that listener.
    std::int64_t id = handler->get<std::int64_t>();
    {
        std::lock_guard lock(events.lock);
        events.listeners.push_back({event->get<std::string>(), req.webview_label, id});
    }
    respond_json(req, std::to_string(id));
}

void unlisten(CommandRequest req) {
    auto event = arg_json(req, "event");
    auto id = arg_json(req, "eventId");
    if (!event) return respond_error(req, event.error());
    if (!id) return respond_error(req, id.error());
    if (!id->is_number_integer())
        return respond_error(req, "invalid args `eventId` for command `unlisten`: invalid type: " +
                                      describe_json_value(*id) + ", expected u32");
    auto& events = *req.app->events;
    {
        std::lock_guard lock(events.lock);
        // Web view, id and event must all match, so a page cannot remove another web view's
        // listener. When nothing matches the reply is still null.
        std::erase_if(events.listeners, [&](const Listener& l) {
            return l.webview_label == req.webview_label && l.id == id->get<std::int64_t>() &&
                   event->is_string() && l.event == event->get<std::string>();
        });
    }
    respond_json(req, "null");
}

void emit(CommandRequest req) {
    auto event = arg_json(req, "event");
    if (!event) return respond_error(req, event.error());
    if (!event->is_string() || !valid_event_name(event->get<std::string>()))
        return respond_error(req, "invalid args `event` for command `emit`: Event name must "
                                  "include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    // A missing payload is no error and is sent as null.
    Json payload = nullptr;
    if (auto p = arg_json(req, "payload")) payload = *p;
    auto r = emit_to_pages(*req.app, event->get<std::string>(), payload.dump());
    if (!r) return respond_error(req, r.error());
    respond_json(req, "null");
}

} // namespace

void register_core_commands(App& app) {
    register_plugin_command(app, "event", "listen", listen);
    register_plugin_command(app, "event", "unlisten", unlisten);
    register_plugin_command(app, "event", "emit", emit);
    // Every target of this application is its main window's pages.
    register_plugin_command(app, "event", "emit_to", emit);
    register_app_commands(app);
    register_resource_commands(app);
    register_command_groups(app);
}

void forget_page_listeners(App& app, std::string_view webview_label) {
    std::lock_guard lock(app.events->lock);
    std::erase_if(app.events->listeners,
                  [&](const Listener& l) { return l.webview_label == webview_label; });
}

} // namespace detail

std::expected<void, std::string> emit_to_pages(App& app, std::string_view event,
                                               std::string payload_json) {
    if (!detail::valid_event_name(event))
        return std::unexpected(std::string(
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    std::string name(event);
    // Runs on the calling thread before delivery, so the backend sees the event even if the post
    // below fails.
    app.backend->on_emit(name, payload_json);
    if (app.backend->on_main_thread()) {
        detail::deliver(app, name, payload_json);
        return {};
    }
    // The posted function may run after this call returns, so it holds a shared pointer to the
    // application and its own copies of the name and payload.
    auto self = app.shared_from_this();
    if (!app.backend->post([self, name, payload = std::move(payload_json)] {
            detail::deliver(*self, name, payload);
        }))
        return std::unexpected(std::string("the event loop is not running"));
    return {};
}

} // namespace shell
