/*
 * Checks once for a DRM render node and turns GDK's GL off when there is none.
 */
#include "rendering.h"

#include <filesystem>
#include <glib.h>

namespace shell::gtk {

bool gpu_available() {
    static const bool available = [] {
        std::error_code ec;
        // A missing /dev/dri sets ec and gives an empty loop, hence false.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
            if (entry.path().filename().string().starts_with("renderD")) return true;
        return false;
    }();
    return available;
}

void configure_rendering_before_init() {
    // A user's own GDK_GL setting wins.
    if (!gpu_available()) g_setenv("GDK_GL", "disable", FALSE);
}

} // namespace shell::gtk
