#include "rendering.h"

#include <filesystem>
#include <glib.h>

namespace shell::gtk {
namespace {

// GLVND's list of EGL vendor files. Pointed at nothing, EGL in this process finds no driver.
constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
bool egl_hidden = false;

} // namespace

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
    if (gpu_available()) return;
    // A user's own settings win.
    g_setenv("GDK_GL", "disable", FALSE);
    // Without a GPU the window process draws the page's pixels with cairo, never with GL, yet
    // WebKit opens an EGL display here while it makes the web context: Mesa's software
    // driver and LLVM loaded and initialised on the way to starting the page's processes.
    if (!g_getenv(kEglVendors)) {
        g_setenv(kEglVendors, "/dev/null", TRUE);
        egl_hidden = true;
    }
}

void restore_rendering_for_children() {
    if (!egl_hidden) return;
    g_unsetenv(kEglVendors);
    egl_hidden = false;
}

} // namespace shell::gtk
