#pragma once
// Page event listeners and delivery, and the page-call entry of the transport.
#include "app_impl.h"

#include <mutex>
#include <string>
#include <vector>

namespace shell::detail {

struct Listener {
    std::string event;
    std::string webview_label;
    std::int64_t id = 0;
};

struct EventRegistry {
    std::mutex lock;
    std::vector<Listener> listeners;
};

bool valid_event_name(std::string_view name);

// The shell's own page commands (event group) and the page-call entry.
void register_core_commands(App& app);
void handle_page_call(App& app, PageCall call);
// Forgets a web view's listeners (its document went away).
void forget_page_listeners(App& app, std::string_view webview_label);

} // namespace shell::detail
