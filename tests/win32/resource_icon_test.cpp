// Icons read back from the test program's own resources.
#include "resource_icon.h"

#include <gtest/gtest.h>
#include <shell/resources.h>

namespace w = shell::win32;

namespace {

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// The test icons live in their own module (see test_icons_dll.cpp).
HMODULE test_icons() {
    // Loaded on first use and kept for the whole run. The L"" in front joins with the narrow
    // literal of the macro and makes it wide.
    static HMODULE module = LoadLibraryW(L"" KORVEL_TEST_ICONS_DLL);
    return module;
}

// Rows are stored without padding, four bytes a pixel: in an icon 32 wide, (15, 31) starts at (31
// * 32 + 15) * 4 = 4028. There is no bounds check, so x and y must lie inside the icon.
Rgba pixel(const shell::WindowIcon& icon, std::uint32_t x, std::uint32_t y) {
    const auto* p = &icon.pixels[(std::size_t{y} * icon.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(ResourceIcon, ExactSizesTopRowFirstInRgbaOrder) {
    for (int size : {16, 32, 40, 48}) { // 40 has no image of its own: scaled
        SCOPED_TRACE(size);
        auto icon = w::read_resource_icon(test_icons(), 101, size, size);
        ASSERT_TRUE(icon) << icon.error();
        EXPECT_EQ(icon->width, std::uint32_t(size));
        EXPECT_EQ(icon->height, std::uint32_t(size));
        // Has to hold before pixel() indexes into the data.
        ASSERT_EQ(icon->pixels.size(), std::size_t(size) * size * 4);
        auto s = static_cast<std::uint32_t>(size);
        EXPECT_EQ(pixel(*icon, 0, 0), (Rgba{255, 0, 0, 255})) << "top row is red";
        EXPECT_EQ(pixel(*icon, s - 1, 0), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixel(*icon, 0, s - 1), (Rgba{0, 0, 255, 255})) << "bottom row is blue";
    }
}

TEST(ResourceIcon, WithoutAlphaTheMaskDecides) {
    auto icon = w::read_resource_icon(test_icons(), 102, 32, 32);
    ASSERT_TRUE(icon) << icon.error();
    // Three different channel values show the order as well as the mask. The colour is kept under
    // transparent pixels; only alpha changes, between columns 15 and 16.
    EXPECT_EQ(pixel(*icon, 0, 0), (Rgba{10, 20, 30, 0})) << "mask set: transparent";
    EXPECT_EQ(pixel(*icon, 15, 31), (Rgba{10, 20, 30, 0}));
    EXPECT_EQ(pixel(*icon, 16, 0), (Rgba{10, 20, 30, 255})) << "mask clear: opaque";
    EXPECT_EQ(pixel(*icon, 31, 31), (Rgba{10, 20, 30, 255}));
}

TEST(ResourceIcon, ProgramIconGroupAtSystemSizeAndMissingGroup) {
    auto icon = shell::load_resource_icon(32512);
    ASSERT_TRUE(icon.has_value());
    // No size is passed to load_resource_icon, so the result is measured against the system's icon
    // width.
    EXPECT_EQ(icon->width, std::uint32_t(GetSystemMetrics(SM_CXICON)));
    EXPECT_EQ(icon->pixels.size(), std::size_t{icon->width} * icon->height * 4);
    EXPECT_FALSE(shell::load_resource_icon(4242).has_value());
}

TEST(ResourceIcon, MonochromeIconIsRefused) {
    // One bit a pixel: 32 pixels take 4 bytes a row, for 32 rows.
    BYTE and_bits[32 * 4] = {};
    BYTE xor_bits[32 * 4] = {};
    HICON mono = CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, and_bits, xor_bits);
    ASSERT_NE(mono, nullptr);
    auto icon = w::icon_pixels(mono, 32, 32);
    // Destroyed before the checks, so a failing ASSERT cannot leak it.
    DestroyIcon(mono);
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), "monochrome icons are not supported");
}
