#pragma once
// Whether this machine renders with a GPU. Without one, GL means Mesa's software rasteriser:
// compositing through it costs the web process about a hundred MiB and slows every start, and
// draws nothing faster than the plain software path.
namespace shell::gtk {

bool gpu_available();

// Before gtk_init: without a GPU, GDK skips its GL probe (loading the software driver), and
// this process's EGL finds no driver.
void configure_rendering_before_init();

// Once the web context exists, before the web view starts its web process: the web process
// gets the environment as it was (it draws through EGL, even in software).
void restore_rendering_for_children();

} // namespace shell::gtk
