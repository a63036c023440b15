#pragma once
#include <memory>
#include <optional>
#include <shell/context.h>

namespace korvel {
// The default window icon from the program's own icon images; none when loading fails.
std::optional<shell::WindowIcon> load_default_window_icon();
// The icon at exactly width x height (sizes below 1 count as 32), from the nearest image.
std::optional<shell::WindowIcon> window_icon_for_size(int width, int height);
// The page permission set (with its manifests) as the shell consumes it.
std::shared_ptr<const shell::PagePermissionSet> build_permissions();
} // namespace korvel
