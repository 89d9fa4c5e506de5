#include "desktop/src/images/make.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "desktop/src/images/cache.hpp"
#include "desktop/src/images/detail.hpp"
#include "desktop/src/images/encode.hpp"
#include "desktop/src/images/resample.hpp"

namespace zev::images {

namespace {

Made made_of(std::uint32_t width, std::uint32_t height, std::uint8_t orientation) {
    if (orientation >= 5 && orientation <= 8) return {height, width};
    return {width, height};
}

Result<std::vector<std::uint8_t>> decode_orient_encode(std::span<const std::uint8_t> bytes, std::uint8_t orientation) {
    auto decoded = decode_near(bytes, full_size);
    if (!decoded) return std::unexpected(decoded.error());
    return encode(orient(*decoded, orientation), 80);
}

thread_local detail::Scratch decoded_scratch;
thread_local detail::Scratch resampled_scratch;
thread_local detail::Scratch oriented_scratch;

}  // namespace

Result<Made> make(std::span<const std::uint8_t> bytes, std::uint8_t orientation, const std::filesystem::path& path,
                  Kind kind) {
    const std::uint32_t target = target_of(kind);
    if (!is_png(bytes)) {
        // Decoded, resampled and turned in this worker's own buffers.
        std::uint8_t* decoded = nullptr;
        auto frame = detail::decode_near_with(bytes, target,
                                              [&](std::size_t size) { return decoded = decoded_scratch.take(size); });
        if (!frame) return std::unexpected(frame.error());
        const std::size_t bpp = bytes_per_pixel(format_rgb);
        detail::View picture{decoded, frame->width, frame->height, bpp};
        const auto [out_width, out_height] = detail::fit_target(frame->full_width, frame->full_height, target);
        if (std::max(frame->full_width, frame->full_height) > target) {
            std::uint8_t* out = resampled_scratch.take(std::size_t{out_width} * out_height * bpp);
            if (!detail::box_resample_into(picture, out, out_width, out_height)) {
                Decoded whole;
                whole.pixels.assign(picture.pixels, picture.pixels + std::size_t{picture.width} * picture.height * bpp);
                whole.width = picture.width;
                whole.height = picture.height;
                const Decoded shrunk = resample(whole, out_width, out_height);
                std::memcpy(out, shrunk.pixels.data(), shrunk.pixels.size());
            }
            picture = detail::View{out, out_width, out_height, bpp};
        }
        if (orientation >= 2 && orientation <= 8) {
            std::uint8_t* out = oriented_scratch.take(std::size_t{picture.width} * picture.height * bpp);
            detail::orient_into(picture, orientation, out);
            picture = orientation >= 5 ? detail::View{out, picture.height, picture.width, bpp}
                                       : detail::View{out, picture.width, picture.height, bpp};
        }
        auto jpeg = detail::encode_view(picture, format_rgb, quality_of(kind));
        if (!jpeg) return std::unexpected(jpeg.error());
        auto written = write_atomically(path, *jpeg);
        if (!written) return std::unexpected(written.error());
        return made_of(frame->full_width, frame->full_height, orientation);
    }

    const Wanted wanted{kind, path};
    return make_set(bytes, orientation, std::span(&wanted, 1));
}

Result<Made> make_set(std::span<const std::uint8_t> bytes, std::uint8_t orientation, std::span<const Wanted> wanted,
                      Work* work) {
    if (!is_png(bytes)) {
        std::optional<Made> made;
        for (const Wanted& one : wanted) {
            if (work != nullptr) {
                ++work->decodes;
                work->bytes_read += bytes.size();
            }
            auto each = make(bytes, orientation, one.path, one.kind);
            if (!each) return std::unexpected(each.error());
            made = *each;
        }
        if (!made) return std::unexpected(ThumbError::undecodable("no image was asked for"));
        return *made;
    }
    if (wanted.empty()) return std::unexpected(ThumbError::undecodable("no image was asked for"));
    std::vector<detail::PngTarget> targets;
    for (const Wanted& one : wanted)
        targets.push_back(detail::PngTarget{detail::fit_target_within, target_of(one.kind)});
    auto shrunk = detail::png_shrunk(bytes, targets, work);
    if (!shrunk) return std::unexpected(shrunk.error());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Shrinking::Shrunk& image = (*shrunk)[i];
        const Decoded oriented = orient(image.image, orientation);
        auto encoded = image.translucent ? encode_png(oriented) : encode(oriented, quality_of(wanted[i].kind));
        if (!encoded) return std::unexpected(encoded.error());
        auto written = write_atomically(wanted[i].path, *encoded);
        if (!written) return std::unexpected(written.error());
    }
    const Decoded& first = shrunk->front().image;
    return made_of(first.full_width, first.full_height, orientation);
}

Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                        const std::filesystem::path& path) {
    std::vector<std::uint8_t> tile;
    if (orientation >= 2 && orientation <= 8) {
        static constexpr int operations[] = {TJXOP_HFLIP, TJXOP_ROT180,     TJXOP_VFLIP, TJXOP_TRANSPOSE,
                                             TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
        bool transformed = false;
        if (detail::TjHandle handle(tjInitTransform()); handle) {
            tjtransform transform{};
            transform.op = operations[orientation - 2];
            transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
            unsigned char* out = nullptr;
            unsigned long out_size = 0;
            const int result =
                tjTransform(handle.get(), bytes.data(), detail::tj_size(bytes), 1, &out, &out_size, &transform, 0);
            detail::TjBuffer owned(out);
            if (result == 0 && out != nullptr) {
                tile.assign(out, out + out_size);
                transformed = true;
            }
        }
        if (!transformed) {
            auto reencoded = decode_orient_encode(bytes, orientation);
            if (!reencoded) return std::unexpected(reencoded.error());
            tile = std::move(*reencoded);
        }
        return write_atomically(path, tile);
    }

    detail::TjHandle handle(tjInitDecompress());
    if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
    auto header = detail::jpeg_header(handle.get(), bytes);
    if (!header) return std::unexpected(header.error());
    if (detail::too_many_pixels(header->width, header->height)) return std::unexpected(ThumbError::too_large());
    return write_atomically(path, bytes);
}

}  // namespace zev::images
