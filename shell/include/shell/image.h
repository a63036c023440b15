#pragma once
// Icon pixels: reading PNG files into WindowIcon and scaling them to an exact size.
#include <cstdint>
#include <expected>
#include <shell/context.h>
#include <span>
#include <string>

namespace shell {

// Any PNG (palette, grey, 16-bit, with or without alpha) as 8-bit RGBA, rows top to bottom.
std::expected<WindowIcon, std::string> decode_png(std::span<const std::uint8_t> bytes);

// The picture at exactly width x height: area averaging when shrinking, bilinear when
// growing, both on premultiplied alpha so transparent edges do not darken.
WindowIcon scale_icon(const WindowIcon& source, std::uint32_t width, std::uint32_t height);

} // namespace shell
