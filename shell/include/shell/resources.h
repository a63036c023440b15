#pragma once
// Resources built into the program's executable (Windows).
#include <optional>
#include <shell/context.h>

namespace shell {

// Icon group `id` of the executable at the system's icon size, as RGBA pixels; none when it
// cannot be read. Defined by the Windows backend only.
std::optional<WindowIcon> load_resource_icon(int id);

} // namespace shell
