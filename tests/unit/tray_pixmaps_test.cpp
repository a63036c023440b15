// The tray icon's StatusNotifier pixmaps (header-only, no GTK needed).
#include "../../shell/backend/gtk/tray_pixmaps.h"

#include <gtest/gtest.h>

namespace {

shell::WindowIcon solid(std::uint32_t size, std::array<std::uint8_t, 4> rgba) {
    shell::WindowIcon icon{{}, size, size};
    for (std::uint32_t i = 0; i < size * size; ++i)
        icon.pixels.insert(icon.pixels.end(), rgba.begin(), rgba.end());
    return icon;
}

TEST(TrayPixmaps, PixelsAreArgbInNetworkByteOrder) {
    shell::WindowIcon icon{{0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0xff}, 2, 1};
    auto pixmaps = shell::gtk::tray_pixmaps(icon);
    ASSERT_EQ(pixmaps.size(), 1u); // smaller than every panel size: only the artwork itself
    EXPECT_EQ(pixmaps[0].width, 2u);
    EXPECT_EQ(pixmaps[0].height, 1u);
    EXPECT_EQ(pixmaps[0].argb,
              (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xff, 0xff, 0x00, 0x80}));
}

TEST(TrayPixmaps, PanelSizesUpToTheArtwork) {
    struct Case {
        std::uint32_t size;
        std::vector<std::uint32_t> sizes;
    };
    for (const auto& c :
         {Case{32, {16, 22, 24, 32}}, Case{24, {16, 22, 24}}, Case{64, {16, 22, 24, 32, 64}}}) {
        auto pixmaps = shell::gtk::tray_pixmaps(solid(c.size, {10, 20, 30, 255}));
        std::vector<std::uint32_t> sizes;
        for (const auto& p : pixmaps) {
            sizes.push_back(p.width);
            EXPECT_EQ(p.height, p.width);
            ASSERT_EQ(p.argb.size(), std::size_t(p.width) * p.width * 4);
            // The same artwork at every size: a solid colour stays that colour.
            EXPECT_EQ(std::vector(p.argb.begin(), p.argb.begin() + 4),
                      (std::vector<std::uint8_t>{255, 10, 20, 30}));
        }
        EXPECT_EQ(sizes, c.sizes) << "artwork of " << c.size;
    }
}

TEST(TrayPixmaps, AnIconWithoutItsPixelsGivesNone) {
    EXPECT_TRUE(shell::gtk::tray_pixmaps(shell::WindowIcon{}).empty());
    EXPECT_TRUE(shell::gtk::tray_pixmaps(shell::WindowIcon{{1, 2, 3}, 1, 1}).empty());
    EXPECT_TRUE(shell::gtk::tray_pixmaps(shell::WindowIcon{std::vector<std::uint8_t>(4 * 4), 4, 2})
                    .empty());
}

} // namespace
