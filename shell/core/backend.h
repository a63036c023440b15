#pragma once
// The one narrow interface between the portable shell and a platform backend.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shell/json.h>
#include <shell/tray.h>
#include <shell/window.h>
#include <source_location>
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

// Each member says its thread. A main-thread member reached from another thread would race the
// loop, so debug builds end the program there (the public members below check, then call the
// backend's `*_impl`); release builds check nothing.
class Backend {
  public:
    virtual ~Backend() = default;

    // The calling thread becomes the main thread: runs the loop there, calling on_ready once
    // first; gives the exit code.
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

    // Main thread.
    std::expected<void, std::string> create_window(WindowSpec spec) {
        expect_main_thread();
        return create_window_impl(std::move(spec));
    }
    // Main thread.
    bool has_window(std::string_view label) const {
        expect_main_thread();
        return has_window_impl(label);
    }
    // Main thread.
    std::expected<void, std::string> window_op(std::string_view label, WindowOp op) {
        expect_main_thread();
        return window_op_impl(label, op);
    }
    // Main thread.
    std::expected<bool, std::string> window_query(std::string_view label, WindowQuery query) {
        expect_main_thread();
        return window_query_impl(label, query);
    }
    // Main thread.
    std::expected<void, std::string> set_badge(std::string_view label,
                                               std::optional<std::int64_t> count,
                                               std::string_view desktop_file) {
        expect_main_thread();
        return set_badge_impl(label, count, desktop_file);
    }
    // Main thread.
    std::expected<void, std::string> navigate(std::string_view label, const std::string& url) {
        expect_main_thread();
        return navigate_impl(label, url);
    }
    // Main thread.
    std::expected<std::string, std::string> current_url(std::string_view label) {
        expect_main_thread();
        return current_url_impl(label);
    }
    // Main thread: the window's other facts, answered as the page API takes them:
    // "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size" (physical
    // pixels), "is_fullscreen", "is_decorated", "is_resizable", "is_maximizable",
    // "is_minimizable", "is_closable", "is_enabled", "is_always_on_top", "title", "theme"
    // ("light"/"dark"), "current_monitor", "primary_monitor", "available_monitors",
    // "cursor_position". Monitors: {name, size, position, workArea {position, size},
    // scaleFactor}.
    std::expected<Json, std::string> window_info(std::string_view label, std::string_view what) {
        expect_main_thread();
        return window_info_impl(label, what);
    }
    // Main thread: acts on a web view: "toggle_devtools".
    std::expected<void, std::string> webview_action(std::string_view label, std::string_view what) {
        expect_main_thread();
        return webview_action_impl(label, what);
    }
    // Main thread: delivers a message ({"kind":"event",...}) to the pages of a web view.
    void send_to_page(std::string_view webview_label, std::string message) {
        expect_main_thread();
        send_to_page_impl(webview_label, std::move(message));
    }
    // Main thread: waits, at most `limit`, until the pages have run what was sent to them (a
    // restart would otherwise cut the last events off).
    void settle_page_deliveries(std::chrono::milliseconds limit) {
        expect_main_thread();
        settle_page_deliveries_impl(limit);
    }

    // Main thread.
    std::expected<void, std::string> create_tray(TraySpec spec) {
        expect_main_thread();
        return create_tray_impl(std::move(spec));
    }
    // Main thread.
    std::expected<void, std::string> set_tray_tooltip(std::string_view id, std::string tooltip) {
        expect_main_thread();
        return set_tray_tooltip_impl(id, std::move(tooltip));
    }
    // Main thread.
    bool has_tray(std::string_view id) const {
        expect_main_thread();
        return has_tray_impl(id);
    }
    // Main thread.
    std::expected<void, std::string> remove_tray(std::string_view id) {
        expect_main_thread();
        return remove_tray_impl(id);
    }

