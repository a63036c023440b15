#pragma once
// The main window and its web view. Operations and questions run at once on the main thread;
// from other threads they are posted to it, and questions wait for the answer.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <shell/app.h>
#include <shell/url.h>
#include <string>
#include <string_view>

namespace shell {

// Permission request kinds as the backends report them.
enum class PermissionKind : std::uint8_t {
    microphone = 0,
    camera = 1,
    geolocation = 2,
    notifications = 3,
    clipboard_read = 4,
    media = 5,
    midi_sysex = 6,
    sensors = 7,
    unused8 = 8,
    local_fonts = 9,
    window_management = 10,
    unused11 = 11,
    automatic_downloads = 12,
    file_read_write = 13,
    autoplay = 14,
    unknown = 15,
};
enum class PermissionResponse : std::uint8_t { allow = 0, deny = 1, default_ = 2 };

struct Window {
    AppHandle app;
    std::string label;
};

// Called for navigations of the main web view; true lets it proceed.
using NavigationHook = std::function<bool(const Url& target)>;
using PermissionHook = std::function<PermissionResponse(const Window&, PermissionKind)>;

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct MainWindowOptions {
    std::string label;
    Url url;
    std::string title;
    LogicalSize inner_size;
    LogicalSize min_inner_size;
    bool decorations = true;
    bool visible = true;
    std::string initialisation_script; // run in the main frame of every document
    NavigationHook navigation_hook;
    PermissionHook permission_hook;
    std::string additional_browser_args;
};

std::expected<Window, std::string> create_main_window(App& app, MainWindowOptions options);
std::optional<Window> find_main_window(App& app, std::string_view label);

enum class WindowOp { show, hide, minimise, unminimise, maximise, unmaximise, close, set_focus };
enum class WindowQuery { is_visible, is_focused, is_minimised, is_maximised };

std::expected<void, std::string> main_window_op(const Window& window, WindowOp op);
std::expected<bool, std::string> main_window_query(const Window& window, WindowQuery query);
// Badge count: none clears it. Passed with the desktop file named from the package name.
std::expected<void, std::string> main_window_set_badge(const Window& window,
                                                       std::optional<std::int64_t> count);
std::expected<void, std::string> main_window_navigate(const Window& window, const Url& url);
// The web view's current top-level address.
std::expected<std::string, std::string> current_webview_url(const Window& window);

enum class WindowEventKind {
    resized,
    moved,
    close_requested,
    destroyed,
    focus_changed,
    scale_factor_changed,
    drag_drop,
    theme_changed,
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::resized;
    bool focused = false;                  // for focus_changed
    std::shared_ptr<bool> close_prevented; // for close_requested
};

// The announced close does not happen.
void prevent_window_close(const WindowEvent& event);

using WindowEventHook = std::function<void(const WindowEvent&)>;
std::expected<void, std::string> on_window_event(const Window& window, WindowEventHook hook);

} // namespace shell
