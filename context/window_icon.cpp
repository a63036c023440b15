// The default window icon: the program's own icon images (the six PNG images the Windows icon
// group holds), embedded at build time, at the size the system uses for icons.
#include "window_icon.h"

#include <array>
#include <shell/image.h>
#include <span>
#include <string_view>

namespace embedded {
extern const std::string_view icon_16_png, icon_24_png, icon_32_png, icon_48_png, icon_64_png,
    icon_256_png;
}

namespace korvel {
namespace {

struct IconImage {
    std::uint32_t size;
    const std::string_view* png;
};

// Smallest first.
const std::array<IconImage, 6> kImages = {{{16, &embedded::icon_16_png},
                                           {24, &embedded::icon_24_png},
                                           {32, &embedded::icon_32_png},
                                           {48, &embedded::icon_48_png},
                                           {64, &embedded::icon_64_png},
                                           {256, &embedded::icon_256_png}}};

// The icon size of the desktop (what SM_CXICON gives on Windows): 32 on Linux desktops.
constexpr int kSystemIconSize = 32;

} // namespace

std::optional<shell::WindowIcon> window_icon_for_size(int width, int height) {
    auto w = std::uint32_t(width < 1 ? 32 : width);
    auto h = std::uint32_t(height < 1 ? 32 : height);
    // The exact image, else the nearest larger one (shrinking keeps detail), else the largest.
    const IconImage* pick = &kImages.back();
    for (const auto& image : kImages)
        if (image.size >= std::max(w, h)) {
            pick = &image;
            break;
        }
    auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(pick->png->data()), pick->png->size());
    auto icon = shell::decode_png(bytes);
    if (!icon) return std::nullopt;
    if (icon->width == w && icon->height == h) return std::move(*icon);
    return shell::scale_icon(*icon, w, h);
}

std::optional<shell::WindowIcon> load_default_window_icon() {
    return window_icon_for_size(kSystemIconSize, kSystemIconSize);
}

} // namespace korvel
