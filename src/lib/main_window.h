#pragma once
// The client's one window: label "main", the chat origin, the bridge script and both policies.
#include <expected>
#include <shell/app.h>
#include <shell/window.h>
#include <string>
#include <string_view>

namespace embedded {
extern const std::string_view bridge_js;
}

namespace korvel {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kBrowserArgs =
    "--disk-cache-size=67108864 --media-cache-size=33554432";

// Options for the main window; fails only when APP_ORIGIN does not parse. The policies reach
// the application through a weak reference so that the window never keeps it alive.
std::expected<shell::MainWindowOptions, std::string>
main_window_options(const shell::AppHandle& app, bool custom_frame, bool start_minimised);

// Creates the main window; the error is the parser's or the shell's text, unchanged.
std::expected<shell::Window, std::string>
create_korvel_main_window(shell::App& app, bool custom_frame, bool start_minimised);

} // namespace korvel
