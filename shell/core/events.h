#pragma once
// Page event listeners and delivery, and the page-call entry of the transport.
#include "app_impl.h"

#include <mutex>
#include <string>
#include <vector>

namespace shell::detail {

// Whom an event is for, or whom a listener hears: anyone, the application itself, or the
// window and web view of a label (this application's windows are web view windows, so the
// "Window", "Webview", "WebviewWindow" and "AnyLabel" kinds of one label name the same one).
struct EventTarget {
    enum class Kind { any, app, labelled };
    Kind kind = Kind::any;
    std::string label;
};

// A target as pages send it: {kind:"Any"}, {kind:"App"}, {kind:<labelled kind>, label}.
std::expected<EventTarget, std::string> read_event_target(const Json& value);
// Whether an event sent to `to` reaches a listener of `heard`. A listener of anyone hears
// every event, and an event for anyone reaches every listener.
bool target_reaches(const EventTarget& to, const EventTarget& heard);

struct Listener {
    std::string event;
    std::string webview_label;
    std::int64_t id = 0;
    EventTarget target;
};

struct EventRegistry {
    std::mutex lock;
    std::vector<Listener> listeners;
};

bool valid_event_name(std::string_view name);

// The shell's own page commands (event group) and the page-call entry.
void register_core_commands(App& app);
// Sends an event to the listeners that the target reaches (emit_to_pages: every listener).
std::expected<void, std::string> emit_to_target(App& app, std::string_view event,
                                                std::string payload_json, const EventTarget& to);
// The page-call entry of the transport (page/page_ipc.cpp).
void handle_page_call(App& app, PageCall call);
// Forgets a web view's listeners (its document went away).
void forget_page_listeners(App& app, std::string_view webview_label);

} // namespace shell::detail
