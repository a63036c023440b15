// The icon slot until the program's icon images land.
#include "window_icon.h"

namespace korvel {
std::optional<shell::WindowIcon> load_default_window_icon() {
    return std::nullopt;
}
} // namespace korvel
