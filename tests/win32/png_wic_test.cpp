// PNG decoding through WIC: straight (not premultiplied) RGBA, rows top to bottom.
#include "support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <shell/image.h>

using namespace win32_test;

TEST(PngDecode, GivesStraightRgbaTopRowFirst) {
    std::ifstream in(std::filesystem::path(own_path()).parent_path() / L"icons" / L"corner.png",
                     std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    auto image = shell::decode_png(bytes);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    // Two rows of three pixels, 24 bytes. The top row is opaque red, half-transparent green and
    // fully transparent blue. Premultiplied output would turn the green 255 into 128 and the blue
    // into 0, so these pixels show that the colours are left alone.
    std::vector<std::uint8_t> expected = {255, 0,  0,  255, 0,  255, 0,  128, 0,   0,   255, 0,
                                          10,  20, 30, 40,  10, 20,  30, 40,  255, 255, 255, 255};
    EXPECT_EQ(image->pixels, expected);
}

TEST(PngDecode, RefusesWhatIsNotPng) {
    // Three ways of not being a PNG: no bytes at all, another image format, and a correct
    // signature with nothing decodable behind it. Each must give an error with the same prefix,
    // whichever step refuses it.
    struct Case {
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {{}},
        {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},                     // a bitmap WIC could read
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0}}, // the signature, then junk
    };
    for (const auto& c : cases) {
        auto image = shell::decode_png(c.bytes);
        ASSERT_FALSE(image);
        EXPECT_TRUE(image.error().starts_with("invalid PNG: ")) << image.error();
    }
}
