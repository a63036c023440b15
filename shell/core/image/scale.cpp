/*
 * Resizes RGBA icons. scale_icon turns the source into premultiplied doubles, computes each target
 * pixel with area_average or bilinear, and store turns the result back into plain bytes. Mixing
 * premultiplied values keeps the hidden colour of transparent pixels from tinting the edges.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <shell/image.h>
#include <vector>

namespace shell {
namespace {

using Pixel = std::array<double, 4>; // premultiplied r, g, b and alpha, 0..255

struct Premultiplied {
    std::vector<Pixel> pixels;
    std::uint32_t width, height;

    // Reads four bytes per pixel, so icon.pixels must hold at least width * height * 4 bytes.
    explicit Premultiplied(const WindowIcon& icon)
        : pixels(std::size_t(icon.width) * icon.height), width(icon.width), height(icon.height) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const auto* p = &icon.pixels[i * 4];
            double a = p[3] / 255.0;
            pixels[i] = {p[0] * a, p[1] * a, p[2] * a, double(p[3])};
        }
    }
    const Pixel& at(std::uint32_t x, std::uint32_t y) const {
        return pixels[std::size_t(y) * width + x];
    }
};

// Undoes the premultiplication: a red of 64 at alpha 128 gives 64 * 255 / 128 = 127.5, stored as
// 128. Zero alpha is written as black to avoid dividing by zero.
void store(WindowIcon& out, std::size_t index, const Pixel& p) {
    auto byte = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    double a = p[3];
    auto* d = &out.pixels[index * 4];
    for (int c = 0; c < 3; ++c)
        d[c] = a > 0 ? byte(p[c] * 255.0 / a) : 0;
    d[3] = byte(a);
}

// The source span [begin, end) of one destination cell along an axis, with each source
// index's overlap weight.
template <class F> void for_overlap(double begin, double end, std::uint32_t size, F&& fn) {
    // Shrinking 3 pixels to 2 gives spans of 1.5: the first takes index 0 with weight 1 and index
    // 1 with 0.5. The limit to size guards against an end rounded slightly past the edge.
    auto first = std::uint32_t(std::floor(begin));
    auto last = std::min(size, std::uint32_t(std::ceil(end)));
    for (auto i = first; i < last; ++i) {
        double w = std::min(end, double(i + 1)) - std::max(begin, double(i));
        if (w > 0) fn(i, w);
    }
}

Pixel area_average(const Premultiplied& src, std::uint32_t x, std::uint32_t y, double sx,
                   double sy) {
    Pixel sum{};
    double total = 0;
    for_overlap(y * sy, (y + 1) * sy, src.height, [&](std::uint32_t iy, double wy) {
        for_overlap(x * sx, (x + 1) * sx, src.width, [&](std::uint32_t ix, double wx) {
            const auto& p = src.at(ix, iy);
            for (int c = 0; c < 4; ++c)
                sum[c] += p[c] * wx * wy;
            total += wx * wy;
        });
    });
    // Divides by the weight really gathered, so a span cut off at the edge still averages
    // correctly.
    for (auto& c : sum)
        c /= total;
    return sum;
}

Pixel bilinear(const Premultiplied& src, double fx, double fy) {
    auto clamp_to = [](double v, std::uint32_t size) {
        // Needs size of at least 1, or size - 1 would wrap; scale_icon returns early for empty
        // icons.
        return std::clamp(v, 0.0, double(size - 1));
    };
    // Sample points outside the pixel centres take the edge pixel. Growing 2 to 4, x = 0 lands at
    // -0.25 and becomes 0, while x = 1 lands at 0.25 and mixes 75% of pixel 0 with 25% of pixel 1.
    fx = clamp_to(fx, src.width);
    fy = clamp_to(fy, src.height);
    auto x0 = std::uint32_t(fx), y0 = std::uint32_t(fy);
    auto x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
    double tx = fx - x0, ty = fy - y0;
    Pixel out{};
    for (int c = 0; c < 4; ++c) {
        double top = src.at(x0, y0)[c] * (1 - tx) + src.at(x1, y0)[c] * tx;
        double bottom = src.at(x0, y1)[c] * (1 - tx) + src.at(x1, y1)[c] * tx;
        out[c] = top * (1 - ty) + bottom * ty;
    }
    return out;
}

} // namespace

WindowIcon scale_icon(const WindowIcon& source, std::uint32_t width, std::uint32_t height) {
    WindowIcon out;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * height * 4, 0);
    // An empty source gives a fully transparent icon of the requested size; this also keeps the
    // divisions below from meeting zero.
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return out;
    Premultiplied src(source);
    double sx = double(source.width) / width, sy = double(source.height) / height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Shrinking both ways averages the covered area; anything else interpolates.
            Pixel p = sx >= 1 && sy >= 1
                          ? area_average(src, x, y, sx, sy)
                          : bilinear(src, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5);
            store(out, std::size_t(y) * width + x, p);
        }
    return out;
}

} // namespace shell
