#pragma once
// The tray icon as StatusNotifierItem pixmaps: ARGB32 in network byte order (A, R, G, B per
// pixel), rows top to bottom, at the panel sizes hosts ask for. Header-only, no GTK.
#include <array>
#include <cstdint>
#include <shell/context.h>
#include <shell/image.h>
#include <vector>

namespace shell::gtk {

struct TrayPixmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> argb;
};

// Panel icon sizes of the common hosts; hosts pick the nearest, so no size is grown beyond
// the artwork (that would only blur it).
inline constexpr std::array<std::uint32_t, 4> kTrayPixmapSizes = {16, 22, 24, 32};

inline TrayPixmap to_tray_pixmap(const WindowIcon& icon) {
    TrayPixmap out{icon.width, icon.height, std::vector<std::uint8_t>(icon.pixels.size())};
    for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
        out.argb[i] = icon.pixels[i + 3];
        out.argb[i + 1] = icon.pixels[i];
        out.argb[i + 2] = icon.pixels[i + 1];
        out.argb[i + 3] = icon.pixels[i + 2];
    }
    return out;
}

// Every panel size up to the artwork's own, then the artwork itself; nothing for an icon
// without its pixels.
inline std::vector<TrayPixmap> tray_pixmaps(const WindowIcon& icon) {
    std::vector<TrayPixmap> out;
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != std::size_t(icon.width) * icon.height * 4)
        return out;
    for (auto size : kTrayPixmapSizes)
        if (size < icon.width && size < icon.height)
            out.push_back(to_tray_pixmap(scale_icon(icon, size, size)));
    out.push_back(to_tray_pixmap(icon));
    return out;
}

} // namespace shell::gtk
