#pragma once
// The tray icon: our own StatusNotifierItem with the builder's menu. The host's left click
// (Activate) reaches the icon hook as a left-button release and then opens the menu at the
// pointer; the middle click (SecondaryActivate) reaches it as a middle one and ContextMenu as a
// right one, which opens the menu too. Hosts that show the dbusmenu themselves do so on their
// right click.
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
