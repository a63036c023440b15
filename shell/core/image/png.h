#pragma once
// PNG files to RGBA pixels.
#include <cstdint>
#include <expected>
#include <shell/context.h>
#include <span>
#include <string>

namespace shell {

// Any PNG colour type and depth, interlaced or not; 8-bit RGBA rows top to bottom.
std::expected<WindowIcon, std::string> decode_png(std::span<const std::uint8_t> bytes);

} // namespace shell
