// Slot that later work fills: the page permission set.
#include "window_icon.h"

namespace korvel {
std::shared_ptr<const shell::PagePermissionSet> build_permissions() {
    return nullptr;
}
} // namespace korvel
