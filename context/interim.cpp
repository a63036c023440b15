// Slots that later work fills: the icon images and the page permission set.
#include "window_icon.h"

namespace korvel {
#ifndef _WIN32 // Windows reads its icon resource (window_icon_win32.cpp)
std::optional<shell::WindowIcon> load_default_window_icon() {
    return std::nullopt;
}
#endif
std::shared_ptr<const shell::PagePermissionSet> build_permissions() {
    return nullptr;
}
} // namespace korvel
