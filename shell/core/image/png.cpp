#include "image/png.h"

#include <algorithm>

#ifdef KORVEL_HAVE_PNG
#include <png.h>
#endif

namespace shell {

namespace {
// Larger pictures are refused before any pixel memory is taken (64 MiB of RGBA).
constexpr std::uint64_t max_pixels = std::uint64_t{1} << 24;
constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
} // namespace

std::expected<WindowIcon, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < sizeof signature || !std::equal(signature, signature + 8, bytes.begin()))
        return std::unexpected(std::string("unsupported image format: not a PNG file"));
#ifdef KORVEL_HAVE_PNG
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::unexpected("invalid PNG image: " + std::string(image.message));
    struct Release {
        png_image* image;
        ~Release() { png_image_free(image); }
    } release{&image};
    if (image.width == 0 || image.height == 0 ||
        std::uint64_t{image.width} * image.height > max_pixels)
        return std::unexpected("PNG image too large: " + std::to_string(image.width) + "x" +
                               std::to_string(image.height));
    image.format = PNG_FORMAT_RGBA;
    WindowIcon out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        return std::unexpected("invalid PNG image: " + std::string(image.message));
    return out;
#else
    return std::unexpected(std::string("PNG decoding is not available in this build"));
#endif
}

} // namespace shell
