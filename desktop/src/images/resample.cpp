#include "desktop/src/images/resample.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "desktop/src/images/detail.hpp"

namespace zev::images {

namespace detail {

namespace {

// The source range [begin, end) output index i covers when `source` indices
// go to `target` ones: at least one source index, never past the end.
std::pair<std::uint64_t, std::uint64_t> span_of(std::uint64_t i, std::uint64_t source, std::uint64_t target) {
    const std::uint64_t begin = i * source / target;
    const std::uint64_t end = std::min(std::max((i + 1) * source / target, begin + 1), source);
    return {begin, end};
}

// Division of n < 2^32 by a fixed d in [1, 2^32) as one multiplication: with
// m = floor(2^64 / d) + 1, floor(n * m / 2^64) is floor(n / d) exactly, the
// error n * (m - 2^64 / d) / 2^64 staying below 1 / d.
__extension__ typedef unsigned __int128 Wide;

struct Divider {
    Wide magic = 0;
    static Divider of(std::uint64_t d) { return Divider{(Wide{1} << 64) / d + 1}; }
    std::uint32_t divide(std::uint32_t n) const { return static_cast<std::uint32_t>((n * magic) >> 64); }
};

// Box resampling as `resample` defines it, by rows: the source rows of one

}  // namespace

// output row summed into one row of 32-bit sums (a plain loop the compiler
// vectorises), then each output pixel the rounded mean of its columns'
// sums. False, writing nothing, when a box's sum could pass 32 bits.
bool box_resample_into(View in, std::uint8_t* out, std::uint32_t out_width, std::uint32_t out_height) {
    if (in.width == 0 || in.height == 0 || out_width == 0 || out_height == 0) return false;
    const std::size_t bpp = in.bpp;
    std::vector<std::uint32_t> x0(out_width), x1(out_width);
    std::uint64_t widest = 0;
    for (std::uint32_t x = 0; x < out_width; ++x) {
        const auto [begin, end] = span_of(x, in.width, out_width);
        x0[x] = static_cast<std::uint32_t>(begin);
        x1[x] = static_cast<std::uint32_t>(end);
        widest = std::max(widest, end - begin);
    }
    // No box is taller than this; a sum and its rounding half stay below 256
    // times the box's area.
    const std::uint64_t tallest = (std::uint64_t{in.height} + out_height - 1) / out_height + 1;
    if (widest * tallest * 256 >= (std::uint64_t{1} << 32)) return false;

    const std::size_t row_samples = std::size_t{in.width} * bpp;
    std::vector<std::uint32_t> sums(row_samples);
    // Dividers by area, found once per (rows, columns) pair met.
    std::vector<Divider> by_columns(widest + 1);
    std::uint64_t divider_rows = 0;
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const auto [y0, y1] = span_of(y, in.height, out_height);
        const std::uint8_t* first = in.pixels + y0 * row_samples;
        for (std::size_t i = 0; i < row_samples; ++i) sums[i] = first[i];
        for (std::uint64_t sy = y0 + 1; sy < y1; ++sy) {
            const std::uint8_t* row = in.pixels + sy * row_samples;
            for (std::size_t i = 0; i < row_samples; ++i) sums[i] += row[i];
        }
        const std::uint64_t rows = y1 - y0;
        if (rows != divider_rows) {
            for (std::uint64_t c = 1; c <= widest; ++c) by_columns[c] = Divider::of(rows * c);
            divider_rows = rows;
        }
        std::uint8_t* o = out + std::size_t{y} * out_width * bpp;
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const std::uint32_t columns = x1[x] - x0[x];
            const std::uint32_t half = static_cast<std::uint32_t>(rows * columns / 2);
            const Divider& by = by_columns[columns];
            const std::uint32_t* column = &sums[std::size_t{x0[x]} * bpp];
            for (std::size_t ch = 0; ch < bpp; ++ch) {
                std::uint32_t sum = 0;
                for (std::uint32_t c = 0; c < columns; ++c) sum += column[c * bpp + ch];
                *o++ = static_cast<std::uint8_t>(by.divide(sum + half));
            }
        }
    }
    return true;
}

