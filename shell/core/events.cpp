#include "events.h"

#include "command_groups/command_groups.h"
#include "plugins/plugin_args.h"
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

std::expected<EventTarget, std::string> read_event_target(const Json& value) {
    const auto kind = value.is_object() ? value.find("kind") : value.end();
    if (!value.is_object() || kind == value.end() || !kind->is_string())
        return std::unexpected("invalid type: " + describe_json_value(value) +
                               ", expected an object with a text kind");
    const auto& name = kind->get_ref<const std::string&>();
    if (name == "Any") return EventTarget{};
    if (name == "App") return EventTarget{EventTarget::Kind::app, {}};
    if (name == "AnyLabel" || name == "Window" || name == "Webview" || name == "WebviewWindow") {
        auto label = value.find("label");
        if (label == value.end() || !label->is_string())
            return std::unexpected("target " + name + " needs a text label");
        return EventTarget{EventTarget::Kind::labelled, label->get<std::string>()};
    }
    return std::unexpected("unknown variant `" + name +
                           "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                           "`WebviewWindow`");
}

bool target_reaches(const EventTarget& to, const EventTarget& heard) {
    using Kind = EventTarget::Kind;
    if (to.kind == Kind::any || heard.kind == Kind::any) return true;
    return to.kind == heard.kind && to.label == heard.label;
}

namespace {

// The request's "target" argument, or the argument error to answer.
std::expected<EventTarget, std::string> target_arg(const CommandRequest& req) {
    auto target = arg_json(req, "target");
    if (!target) return std::unexpected(target.error());
    auto read = read_event_target(*target);
    if (!read) return std::unexpected(invalid_args_text(req, "target", read.error()));
    return read;
}

// The payload is spliced in unescaped and must be serialized JSON. Event "saved" with id 7 and
// payload null gives {"kind":"event","event":"saved","id":7,"payload":null}.
std::string event_message(std::string_view event, std::int64_t id, const std::string& payload) {
    std::string msg = R"({"kind":"event","event":)";
    append_json_string(msg, event);
    msg += ",\"id\":" + std::to_string(id) + ",\"payload\":" + payload + "}";
    return msg;
}

void deliver(App& app, std::string_view event, const std::string& payload, const EventTarget& to) {
    std::vector<Listener> targets;
    {
        std::lock_guard lock(app.events->lock);
        for (const auto& l : app.events->listeners)
            if (l.event == event && target_reaches(to, l.target)) targets.push_back(l);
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
    EventTarget target; // a listener that names none hears every target
    if (std::get<Json>(req.payload).contains("target")) {
        auto read = target_arg(req);
        if (!read) return respond_error(req, read.error());
        target = std::move(*read);
    }
    auto& events = *req.app->events;
    std::int64_t id = handler->get<std::int64_t>();
    {
        std::lock_guard lock(events.lock);
        events.listeners.push_back({event->get<std::string>(), req.webview_label, id, target});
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

// emit, or emit_to when `targeted`: the event goes to the listeners the target reaches.
void emit(CommandRequest req, bool targeted) {
    EventTarget to;
    if (targeted) {
        auto read = target_arg(req);
        if (!read) return respond_error(req, read.error());
        to = std::move(*read);
    }
    auto event = arg_json(req, "event");
    if (!event) return respond_error(req, event.error());
    if (!event->is_string() || !valid_event_name(event->get<std::string>()))
        return respond_error(req, invalid_args_text(req, "event",
                                                    "Event name must include only alphanumeric "
                                                    "characters, `-`, `/`, `:` and `_`."));
    Json payload = nullptr;
    if (auto p = arg_json(req, "payload")) payload = *p;
    auto r = emit_to_target(*req.app, event->get<std::string>(), payload.dump(), to);
    if (!r) return respond_error(req, r.error());
    respond_json(req, "null");
}

} // namespace

void register_core_commands(App& app) {
    add_plugin_command(app, "event", "listen", listen);
    add_plugin_command(app, "event", "unlisten", unlisten);
    add_plugin_command(app, "event", "emit",
                       [](CommandRequest req) { emit(std::move(req), false); });
    add_plugin_command(app, "event", "emit_to",
                       [](CommandRequest req) { emit(std::move(req), true); });
    register_app_commands(app);
    register_resource_commands(app);
    register_command_groups(app);
}

void forget_page_listeners(App& app, std::string_view webview_label) {
    std::lock_guard lock(app.events->lock);
    std::erase_if(app.events->listeners,
                  [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::expected<void, std::string> emit_to_target(App& app, std::string_view event,
                                                std::string payload_json, const EventTarget& to) {
    if (!valid_event_name(event))
        return std::unexpected(std::string(
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    std::string name(event);
    app.backend->on_emit(name, payload_json);
    if (app.backend->on_main_thread()) {
        deliver(app, name, payload_json, to);
        return {};
    }
    auto self = app.shared_from_this();
    if (!app.backend->post([self, name, payload = std::move(payload_json), to] {
            deliver(*self, name, payload, to);
        }))
        return std::unexpected(std::string("the event loop is not running"));
    return {};
}

} // namespace detail

std::expected<void, std::string> emit_to_pages(App& app, std::string_view event,
                                               std::string payload_json) {
    return detail::emit_to_target(app, event, std::move(payload_json), {});
}

} // namespace shell
