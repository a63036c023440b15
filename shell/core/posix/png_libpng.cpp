/*
 * Decodes a PNG held in memory into an RGBA window icon with libpng's simplified API: the header
 * is read and its size checked before any pixel memory is allocated.
 */
#include <png.h>
#include <shell/image.h>

namespace shell {

std::expected<WindowIcon, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::unexpected(std::string("invalid PNG: ") + image.message);
    // Set before PNG_IMAGE_SIZE, which depends on it: four bytes a pixel, so 16 x 16 takes 1024
    // bytes.
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0) {
        // A successful begin holds libpng memory until the finish, so leaving early must free it.
        png_image_free(&image);
        return std::unexpected(std::string("invalid PNG: unsupported size"));
    }
    if (image.width > max_image_side || image.height > max_image_side) {
        png_image_free(&image);
        return std::unexpected(std::string(too_large_image_text));
    }
    WindowIcon icon;
    icon.width = image.width;
    icon.height = image.height;
    icon.pixels.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0: packed rows, the first one at the top.
    if (!png_image_finish_read(&image, nullptr, icon.pixels.data(), 0, nullptr))
        return std::unexpected(std::string("invalid PNG: ") + image.message);
    return icon;
}

} // namespace shell