// The source pixel that lands at output (r, c) under an EXIF orientation.
void orient_into(View in, std::uint8_t orientation, std::uint8_t* out) {
    const std::uint32_t w = in.width, h = in.height;
    const std::size_t bpp = in.bpp;
    const bool swapped = orientation >= 5;
    const std::uint32_t out_width = swapped ? h : w;
    const std::uint32_t out_height = swapped ? w : h;
    for (std::uint32_t r = 0; r < out_height; ++r) {
        for (std::uint32_t c = 0; c < out_width; ++c) {
            std::uint32_t x = 0, y = 0;
            switch (orientation) {
                case 2:
                    x = w - 1 - c, y = r;
                    break;
                case 3:
                    x = w - 1 - c, y = h - 1 - r;
                    break;
                case 4:
                    x = c, y = h - 1 - r;
                    break;
                case 5:
                    x = r, y = c;
                    break;
                case 6:
                    x = r, y = h - 1 - c;
                    break;
                case 7:
                    x = w - 1 - r, y = h - 1 - c;
                    break;
                default:
                    x = w - 1 - r, y = c;
                    break;
            }
            std::memcpy(&out[(std::size_t{r} * out_width + c) * bpp], &in.pixels[(std::size_t{y} * w + x) * bpp], bpp);
        }
    }
}

}  // namespace detail

// --- Making and writing images -------------------------------------------------------

Decoded orient(const Decoded& image, std::uint8_t orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const bool swapped = orientation >= 5;
    Decoded out;
    out.format = image.format;
    out.width = swapped ? image.height : image.width;
    out.height = swapped ? image.width : image.height;
    out.full_width = image.full_width;
    out.full_height = image.full_height;
    out.pixels.resize(image.pixels.size());
    detail::orient_into(detail::View{image.pixels.data(), image.width, image.height, bytes_per_pixel(image.format)},
                        orientation, out.pixels.data());
    return out;
}

Decoded resample(const Decoded& image, std::uint32_t out_width, std::uint32_t out_height) {
    const std::uint64_t w = image.width, h = image.height;
    const std::size_t bpp = bytes_per_pixel(image.format);
    Decoded out;
    out.format = image.format;
    out.width = out_width;
    out.height = out_height;
    out.full_width = image.full_width;
    out.full_height = image.full_height;
    out.pixels.resize(std::size_t{out_width} * out_height * bpp);
    if (detail::box_resample_into(detail::View{image.pixels.data(), image.width, image.height, bpp}, out.pixels.data(),
                                  out_width, out_height))
        return out;
    // Boxes too large for 32-bit sums, or nothing to resample.
    std::vector<std::uint64_t> sum(bpp);
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const auto [y0, y1] = detail::span_of(y, h, out_height);
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const auto [x0, x1] = detail::span_of(x, w, out_width);
            std::fill(sum.begin(), sum.end(), 0);
            for (std::uint64_t sy = y0; sy < y1; ++sy) {
                const std::uint8_t* p = &image.pixels[(sy * w + x0) * bpp];
                for (std::uint64_t sx = x0; sx < x1; ++sx)
                    for (std::size_t ch = 0; ch < bpp; ++ch) sum[ch] += *p++;
            }
            const std::uint64_t area = (y1 - y0) * (x1 - x0);
            std::uint8_t* o = &out.pixels[(std::size_t{y} * out_width + x) * bpp];
            for (std::size_t ch = 0; ch < bpp; ++ch)
                o[ch] = area == 0 ? 0 : static_cast<std::uint8_t>((sum[ch] + area / 2) / area);
        }
    }
    return out;
}

}  // namespace zev::images
