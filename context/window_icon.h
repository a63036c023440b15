#pragma once
#include <memory>
#include <optional>
#include <shell/context.h>

namespace korvel {
// The default window icon from the program's own icon images; none when loading fails.
std::optional<shell::WindowIcon> load_default_window_icon();
// The page permission set (with its manifests) as the shell consumes it.
std::shared_ptr<const shell::PagePermissionSet> build_permissions();
} // namespace korvel
