/*
 * Loads an icon resource from the running program and turns it into RGBA pixels.
 * load_resource_icon picks the size and module, read_resource_icon loads a handle at that size,
 * and icon_pixels copies the bits out, repairs missing transparency from the mask and reorders the
 * channels. The inner functions report failures as text, which the outermost one reduces to an
 * empty optional.
 */
#include "resource_icon.h"

#include "handle.h"
#include "wide.h"

#include <limits>
#include <shell/resources.h>
#include <vector>

namespace shell::win32 {
namespace {

// Win32 calls signal failure with either null or INVALID_HANDLE_VALUE, depending on the function,
// so both are ruled out.
bool valid(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// 32 bits a pixel, rows top to bottom (negative height), as BGRA.
std::expected<std::vector<std::uint8_t>, std::string> read_bits(HDC dc, HBITMAP bitmap, int width,
                                                                int height, std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes, 0);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER); // 40 bytes
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    int lines =
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &info, DIB_RGB_COLORS);
    // GetDIBits returns the number of rows copied and 0 on failure. A partial copy is refused as
    // well, since the remaining rows would still be zero.
    if (lines != height)
        return std::unexpected("GetDIBits copied " + std::to_string(lines) +
                               " scan lines, expected " + std::to_string(height));
    return out;
}

} // namespace

// The icon handle stays the caller's. GetIconInfo makes new bitmaps for the mask and colour, which
// this function has to free.
std::expected<WindowIcon, std::string> icon_pixels(HICON icon, int width, int height) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return std::unexpected(os_error(GetLastError()));
    // The mask gets its owner before the colour check, so the early return for monochrome icons
    // does not leak it.
    BitmapHandle mask(valid(info.hbmMask) ? info.hbmMask : nullptr);
    if (!valid(info.hbmColor))
        return std::unexpected(std::string("monochrome icons are not supported"));
    BitmapHandle color(info.hbmColor);

    std::size_t w = static_cast<std::size_t>(width);
    std::size_t h = static_cast<std::size_t>(height);
    // Dividing the limit keeps the check itself from wrapping, and testing w first avoids a
    // division by zero. A 32 x 32 icon passes and needs 32 * 32 * 4 = 4096 bytes.
    if (w != 0 && h > std::numeric_limits<std::size_t>::max() / 4 / w)
        return std::unexpected(std::string("icon size overflows memory sizes"));
    std::size_t bytes = w * h * 4;

    DcHandle dc(CreateCompatibleDC(nullptr));
    auto pixels = read_bits(dc.get(), info.hbmColor, width, height, bytes);
    if (!pixels) return std::unexpected(pixels.error());

    // Alpha is every fourth byte, at 3, 7, 11 and so on. One nonzero value is enough to trust the
    // channel; all zeros would otherwise make the whole icon invisible.
    bool has_alpha = false;
    for (std::size_t i = 3; i < pixels->size() && !has_alpha; i += 4)
        has_alpha = (*pixels)[i] != 0;
    if (!has_alpha) {
        // An icon without alpha: the mask says what is transparent (a set mask bit).
        auto mask_bits = read_bits(dc.get(), info.hbmMask, width, height, bytes);
        if (!mask_bits) return std::unexpected(mask_bits.error());
        std::size_t n = std::min(pixels->size(), mask_bits->size()) / 4;
        // Read at 32 bits, a clear mask bit becomes black and a set one white, so the first byte
        // of the pixel is enough to tell them apart: 0 gives alpha 255, 255 gives alpha 0.
        for (std::size_t i = 0; i < n; ++i)
            (*pixels)[i * 4 + 3] = (*mask_bits)[i * 4] == 0 ? 255 : 0;
    }
    for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) // BGRA -> RGBA
        std::swap((*pixels)[i], (*pixels)[i + 2]);
    return WindowIcon{std::move(*pixels), static_cast<std::uint32_t>(width),
                      static_cast<std::uint32_t>(height)};
}

std::expected<WindowIcon, std::string> read_resource_icon(HMODULE module, int id, int width,
                                                          int height) {
    HANDLE loaded =
        LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
    if (!valid(loaded)) return std::unexpected(os_error(GetLastError()));
    // LoadImageW was called without LR_SHARED, so this icon is a private copy to be destroyed. The
    // owner outlives the icon_pixels call that reads it.
    IconHandle icon(static_cast<HICON>(loaded));
    return icon_pixels(icon.get(), width, height);
}

} // namespace shell::win32

namespace shell {

std::optional<WindowIcon> load_resource_icon(int id) {
    int width = GetSystemMetrics(SM_CXICON);
    int height = GetSystemMetrics(SM_CYICON);
    // GetSystemMetrics returns 0 on failure, and a zero size would make LoadImageW choose its own
    // dimensions.
    if (width < 1) width = 32;
    if (height < 1) height = 32;
    HMODULE module = GetModuleHandleW(nullptr);
    if (!module) return std::nullopt;
    auto icon = win32::read_resource_icon(module, id, width, height);
    if (!icon) return std::nullopt; // the reason is not reported: the icon is optional
    return std::move(*icon);
}

} // namespace shell
