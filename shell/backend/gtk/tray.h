#pragma once
// The tray icon: a StatusNotifierItem through libayatana-appindicator, with the menu of the
// tray builder. Reachable from the icon: the menu (left or right click, as the host decides),
// the middle click (SecondaryActivate) and the scroll wheel; AppIndicator does not report the
// left click itself, hosts open the menu on it.
#include "backend.h"

#include <filesystem>
#include <memory>

namespace shell::gtk {

struct Tray;
struct TrayDeleter {
    void operator()(Tray* tray) const;
};
using TrayPtr = std::unique_ptr<Tray, TrayDeleter>;

// Fails with a clear text when no StatusNotifier host is on the session bus (the indicator
// would otherwise fall back to nothing visible). The icon goes to a PNG file in icon_dir.
std::expected<TrayPtr, std::string> make_tray(detail::TraySpec spec,
                                              const std::filesystem::path& icon_dir);
void set_tray_title(Tray& tray, const std::string& text);

} // namespace shell::gtk
