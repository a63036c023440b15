// The native end of the page API: one request in, exactly one reply out.
#include "events.h"
#include "page/gate_hook.h"

#include <charconv>

namespace shell::detail {
namespace {

// A page message is read within fixed limits before anything copies or dispatches it.
constexpr JsonLimits kPageMessageLimits{16u << 20, 128};

// The id of a message that could not be read, when it leads the text as the page API writes it
// ({"id":N,...}); a message without one cannot be answered and is dropped.
std::optional<std::int64_t> leading_id(std::string_view text) {
    constexpr std::string_view head = "{\"id\":";
    if (!text.starts_with(head)) return std::nullopt;
    text.remove_prefix(head.size());
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end == text.data() + text.size() || *end != ',') return std::nullopt;
    return id;
}

std::string reply_message(std::int64_t id, const Answer& answer) {
    return "{\"kind\":\"reply\",\"id\":" + std::to_string(id) +
           ",\"ok\":" + (answer.ok ? "true" : "false") +
           ",\"value\":" + (answer.json.empty() ? "null" : answer.json) + "}";
}

} // namespace

void handle_page_call(App& app, PageCall call) {
    auto parsed = parse_json_bounded(call.request, kPageMessageLimits);
    if (!parsed) {
        if (auto id = leading_id(call.request))
            call.reply(reply_message(
                *id, Answer{false, error_json("invalid page message: " + parsed.error())}));
        return;
    }
    Json request = std::move(*parsed);
    if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer())
        return;
    std::int64_t id = request["id"].get<std::int64_t>();

    CommandRequest req;
    req.app = app.shared_from_this();
    req.window_label = call.window_label;
    req.webview_label = call.webview_label;
    req.url = call.url;
    if (auto it = request.find("payload"); it != request.end()) req.payload = std::move(*it);

    // Replies may come from worker threads; the transport is the main thread's.
    auto self = req.app;
    auto reply = std::make_shared<std::function<void(std::string)>>(std::move(call.reply));
    req.respond = Responder([self, reply, id](Answer answer) {
        auto message = reply_message(id, answer);
        if (self->backend->on_main_thread())
            (*reply)(message);
        else
            self->backend->post([reply, message] { (*reply)(message); });
    });

    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) return respond_error(req, "invalid command");
    req.name = cmd->get<std::string>();

    auto decision = gate_decide(app, req);
    switch (decision.kind) {
    case GateDecision::refuse:
        return respond_error(req, decision.error);
    case GateDecision::to_plugin: {
        auto plugin = app.plugin_commands.find(decision.plugin);
        if (plugin == app.plugin_commands.end())
            return respond_error(req, "plugin " + decision.plugin + " not found");
        auto handler = plugin->second.find(decision.command);
        if (handler == plugin->second.end())
            return respond_error(req, command_not_found_text(req.name));
        handler->second(std::move(req));
        return;
    }
    case GateDecision::to_app: {
        auto respond = req.respond;
        auto name = req.name;
        bool served = app.command_hook && app.command_hook(std::move(req));
        if (!served) respond(Answer{false, error_json(command_not_found_text(name))});
        return;
    }
    }
}

} // namespace shell::detail
