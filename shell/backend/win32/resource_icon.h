#pragma once
// Reading an icon resource back as RGBA pixels.
#include <expected>
#include <shell/context.h>
#include <string>
#include <windows.h>

namespace shell::win32 {

// Icon group `id` of `module` scaled by the system to exactly width x height.
std::expected<WindowIcon, std::string> read_resource_icon(HMODULE module, int id, int width,
                                                          int height);

// The pixels of an icon handle at width x height, RGBA, rows top to bottom.
std::expected<WindowIcon, std::string> icon_pixels(HICON icon, int width, int height);

} // namespace shell::win32
