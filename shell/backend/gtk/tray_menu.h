#pragma once
// The tray's menu, one list of items in two forms: a dbusmenu tree served on the session bus
// (com.canonical.dbusmenu, shown by the host on its own click) and a GTK popup for hosts that
// ask the item to open its menu itself (ContextMenu).
#include <functional>
#include <memory>
#include <shell/tray.h>
#include <string>
#include <vector>

namespace shell::gtk {

inline constexpr const char* kTrayMenuPath = "/MenuBar";

struct TrayMenu;
struct TrayMenuDeleter {
    void operator()(TrayMenu* menu) const;
};
using TrayMenuPtr = std::unique_ptr<TrayMenu, TrayMenuDeleter>;

// on_choice receives the chosen item's id.
TrayMenuPtr make_tray_menu(const std::vector<TrayMenuItem>& items,
                           std::function<void(const std::string&)> on_choice);
// Opens the popup at a point of the screen (the host's pointer position); an empty menu stays
// closed.
void popup_tray_menu(TrayMenu& menu, int x, int y);

} // namespace shell::gtk
