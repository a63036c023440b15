// The icon slot until the program's icon images land.
#include "window_icon.h"

namespace korvel {
#ifndef _WIN32 // Windows reads its icon resource (window_icon_win32.cpp)
std::optional<shell::WindowIcon> load_default_window_icon() {
    return std::nullopt;
}
#endif
} // namespace korvel
