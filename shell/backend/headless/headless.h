#pragma once
// The headless backend's test surface: windows, pages and the tray are records that a test
// can read and drive on the main thread (the thread running the event loop).
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <shell/command.h>
#include <shell/tray.h>
#include <shell/window.h>
#include <string>
#include <vector>

namespace shell::headless {

struct WindowRecord {
    MainWindowOptions options;
    bool visible = true;
    bool focused = false;
    bool minimised = false;
    bool maximised = false;
    bool destroyed = false;
    std::string url;
    std::optional<std::int64_t> badge;
    std::string badge_desktop_file;
    std::vector<std::string> ops;           // operations in order ("show", "hide", ...)
    std::vector<std::string> page_messages; // messages sent to the page (events)
    std::vector<std::string> page_scripts_seen;
    // What the page API's getters read; sizes are the options' logical size times the scale.
    double scale_factor = 2.0;
    std::int32_t x = 40, y = 30; // outer position in physical pixels
    std::int32_t title_bar = 60; // physical height of the decorations above the web view
    bool fullscreen = false;
    bool always_on_top = false;
    std::string theme = "light";
    bool devtools_open = false;
};

struct TrayRecord {
    TrayBuilder tray;
    std::string tooltip;
};

struct Event {
    std::string name;
    std::string payload;
};

struct Notification {
    std::string app_id, title, body;
};

struct Recorder {
    std::map<std::string, WindowRecord> windows;
    std::map<std::string, TrayRecord> trays;
    std::vector<Event> events;                      // every emit, in order
    std::vector<std::string> opened;                // targets handed to the system handler
    std::vector<std::vector<std::string>> revealed; // items of each reveal, before the folders open
    std::vector<Notification> notifications;
    // Failure injection.
    std::optional<std::string> tray_error;
    std::optional<std::string> window_error;
    std::optional<std::string> open_error;
    std::map<WindowQuery, std::string> query_errors;
};

// Role the next built application's single-instance check reports, and the payload it sent.
void set_instance_role(int role); // 0 first, 1 handed over
std::string last_handover_payload();

Recorder& recorder(App& app);
// Any thread: the events emitted so far, copied under the lock their emits take (tasks emit
// while a test's main thread waits for them).
std::vector<Event> events(App& app);

// Runs fn on the main thread once the loop runs (after setup).
void post(App& app, std::function<void()> fn);
// On the main thread: runs queued work until done() or the time-out; false on time-out.
bool pump_until(App& app, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Plays a page: invokes a command from a page at url in the window label, and waits (pumping
// the loop) for the one answer. On the main thread.
Answer invoke(App& app, std::string command, Json payload = Json::object(),
              std::string url = "https://desktop.korvel.example/", std::string window = "main");

// A new top-frame document at url in the window, as a page load commits one: the window's
// address becomes url and the document's token is returned. navigate() does the same.
std::string start_document(App& app, const std::string& url, const std::string& window = "main");
// Plays a call from the document that holds token: judged by that document's address while it
// is current, and as a call of no known page once another document has replaced it.
Answer invoke_from(App& app, const std::string& token, std::string command,
                   Json payload = Json::object(), std::string window = "main");
// The same without waiting: the answer shows in the returned slot once the page receives it
// (read it on the main thread, while pumping).
std::shared_ptr<std::optional<Answer>>
invoke_async(App& app, std::string command, Json payload = Json::object(),
             std::string url = "https://desktop.korvel.example/", std::string window = "main");

// Raises a window event as the platform would; returns whether a close was prevented.
bool fire_window_event(App& app, const std::string& label, WindowEvent event);
// Sets the window's platform state (focus, visibility...) without going through the client.
WindowRecord& window(App& app, const std::string& label = "main");

void tray_menu_click(App& app, const std::string& tray_id, const std::string& item_id);
void tray_icon_event(App& app, const std::string& tray_id, TrayIconEvent event);
// Delivers a hand-over payload to the running instance, as a second launch would.
void deliver_second_instance(App& app, const std::string& payload);

} // namespace shell::headless
