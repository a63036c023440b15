/*
 * Checks how PNG data becomes a WindowIcon and how such an icon is resized. The decoding tests
 * pass icon files, cut-off copies and generated grey images to shell::decode_png, then look at the
 * RGBA buffer or the error text. The scaling tests build their sources in memory, so the expected
 * colours are known, and allow a difference of 1 where rounding matters.
 */
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <png.h>
#include <shell/image.h>

namespace {

std::vector<std::uint8_t> icon_file(const std::string& name) {
    auto text =
        testing_support::read_file(std::string(KORVEL_SOURCE_DIR) + "/context/icons/" + name);
    return {text.begin(), text.end()};
}

const std::uint8_t* pixel(const shell::WindowIcon& icon, std::uint32_t x, std::uint32_t y) {
    // Rows are packed with four bytes per pixel: at width 32, pixel (11, 24) starts at byte (24 *
    // 32 + 11) * 4 = 3116. The pointer is valid only as long as the icon's buffer.
    return &icon.pixels[(std::size_t(y) * icon.width + x) * 4];
}

shell::WindowIcon solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    shell::WindowIcon icon{{}, w, h};
    for (std::uint32_t i = 0; i < w * h; ++i)
        icon.pixels.insert(icon.pixels.end(), rgba.begin(), rgba.end());
    return icon;
}

TEST(Png, DecodesRgbaRowsTopFirst) {
    auto icon = shell::decode_png(icon_file("icon-32.png"));
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->pixels.size(), 32u * 32 * 4);
    EXPECT_EQ(pixel(*icon, 0, 0)[3], 0); // rounded corner
    // The bubble's tail points down-left: white there, brand blue at the mirrored spot.
    EXPECT_GT(pixel(*icon, 11, 24)[0], 200);
    // Row 7 is row 24 mirrored in 32 rows (31 - 24), so rows delivered bottom first would fail
    // these checks.
    EXPECT_LT(pixel(*icon, 11, 7)[0], 100);
    EXPECT_GT(pixel(*icon, 11, 7)[2], 200);
}

TEST(Png, RefusesDamagedData) {
    auto bytes = icon_file("icon-16.png");
    // Empty input, one byte short of the 8-byte PNG signature, and a file that breaks off halfway.
    for (std::size_t keep : {std::size_t(0), std::size_t(7), bytes.size() / 2}) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + keep);
        auto icon = shell::decode_png(cut);
        ASSERT_FALSE(icon) << keep;
        EXPECT_TRUE(icon.error().starts_with("invalid PNG: ")) << icon.error();
    }
}

// A grey PNG of the given size, all black.
std::vector<std::uint8_t> grey_png(std::uint32_t w, std::uint32_t h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(std::size_t(w) * h, 0);
    png_alloc_size_t size = 0;
    // Without a buffer libpng only reports the size it needs; the second call writes the data.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(Png, SidesAboveTheLimitAreRefusedFromTheHeader) {
    struct Case {
        std::uint32_t w, h;
        bool ok;
    } cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}};
    // With the other side at 1 the pixel count stays tiny, so a refusal can only come from the
    // side length.
    for (auto c : cases) {
        auto icon = shell::decode_png(grey_png(c.w, c.h));
        ASSERT_EQ(bool(icon), c.ok) << c.w << "x" << c.h;
        if (icon)
            EXPECT_EQ(icon->pixels.size(), std::size_t(c.w) * c.h * 4);
        else
            EXPECT_EQ(icon.error(), shell::too_large_image_text);
    }
}

TEST(ScaleIcon, GivesExactSizeAndKeepsFlatColours) {
    struct Case {
        std::uint32_t from_w, from_h, to_w, to_h;
    } cases[] = {{64, 64, 40, 40}, {16, 16, 40, 40}, {48, 24, 7, 5}, {3, 3, 3, 3}};
    for (auto c : cases) {
        // Half-transparent red: premultiplying must not darken it, at any size.
        auto out = shell::scale_icon(solid(c.from_w, c.from_h, {200, 10, 30, 128}), c.to_w, c.to_h);
        ASSERT_EQ(out.width, c.to_w);
        ASSERT_EQ(out.height, c.to_h);
        ASSERT_EQ(out.pixels.size(), std::size_t(c.to_w) * c.to_h * 4);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            EXPECT_NEAR(out.pixels[i], 200, 1) << c.from_w << "->" << c.to_w;
            EXPECT_NEAR(out.pixels[i + 1], 10, 1);
            EXPECT_NEAR(out.pixels[i + 3], 128, 1);
        }
    }
}

TEST(ScaleIcon, AveragesAndKeepsOrientation) {
    // Top half white, bottom half transparent black; shrunk 4x4 -> 2x2.
    auto icon = solid(4, 4, {255, 255, 255, 255});
    // Pixel 8 is the first of row 2, so colour and alpha are cleared from byte 32 on.
    for (std::size_t i = 8 * 4; i < icon.pixels.size(); ++i)
        icon.pixels[i] = 0;
    auto out = shell::scale_icon(icon, 2, 2);
    EXPECT_EQ(pixel(out, 0, 0)[3], 255);
    EXPECT_EQ(pixel(out, 1, 0)[0], 255);
    EXPECT_EQ(pixel(out, 0, 1)[3], 0);
    // 4x4 -> 2x3 rows: the middle row straddles the edge and averages it.
    auto mid = shell::scale_icon(icon, 2, 3);
    // Each output row covers 4/3 source rows; the middle one spans 1.33 to 2.67, half opaque and
    // half clear.
    EXPECT_NEAR(pixel(mid, 0, 1)[3], 128, 1);
    EXPECT_EQ(pixel(mid, 0, 1)[0], 255); // colour of the covered opaque part, not greyed
}

} // namespace
