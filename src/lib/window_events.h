#pragma once
// The main window's event hook: close to tray, the focus check, and the throttle after every
// event.
#include <expected>
#include <shell/app.h>
#include <shell/window.h>
#include <string>

namespace korvel {

// Whether closing the main window should only hide it: true unless the live settings are
// managed and say minimiseToTray false.
bool close_hides_window(shell::App& app);

void on_main_window_event(const shell::AppHandle& app, const shell::WindowEvent& event);

// Installs on_main_window_event on the window. The hook holds the application weakly: the
// shell keeps hooks inside the application, and a strong reference there would keep it alive.
std::expected<void, std::string> install_main_window_event_hook(const shell::Window& window);

} // namespace korvel
