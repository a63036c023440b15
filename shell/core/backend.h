#pragma once
// The one narrow interface between the portable shell and a platform backend. Every member is
// called on the main thread unless it says otherwise.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shell/json.h>
#include <shell/tray.h>
#include <shell/window.h>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// A call from a page, as the transport delivers it.
struct PageCall {
    std::string window_label;
    std::string webview_label;
    // The address recorded for the calling document (see page_documents.h); empty when the
    // call came from a document that is no longer the web view's current one.
    std::string url;
    std::string request; // {"id":N,"cmd":"...","payload":...}
    // Sends the reply message {"kind":"reply",...}; main thread only.
    std::function<void(std::string message)> reply;
};

struct WindowSpec {
    MainWindowOptions options;
    std::string product_name;              // names the program on pages of the shell's own
    std::filesystem::path data_dir;        // web view data (cookies, storage)
    std::filesystem::path cache_dir;       // web view caches
    std::vector<std::string> page_scripts; // shell page API, before the client's script
    std::function<void(PageCall)> on_page_call;
    // Window events; for close_requested the backend closes only when not prevented.
    std::function<void(const WindowEvent&)> on_event;
    // A new document started in the web view: what the old one held (listeners, resources)
    // is gone.
    std::function<void()> on_document_start;
    // The permission hook with the window it belongs to; none leaves requests to the web view.
    std::function<PermissionResponse(PermissionKind)> on_permission;
    // A line about what the web view went through: to stderr and the window's log hook.
    std::function<void(std::string_view line)> on_log;
    // A download of the web view was saved at this path: the user is told.
    std::function<void(const std::filesystem::path&)> on_download_saved;
};

struct TraySpec {
    TrayBuilder tray;
    std::function<void(const std::string& item_id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

struct NotificationSpec {
    std::string app_id;   // the identifier, which names the installed desktop entry
    std::string app_name; // the product name, shown as the sender
    std::string title;    // plain text
    std::string body;     // plain text, shown exactly as it stands
    std::string icon;     // the icon name of the installed desktop entry
};

enum class InstanceRole { first, handed_over };

using Done = std::function<void(std::expected<void, std::string>)>;

// The folders that hold the items, each once, in the items' order.
std::vector<std::filesystem::path> item_folders(const std::vector<std::filesystem::path>& items);

enum class FolderKind { config, data, cache, runtime };

class Backend {
  public:
    virtual ~Backend() = default;

    // Runs the loop on the calling thread, calling on_ready once first; gives the exit code.
    virtual int run(std::function<void()> on_ready) = 0;
    // Any thread.
    virtual void quit(int code) = 0;
    // Any thread: runs fn on the main thread. False when the loop is gone.
    virtual bool post(std::function<void()> fn) = 0;
    // Any thread: runs fn on the main thread once `delay` has passed, from a timer of the loop
    // (no thread waits meanwhile). False when the loop is gone; a timer still pending when the
    // loop ends never runs.
    virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Any thread.
    virtual bool on_main_thread() const = 0;

    virtual std::expected<void, std::string> create_window(WindowSpec spec) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual std::expected<void, std::string> window_op(std::string_view label, WindowOp op) = 0;
    virtual std::expected<bool, std::string> window_query(std::string_view label,
                                                          WindowQuery query) = 0;
    virtual std::expected<void, std::string> set_badge(std::string_view label,
                                                       std::optional<std::int64_t> count,
                                                       std::string_view desktop_file) = 0;
    virtual std::expected<void, std::string> navigate(std::string_view label,
                                                      const std::string& url) = 0;
    virtual std::expected<std::string, std::string> current_url(std::string_view label) = 0;
    // The window's other facts, answered as the page API takes them: "scale_factor",
    // "inner_position", "outer_position", "inner_size", "outer_size" (physical pixels),
    // "is_fullscreen", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
    // "is_closable", "is_enabled", "is_always_on_top", "title", "theme" ("light"/"dark"),
    // "current_monitor", "primary_monitor", "available_monitors", "cursor_position".
    // Monitors: {name, size, position, workArea {position, size}, scaleFactor}.
    virtual std::expected<Json, std::string> window_info(std::string_view /*label*/,
                                                         std::string_view /*what*/) {
        return std::unexpected(std::string("not supported on this platform"));
    }
    // Acts on a web view: "toggle_devtools".
    virtual std::expected<void, std::string> webview_action(std::string_view /*label*/,
                                                            std::string_view /*what*/) {
        return std::unexpected(std::string("not supported on this platform"));
    }
    // Delivers a message ({"kind":"event",...}) to the pages of a web view.
    virtual void send_to_page(std::string_view webview_label, std::string message) = 0;
    // Main thread: waits, at most `limit`, until the pages have run what was sent to them (a
    // restart would otherwise cut the last events off).
    virtual void settle_page_deliveries(std::chrono::milliseconds /*limit*/) {}

    virtual std::expected<void, std::string> create_tray(TraySpec spec) = 0;
    virtual std::expected<void, std::string> set_tray_tooltip(std::string_view id,
                                                              std::string tooltip) = 0;
    virtual bool has_tray(std::string_view id) const = 0;
    virtual std::expected<void, std::string> remove_tray(std::string_view /*id*/) {
        return std::unexpected(std::string("not supported on this platform"));
    }

    virtual std::expected<void, std::string> open_with_system_handler(std::string_view target) = 0;
    // Shows the items (absolute, normalised, existing) selected in the file manager; `done`
    // gets the outcome once, on the main thread. The default opens each item's folder instead.
    virtual void reveal_items(std::vector<std::filesystem::path> items, Done done);
    virtual std::expected<void, std::string> show_notification(NotificationSpec spec) = 0;

    // Called while the application is built, before any window. on_message runs on the main
    // thread for each hand-over payload. handed_over: the payload reached a running instance,
    // or an instance holds the single-instance lock and took nothing for a while; this launch
    // ends either way, since running beside it would make two clients of one profile.
    virtual InstanceRole single_instance(std::string_view identifier, std::string payload,
                                         std::function<void(std::string payload)> on_message) = 0;

    // Any thread.
    virtual std::expected<std::filesystem::path, std::string> folder(FolderKind kind) const = 0;

    // Any thread: sees every event the application emits (the headless backend records them).
    virtual void on_emit(std::string_view /*event*/, const std::string& /*payload*/) {}

    // Called once while the application is built, before the loop runs: the identifier that
    // names the program to the desktop (its desktop entry, window class, application id).
    virtual void set_application_id(std::string_view /*identifier*/) {}
};

// Chosen at build time: the backend library linked into the program defines it.
std::unique_ptr<Backend> make_backend();

} // namespace shell::detail
