// Images from pages: PNG decoding to RGBA and the image commands over the resource table.
#include "support/page_calls.h"
#include "support/test_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <shell/image.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using testing_support::value;
using namespace std::string_view_literals;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Small PNG files written for these cases (zlib-compressed, correct CRCs).
const std::string_view rgba8 = // 2x2, 8-bit RGBA
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x02\x08\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x16\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\xc0\xf0\x1f\x08\x1b\x18\x40\x34\x97\x88\x9c\x06\x00\x36\xa9\x04\xe1\x66\x07\x05\x49\x00\x00"
    "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82"sv;
const std::string_view rgb8 = // 2x1, 8-bit RGB
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x01\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\x60\x64"
    "\x62\x66\x61\x65\x03\x00\x00\x3f\x00\x16\x21\xba\xd4\x54\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82"sv;
const std::string_view palette2 = // 3x1, 2-bit palette red/green/blue, red transparent
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00"
    "\x01\x02\x03\x00\x00\x00\x66\x8e\xfc\x27\x00\x00\x00\x09\x50\x4c\x54\x45\xff\x00\x00\x00\xff"
    "\x00\x00\x00\xff\x2d\x4a\xcd\x8a\x00\x00\x00\x01\x74\x52\x4e\x53\x00\x40\xe6\xd8\x66\x00\x00"
    "\x00\x0a\x49\x44\x41\x54\x78\x9c\x63\x90\x00\x00\x00\x1a\x00\x19\x2d\x88\xf4\x36\x00\x00\x00"
    "\x00\x49\x45\x4e\x44\xae\x42\x60\x82"sv;

using ImageCommands = testing_support::ClientTest;

TEST(DecodePng, ColourTypesBecomeRgba) {
    struct Case {
        const char* name;
        std::string_view file;
        std::uint32_t width, height;
        Bytes pixels;
    };
    const Case cases[] = {
        {"rgba8", rgba8, 2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40}},
        {"rgb8", rgb8, 2, 1, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"palette2", palette2, 3, 1, {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        auto image = shell::decode_png(bytes_of(c.file));
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(image->pixels, c.pixels) << c.name;
    }
}

TEST(DecodePng, RefusesWhatIsNotAnIntactPng) {
    auto bad_crc = bytes_of(rgba8);
    bad_crc[30] ^= 0xff; // inside the header chunk's CRC
    for (const auto& broken : {bad_crc, bytes_of("GIF89a...."), Bytes{}}) {
        auto r = shell::decode_png(broken);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("invalid PNG: ")) << r.error();
    }
}

TEST_F(ImageCommands, RawPngAndFileImagesAnswerPixelsAndSize) {
    testing_support::TempDir dir;
    testing_support::write_file(dir.path / "icon.png", std::string(rgb8));
    testing_support::run_client([&](shell::App& app) {
        using shell::headless::invoke;
        auto raw = invoke(app, "plugin:image|new",
                          {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 1}, {"height", 2}});
        ASSERT_TRUE(raw.ok) << raw.json;
        EXPECT_EQ(value(invoke(app, "plugin:image|rgba", {{"rid", value(raw)}})),
                  shell::Json({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(value(invoke(app, "plugin:image|size", {{"rid", value(raw)}})),
                  shell::Json({{"width", 1}, {"height", 2}}));

        auto png = invoke(app, "plugin:image|from_bytes", {{"bytes", bytes_of(palette2)}});
        ASSERT_TRUE(png.ok) << png.json;
        EXPECT_EQ(value(invoke(app, "plugin:image|size", {{"rid", value(png)}})),
                  shell::Json({{"width", 3}, {"height", 1}}));

        auto file =
            invoke(app, "plugin:image|from_path", {{"path", (dir.path / "icon.png").string()}});
        ASSERT_TRUE(file.ok) << file.json;
        EXPECT_EQ(value(invoke(app, "plugin:image|rgba", {{"rid", value(file)}})),
                  shell::Json({1, 2, 3, 255, 4, 5, 6, 255}));
    });
}

TEST_F(ImageCommands, BadInputIsAnErrorText) {
    testing_support::run_client([](shell::App& app) {
        using shell::headless::invoke;
        struct Case {
            const char* cmd;
            shell::Json payload;
            std::string error;
        };
        const Case cases[] = {
            {"plugin:image|new",
             {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
             "invalid RGBA data: 1x1 needs 4 bytes, got 3"},
            {"plugin:image|new",
             {{"rgba", {1, 2, 300, 4}}, {"width", 1}, {"height", 1}},
             "invalid args `rgba` for command `new`: invalid value: integer `300`, expected u8"},
            {"plugin:image|from_path",
             {{"path", "/nonexistent/x.png"}},
             "failed to open image file /nonexistent/x.png"},
            {"plugin:image|size", {{"rid", 12345}}, "resource id 12345 is invalid"},
            {"plugin:image|rgba",
             {{"rid", "1"}},
             "invalid args `rid` for command `rgba`: invalid type: string \"1\", expected u32"},
        };
        for (const auto& c : cases) {
            auto a = invoke(app, c.cmd, c.payload);
            EXPECT_FALSE(a.ok) << c.cmd;
            EXPECT_EQ(value(a), c.error) << c.cmd;
        }
        auto not_png = invoke(app, "plugin:image|from_bytes", {{"bytes", {1, 2, 3}}});
        EXPECT_FALSE(not_png.ok);
        EXPECT_TRUE(value(not_png).get<std::string>().starts_with("invalid PNG: ")) << not_png.json;
    });
}

// Paths a page names: only regular files are read, never a device, a FIFO (a blocking open)
// or a file above the cap, each a clear error and no hang.
TEST_F(ImageCommands, PathsOtherThanSmallRegularFilesAreRefused) {
    testing_support::TempDir dir;
    const auto fifo = dir.path / "fifo.png"; // no writer: a blocking open would wait for ever
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = dir.path / "huge.png"; // sparse: no disk or memory spent
    {
        int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (64 << 20) + 1), 0);
        ::close(fd);
    }
    const std::string big = "larger than 67108864 bytes";
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo.string(), "not a regular file"},
        {dir.path.string(), "not a regular file"},
        {huge.string(), big},
    };
    testing_support::run_client([&](shell::App& app) {
        for (const auto& [path, reason] : cases) {
            auto a = shell::headless::invoke(app, "plugin:image|from_path", {{"path", path}});
            EXPECT_FALSE(a.ok) << path;
            EXPECT_EQ(value(a), "failed to read image file " + path + ": " + reason);
        }
    });
}

} // namespace
