#pragma once
// Icon pixels: reading PNG files into WindowIcon and scaling them to an exact size.
#include <cstdint>
#include <expected>
#include <shell/context.h>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The largest width and height decoded: 8192 x 8192 RGBA is 256 MiB.
inline constexpr std::uint32_t max_image_side = 8192;
inline constexpr std::string_view too_large_image_text =
    "invalid PNG: larger than 8192 x 8192 pixels";

// Any PNG (palette, grey, 16-bit, with or without alpha) as 8-bit RGBA, rows top to bottom.
// Larger than max_image_side either way: refused from the header, before pixels are decoded.
std::expected<WindowIcon, std::string> decode_png(std::span<const std::uint8_t> bytes);

// The picture at exactly width x height: area averaging when shrinking, bilinear when
// growing, both on premultiplied alpha so transparent edges do not darken.
WindowIcon scale_icon(const WindowIcon& source, std::uint32_t width, std::uint32_t height);

} // namespace shell
