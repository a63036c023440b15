// The default window icon on Windows: the executable's own icon group (the same six images the
// Linux build embeds), read back by the shell at the system's icon size.
#include "window_icon.h"

#include <shell/resources.h>

namespace korvel {

namespace {
constexpr int kIconGroup = 32512;
}

std::optional<shell::WindowIcon> load_default_window_icon() {
    return shell::load_resource_icon(kIconGroup);
}

} // namespace korvel
