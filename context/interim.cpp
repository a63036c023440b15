// Slots that later work fills: the icon images and the page permission set.
#include "window_icon.h"

namespace korvel {
std::optional<shell::WindowIcon> load_default_window_icon() {
    return std::nullopt;
}
std::shared_ptr<const shell::PagePermissionSet> build_permissions() {
    return nullptr;
}
} // namespace korvel
