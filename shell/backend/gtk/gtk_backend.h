#pragma once
// The Linux backend: GTK 3 windows with WebKitGTK web views, a StatusNotifierItem tray, libnotify
// notifications, and the lock file plus Unix socket of the single-instance guard.
//
// Threads: GTK and WebKit are used on the main thread only (the one that built the backend and
// runs the loop). post() and post_after() are the ways in from other threads; quit(),
// on_main_thread() and folder() are safe anywhere.
#include "backend.h"
#include "gtk_tray.h"
#include "single_instance_guard.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Repeats GLib's own typedef, which C++ allows, so that includers of this header need not pull in
// GLib.
typedef struct _GMainLoop GMainLoop;

namespace shell::gtk {

struct MainWindow;

class GtkBackend final : public detail::Backend {
  public:
    // Constructor and destructor are defined in the .cpp file, where MainWindow is complete; the
    // unique_ptr in windows_ needs the full type to delete it.
    GtkBackend();
    ~GtkBackend() override;

    int run(std::function<void()> on_ready) override;
    void quit(int code) override;
    bool post(std::function<void()> fn) override;
    bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    bool on_main_thread() const override;

    std::expected<void, std::string> create_window_impl(detail::WindowSpec spec) override;
    bool has_window_impl(std::string_view label) const override;
    std::expected<void, std::string> window_op_impl(std::string_view label, WindowOp op) override;
    std::expected<bool, std::string> window_query_impl(std::string_view label,
                                                       WindowQuery query) override;
    std::expected<void, std::string> set_badge_impl(std::string_view label,
                                                    std::optional<std::int64_t> count,
                                                    std::string_view desktop_file) override;
    std::expected<void, std::string> navigate_impl(std::string_view label,
                                                   const std::string& url) override;
    std::expected<std::string, std::string> current_url_impl(std::string_view label) override;
    void send_to_page_impl(std::string_view webview_label, std::string message) override;
    void settle_page_deliveries_impl(std::chrono::milliseconds limit) override;

    std::expected<void, std::string> create_tray_impl(detail::TraySpec spec) override;
    std::expected<void, std::string> set_tray_tooltip_impl(std::string_view id,
                                                           std::string tooltip) override;
    bool has_tray_impl(std::string_view id) const override;
    // gtk_window_info.cpp
    std::expected<void, std::string> remove_tray_impl(std::string_view id) override;
    std::expected<Json, std::string> window_info_impl(std::string_view label,
                                                      std::string_view what) override;
    std::expected<void, std::string> webview_action_impl(std::string_view label,
                                                         std::string_view what) override;

    std::expected<void, std::string>
    open_with_system_handler_impl(std::string_view target) override;
    std::expected<void, std::string> show_notification_impl(detail::NotificationSpec spec) override;
    // desktop.cpp
    void reveal_items_impl(std::vector<std::filesystem::path> items, detail::Done done) override;
    void set_application_id(std::string_view identifier) override;

    detail::InstanceRole single_instance(std::string_view identifier, std::string payload,
                                         std::function<void(std::string)> on_message) override;

    std::expected<std::filesystem::path, std::string>
    folder(detail::FolderKind kind) const override;

  private:
    void apply_application_id() const; // after GTK started, which sets a class of its own
    static int drain(void* self);
    MainWindow* live_window(std::string_view label) const;
    void window_gone(const std::string& label);

    const std::thread::id main_ = std::this_thread::get_id();
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool drain_scheduled_ = false;
    bool closed_ = false;
    GMainLoop* loop_ = nullptr;
    int code_ = 0;
    std::string application_id_;

    // std::less<> lets find() and contains() take a string_view without building a std::string;
    // trays_ uses it for the same reason.
    std::map<std::string, std::unique_ptr<MainWindow>, std::less<>> windows_;
    std::map<std::string, TrayPtr, std::less<>> trays_;
    InstanceGuardPtr instance_;
};

} // namespace shell::gtk
