#pragma once
// The main window's GTK signals turned into window events. Each event is sent once GTK has
// applied the change, so the window questions asked from a hook already see the new state.
namespace shell::gtk {

struct MainWindow;

void connect_window_events(MainWindow& w);

} // namespace shell::gtk
