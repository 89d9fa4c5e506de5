#include "desktop/src/photo/qr.hpp"

// text() as UTF-8 rather than a wide string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "desktop/src/images/decode.hpp"

namespace zev::photo::qr {

namespace {

constexpr std::array<std::string_view, 3> rung_names = {"native", "third", "ladder"};

// The reader's options both detections share: QR only, try harder, the rest
// at the reader's defaults.
ZXing::DecodeHints base_hints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    return hints;
}

std::optional<std::string> detect(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height,
                                  const ZXing::DecodeHints& hints) {
    if (width == 0 || height == 0 || grey.size() < std::uint64_t{width} * height) return std::nullopt;
    try {
        const ZXing::ImageView view(grey.data(), static_cast<int>(width), static_cast<int>(height),
                                    ZXing::ImageFormat::Lum);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid()) return std::nullopt;
        return result.text();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A box-filtered copy of a grey image, `factor` times smaller on each side:
// each pixel the rounded mean of a factor x factor block. Averaging takes out
// sensor grain that breaks the finder patterns at full size.
std::vector<std::uint8_t> box_shrunk(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t factor, std::uint32_t& out_width, std::uint32_t& out_height) {
    out_width = width / factor;
    out_height = height / factor;
    std::vector<std::uint8_t> out(std::size_t{out_width} * out_height);
    std::vector<std::uint32_t> sums(out_width);
    const std::uint32_t area = factor * factor;
    for (std::uint32_t oy = 0; oy < out_height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        for (std::uint32_t dy = 0; dy < factor; ++dy) {
            const std::uint8_t* row = &grey[(std::size_t{oy} * factor + dy) * width];
            for (std::uint32_t ox = 0; ox < out_width; ++ox)
                for (std::uint32_t dx = 0; dx < factor; ++dx) sums[ox] += row[ox * factor + dx];
        }
        for (std::uint32_t ox = 0; ox < out_width; ++ox)
            out[std::size_t{oy} * out_width + ox] = static_cast<std::uint8_t>((sums[ox] + area / 2) / area);
    }
    return out;
}

// The filtered detection: the image through a sequence of filters, each
// result detected in turn, the first text found winning: the reader's own
// pyramid of downscales with each of its binarizers, then box-filtered copies
// at rising factors while a code of the smallest size could still be seen.
std::optional<std::string> filtered_read(std::span<const std::uint8_t> grey, std::uint32_t width,
                                         std::uint32_t height) {
    for (auto binarizer :
         {ZXing::Binarizer::LocalAverage, ZXing::Binarizer::GlobalHistogram, ZXing::Binarizer::FixedThreshold}) {
        ZXing::DecodeHints hints = base_hints();
        hints.setTryDownscale(true);
        hints.setBinarizer(binarizer);
        if (auto text = detect(grey, width, height, hints)) return text;
    }
    constexpr std::uint32_t smallest_code = 2 * 21;  // version 1 at two pixels a module
    for (std::uint32_t factor : {2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
        if (std::min(width, height) / factor < smallest_code) break;
        std::uint32_t shrunk_width = 0, shrunk_height = 0;
        const auto shrunk = box_shrunk(grey, width, height, factor, shrunk_width, shrunk_height);
        ZXing::DecodeHints hints = base_hints();
        hints.setTryDownscale(false);
        if (auto text = detect(shrunk, shrunk_width, shrunk_height, hints)) return text;
    }
    return std::nullopt;
}

// The grey picture in this thread's kept buffer: each decode replaces the
// one before.
std::optional<images::Kept> grey(std::span<const std::uint8_t> bytes, std::uint32_t numerator,
                                 std::uint32_t denominator) {
    auto decoded = images::decode_kept(bytes, numerator, denominator, images::format_gray);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<Decoded> parsed(const std::string& text, Rung rung) {
    auto code = clock::payload::parse(text);
    if (!code) return std::nullopt;
    return Decoded{std::move(*code), rung};
}

}  // namespace

std::string_view rung_name(Rung rung) { return rung_names[static_cast<std::size_t>(rung)]; }

std::optional<std::string> single_read(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height) {
    // The single-image detection: no downscaled copies of the image. With the
    // reader's own downscaling on, a code too small at full size is found in
    // a downscaled copy at the first rung already, so the cheaper 3/8 rung
    // would never be the one that reads it; the rungs stay distinct only
    // when each detection looks at the one image it is given.
    ZXing::DecodeHints hints = base_hints();
    hints.setTryDownscale(false);
    return detect(grey, width, height, hints);
}

std::optional<Decoded> decode_cheap(std::span<const std::uint8_t> bytes) {
    const auto full = grey(bytes, 1, 1);
    if (!full) return std::nullopt;
    if (auto text = single_read(full->pixels, full->width, full->height)) return parsed(*text, Rung::native);

    const auto smaller = grey(bytes, 3, 8);
    if (!smaller || smaller->width < 2 || smaller->height < 2) return std::nullopt;
    if (auto text = single_read(smaller->pixels, smaller->width, smaller->height)) return parsed(*text, Rung::third);
    return std::nullopt;
}

std::optional<Decoded> decode_ladder(std::span<const std::uint8_t> bytes) {
    const auto full = grey(bytes, 1, 1);
    if (!full) return std::nullopt;
    if (auto text = filtered_read(full->pixels, full->width, full->height)) return parsed(*text, Rung::ladder);
    return std::nullopt;
}

}  // namespace zev::photo::qr
