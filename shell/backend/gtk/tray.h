#pragma once
// The tray icon: our own StatusNotifierItem with the builder's menu. The host's left click
// (Activate) reaches the icon hook as a left-button release, the middle click
// (SecondaryActivate) as a middle one and ContextMenu as a right one, which also opens the menu;
// hosts that show the dbusmenu themselves do so on their right click.
#include "backend.h"

#include <memory>

namespace shell::gtk {

struct Tray;
struct TrayDeleter {
    void operator()(Tray* tray) const;
};
using TrayPtr = std::unique_ptr<Tray, TrayDeleter>;

// Fails with a clear text when no StatusNotifier watcher is on the session bus: nothing would
// show the icon.
std::expected<TrayPtr, std::string> make_tray(detail::TraySpec spec);
void set_tray_tooltip_text(Tray& tray, std::string text);

} // namespace shell::gtk