    // Main thread.
    std::expected<void, std::string> open_with_system_handler(std::string_view target) {
        expect_main_thread();
        return open_with_system_handler_impl(target);
    }
    // Main thread: shows the items (absolute, normalised, existing) selected in the file
    // manager; `done` gets the outcome once, on the main thread. The default opens each item's
    // folder instead.
    void reveal_items(std::vector<std::filesystem::path> items, Done done) {
        expect_main_thread();
        reveal_items_impl(std::move(items), std::move(done));
    }
    // Main thread.
    std::expected<void, std::string> show_notification(NotificationSpec spec) {
        expect_main_thread();
        return show_notification_impl(std::move(spec));
    }

    // While the application is built, before the loop runs, on the thread that builds it (the
    // main thread to be). on_message runs on the main thread for each hand-over payload.
    // handed_over: the payload reached a running instance, or an instance holds the
    // single-instance lock and took nothing for a while; this launch ends either way, since
    // running beside it would make two clients of one profile.
    virtual InstanceRole single_instance(std::string_view identifier, std::string payload,
                                         std::function<void(std::string payload)> on_message) = 0;

    // Any thread.
    virtual std::expected<std::filesystem::path, std::string> folder(FolderKind kind) const = 0;

    // Any thread: sees every event the application emits (the headless backend records them).
    virtual void on_emit(std::string_view /*event*/, const std::string& /*payload*/) {}

    // Once while the application is built, before the loop runs, on the thread that builds it:
    // the identifier that names the program to the desktop (its desktop entry, window class,
    // application id).
    virtual void set_application_id(std::string_view /*identifier*/) {}

  protected:
    // What the main-thread members above do, on the main thread.
    virtual std::expected<void, std::string> create_window_impl(WindowSpec spec) = 0;
    virtual bool has_window_impl(std::string_view label) const = 0;
    virtual std::expected<void, std::string> window_op_impl(std::string_view label,
                                                            WindowOp op) = 0;
    virtual std::expected<bool, std::string> window_query_impl(std::string_view label,
                                                               WindowQuery query) = 0;
    virtual std::expected<void, std::string> set_badge_impl(std::string_view label,
                                                            std::optional<std::int64_t> count,
                                                            std::string_view desktop_file) = 0;
    virtual std::expected<void, std::string> navigate_impl(std::string_view label,
                                                           const std::string& url) = 0;
    virtual std::expected<std::string, std::string> current_url_impl(std::string_view label) = 0;
    virtual std::expected<Json, std::string> window_info_impl(std::string_view /*label*/,
                                                              std::string_view /*what*/) {
        return std::unexpected(std::string("not supported on this platform"));
    }
    virtual std::expected<void, std::string> webview_action_impl(std::string_view /*label*/,
                                                                 std::string_view /*what*/) {
        return std::unexpected(std::string("not supported on this platform"));
    }
    virtual void send_to_page_impl(std::string_view webview_label, std::string message) = 0;
    virtual void settle_page_deliveries_impl(std::chrono::milliseconds /*limit*/) {}
    virtual std::expected<void, std::string> create_tray_impl(TraySpec spec) = 0;
    virtual std::expected<void, std::string> set_tray_tooltip_impl(std::string_view id,
                                                                   std::string tooltip) = 0;
    virtual bool has_tray_impl(std::string_view id) const = 0;
    virtual std::expected<void, std::string> remove_tray_impl(std::string_view /*id*/) {
        return std::unexpected(std::string("not supported on this platform"));
    }
    virtual std::expected<void, std::string>
    open_with_system_handler_impl(std::string_view target) = 0;
    virtual void reveal_items_impl(std::vector<std::filesystem::path> items, Done done);
    virtual std::expected<void, std::string> show_notification_impl(NotificationSpec spec) = 0;

  private:
    void expect_main_thread(
        [[maybe_unused]] std::source_location where = std::source_location::current()) const {
#ifndef NDEBUG
        if (on_main_thread()) return;
        std::fprintf(stderr, "%s called off the main thread\n", where.function_name());
        std::abort();
#endif
    }
};

// Main thread: opens the folders of the items, the way to reveal them where they cannot be
// selected.
void open_item_folders(Backend& backend, const std::vector<std::filesystem::path>& items,
                       const Done& done);

// Chosen at build time: the backend library linked into the program defines it.
std::unique_ptr<Backend> make_backend();

} // namespace shell::detail
