#pragma once
// The Windows backend: a Win32 message loop on the main thread, the main window (its web view
// through WebViewHost), the notification-area icon, the hand-over window of a single instance,
// known folders and the shell's default handlers.
#include "backend.h"
#include "handle.h"
#include "webview_host.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <windows.h>

namespace shell::win32 {

class TrayIcon;   // tray_win32.cpp
class MainWindow; // main_window.cpp
struct HandOver;  // single_instance_win32.cpp

struct BackendOptions {
    // Answers whether the web view can be created; the default looks for the WebView2 Runtime
    // and shows the "Error" dialog when it is missing.
    std::function<std::expected<void, std::string>()> check_runtime;
    // None: this build has no web view embedding, so window creation fails after the check.
    WebViewFactory make_webview;
};

BackendOptions default_backend_options();

class Win32Backend final : public detail::Backend {
  public:
    explicit Win32Backend(BackendOptions options);
    ~Win32Backend() override;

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

    std::expected<void, std::string> create_tray_impl(detail::TraySpec spec) override;
    std::expected<void, std::string> set_tray_tooltip_impl(std::string_view id,
                                                           std::string tooltip) override;
    bool has_tray_impl(std::string_view id) const override;
    std::expected<void, std::string> remove_tray_impl(std::string_view id) override;

    std::expected<void, std::string>
    open_with_system_handler_impl(std::string_view target) override;
    std::expected<void, std::string> show_notification_impl(detail::NotificationSpec spec) override;
    // reveal_win32.cpp
    void reveal_items_impl(std::vector<std::filesystem::path> items, detail::Done done) override;

    detail::InstanceRole single_instance(std::string_view identifier, std::string payload,
                                         std::function<void(std::string)> on_message) override;

    std::expected<std::filesystem::path, std::string>
    folder(detail::FolderKind kind) const override;

    // The native window of a label (tests), or null.
    HWND window_handle(std::string_view label) const;

  private:
    static LRESULT CALLBACK dispatch_proc(HWND, UINT, WPARAM, LPARAM);
    void drain();
    MainWindow* live(std::string_view label) const;
    void end_single_instance();

    BackendOptions options_;
    DWORD main_thread_ = 0;
    WindowHandle dispatcher_;
    mutable std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool accepting_ = true;
    // Timers of the dispatcher window by id; main thread only.
    std::map<UINT_PTR, std::function<void()>> timers_;
    UINT_PTR next_timer_ = 1;
    std::map<std::string, std::unique_ptr<MainWindow>, std::less<>> windows_;
    std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> trays_;
    std::unique_ptr<HandOver> hand_over_;
};

} // namespace shell::win32
