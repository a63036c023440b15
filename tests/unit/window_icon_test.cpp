#include "support/test_app.h"
#include "window_icon.h"

#include <gtest/gtest.h>
#include <shell/image.h>

namespace {

TEST(DefaultWindowIcon, IsTheSystemSizeWithTopRowFirst) {
    auto icon = korvel::load_default_window_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    // The 32 px image itself, unscaled.
    auto text =
        testing_support::read_file(std::string(KORVEL_SOURCE_DIR) + "/context/icons/icon-32.png");
    auto file = shell::decode_png(std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(file);
    EXPECT_EQ(icon->pixels, file->pixels);
}

TEST(DefaultWindowIcon, AnySizeComesOutExact) {
    struct Case {
        int w, h;
        std::uint32_t out_w, out_h;
    } cases[] = {
        {0, 0, 32, 32}, {-5, 48, 32, 48}, {40, 40, 40, 40}, {16, 16, 16, 16}, {300, 300, 300, 300}};
    for (auto c : cases) {
        auto icon = korvel::window_icon_for_size(c.w, c.h);
        ASSERT_TRUE(icon) << c.w;
        EXPECT_EQ(icon->width, c.out_w) << c.w;
        EXPECT_EQ(icon->height, c.out_h) << c.w;
        EXPECT_EQ(icon->pixels.size(), std::size_t(c.out_w) * c.out_h * 4) << c.w;
    }
}

TEST(DefaultWindowIcon, ScaledSizeKeepsThePicture) {
    // 40 px comes from the 48 px image: transparent corner, white tail low on the left.
    auto icon = korvel::window_icon_for_size(40, 40);
    ASSERT_TRUE(icon);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return &icon->pixels[(y * 40 + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0);
    EXPECT_GT(at(14, 30)[0], 180);
    EXPECT_LT(at(14, 9)[0], 120);
}

} // namespace
