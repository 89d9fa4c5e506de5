/*
 * Turns a photo's bytes into image files: decode, shrink, turn by the orientation, encode, then
 * write. Bytes that are not PNG run through `make` once per image, in buffers the thread reuses;
 * PNG bytes go through `make_set`, where one decode feeds all the sizes. `OneDecode` sits above
 * both and keeps pictures shrunk from large PNGs, so later requests start from those instead of
 * the file. The size reported back is the full picture's, not the written image's. `write_tile`
 * stands apart: it takes a ready JPEG and tries to turn it without a full decode.
 */
#include "desktop/src/images/make.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/images/cache.hpp"
#include "desktop/src/images/detail.hpp"
#include "desktop/src/images/encode.hpp"
#include "desktop/src/images/resample.hpp"
#include "core/support/try.hpp"

namespace zev::images {

namespace {

Made made_of(std::uint32_t width, std::uint32_t height, std::uint8_t orientation) {
    // Orientations 5 to 8 swap the sides: 6000 x 4000 under 6 is reported as 4000 x 6000.
    if (orientation >= 5 && orientation <= 8) return {height, width};
    return {width, height};
}

Result<std::vector<std::uint8_t>> decode_orient_encode(std::span<const std::uint8_t> bytes, std::uint8_t orientation) {
    auto decoded = ZEV_TRY(decode_near(bytes, full_size));
    return encode(orient(decoded, orientation), 80);
}

// One buffer per step, because each step reads the previous step's pixels while it writes its own.
// Being thread-local, they need no lock, and what they hold lasts only until the same thread's
// next image.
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
        // The decoder asks for its output buffer through the callback, which also notes the
        // pointer; `frame` itself supplies only the sizes.
        auto frame = ZEV_TRY(detail::decode_near_with(
            bytes, target, [&](std::size_t size) { return decoded = decoded_scratch.take(size); }));
        const std::size_t bpp = bytes_per_pixel(format_rgb);
        detail::View picture{decoded, frame.width, frame.height, bpp};
        // Fitted from the header's size, since the sides of a scaled decode are rounded and would
        // shift the proportions slightly.
        const auto [out_width, out_height] = detail::fit_target(frame.full_width, frame.full_height, target);
        if (std::max(frame.full_width, frame.full_height) > target) {
            std::uint8_t* out = resampled_scratch.take(std::size_t{out_width} * out_height * bpp);
            // Refused when a box's sum might pass 32 bits, at about 16.7 million source pixels per
            // output pixel. The picture is then copied out so that `resample` can use its slower
            // 64-bit sums; the copy's format stays at its default, RGB, matching `bpp`.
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
            // The view must swap its sides along with the pixels: 160 x 120 under orientation 6
            // becomes 120 x 160.
            picture = orientation >= 5 ? detail::View{out, picture.height, picture.width, bpp}
                                       : detail::View{out, picture.width, picture.height, bpp};
        }
        auto jpeg = ZEV_TRY(detail::encode_view(picture, format_rgb, quality_of(kind)));
        ZEV_TRY(write_atomically(path, jpeg));
        return made_of(frame.full_width, frame.full_height, orientation);
    }

    // A PNG is handed over as a set of one. `make_set` calls back here only for bytes that are not
    // PNG, so the two cannot loop.
    const Wanted wanted{kind, path};
    return make_set(bytes, orientation, std::span(&wanted, 1));
}

Result<Made> make_set(std::span<const std::uint8_t> bytes, std::uint8_t orientation, std::span<const Wanted> wanted,
                      Work* work) {
    if (!is_png(bytes)) {
        std::optional<Made> made;
        for (const Wanted& one : wanted) {
            // Counted before the attempt, so a decode that fails is counted too.
            if (work != nullptr) {
                ++work->decodes;
                work->bytes_read += bytes.size();
            }
            auto each = ZEV_TRY(make(bytes, orientation, one.path, one.kind));
            // Every pass reports the same full size, so keeping the last is enough; it stays unset
            // only when nothing was asked for.
            made = each;
        }
        if (!made) return std::unexpected(ThumbError::undecodable("no image was asked for"));
        return *made;
    }
    // Tested before decoding, because `shrunk.front()` below needs at least one image.
    if (wanted.empty()) return std::unexpected(ThumbError::undecodable("no image was asked for"));
    std::vector<detail::PngTarget> targets;
    for (const Wanted& one : wanted)
        targets.push_back(detail::PngTarget{detail::fit_target_within, target_of(one.kind)});
    auto shrunk = ZEV_TRY(detail::png_shrunk(bytes, targets, work));
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Results are matched to requests by position, so `targets` must keep the order of
        // `wanted`.
        const Shrinking::Shrunk& image = shrunk[i];
        const Decoded oriented = orient(image.image, orientation);
        // JPEG has no alpha channel, so a translucent picture has to go out as PNG.
        auto encoded = ZEV_TRY(image.translucent ? encode_png(oriented) : encode(oriented, quality_of(wanted[i].kind)));
        ZEV_TRY(write_atomically(wanted[i].path, encoded));
    }
    const Decoded& first = shrunk.front().image;
    return made_of(first.full_width, first.full_height, orientation);
}

namespace {

// The width and height a PNG's header states; none without a header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::span<const std::uint8_t> bytes) {
    // The 24 bytes are the 8-byte signature, the first chunk's length and type, then the width at
    // 16 and the height at 20.
    if (bytes.size() < 24 || !is_png(bytes) || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    auto be32 = [&](std::size_t at) {
        // Most significant byte first: 00 00 17 70 reads as 6000.
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
               std::uint32_t{bytes[at + 3]};
    };
    return std::pair{be32(16), be32(20)};
}

// Which photo an image belongs to: where its images go, and its bytes'
// length and ends.
std::string photo_of(const std::filesystem::path& path, Kind kind, std::span<const std::uint8_t> bytes) {
    std::string name = path.filename().string();
    // Without the suffix a photo's kinds share one name: `k.tile.jpg` and `k.large.jpg` both give
    // `k`.
    if (const std::string_view suffix = suffix_of(kind); name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    // At most 4096 bytes are hashed at each end, sparing a pass over a large file. For 10,000
    // bytes these are 0 to 4095 and 5904 to 9999; below 4096 both hashes cover the whole file.
    const std::size_t edge = std::min<std::size_t>(bytes.size(), 4096);
    const auto text = [&](std::size_t at) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, edge);
    };
    const std::hash<std::string_view> hash;
    // A zero byte cannot occur in a path, so it marks where the path ends. `std::hash` may differ
    // from one run to the next, so this text serves only as a key in memory.
    return (path.parent_path() / name).string() + '\0' + std::to_string(bytes.size()) + ':' +
           std::to_string(hash(text(0))) + ':' + std::to_string(hash(text(bytes.size() - edge)));
}

// Turns, encodes and writes one image shrunk from a PNG.
Result<void> write_png_image(const Decoded& image, bool translucent, std::uint8_t orientation,
                             const std::filesystem::path& path, Kind kind) {
    const Decoded oriented = orient(image, orientation);
    auto encoded = ZEV_TRY(translucent ? encode_png(oriented) : encode(oriented, quality_of(kind)));
    return write_atomically(path, encoded);
}

// `kind`'s image from a PNG's picture shrunk for the large preview: that
// picture itself for the large preview, shrunk again for the smaller kinds.
Result<Made> make_from(const Shrinking::Shrunk& picture, std::uint8_t orientation, const std::filesystem::path& path,
                       Kind kind) {
    const Decoded& kept = picture.image;
    const Made made = made_of(kept.full_width, kept.full_height, orientation);
    // Fitted from the photo's full size rather than the kept one, so rounding is not applied
    // twice.
    const auto [width, height] = detail::fit_target_within(kept.full_width, kept.full_height, target_of(kind));
    // Nothing to shrink, as for the large preview itself. From a 4096 x 2048 PNG the kept picture
    // is 2048 x 1024, while a thumbnail wants 512 x 256 and goes on below.
    if (width >= kept.width && height >= kept.height) {
        ZEV_TRY(write_png_image(kept, picture.translucent, orientation, path, kind));
        return made;
    }
    constexpr std::uint8_t rgba = 6;  // the PNG colour type of the picture's rows
    Shrinking again = Shrinking::make(kept.width, kept.height, width, height);
    const std::size_t row = std::size_t{kept.width} * 4;
    for (std::uint32_t y = 0; y < kept.height; ++y)
        again.row(std::span<const std::uint8_t>(kept.pixels.data() + y * row, row), rgba);
    auto shrunk = ZEV_TRY(std::move(again).finish());
    // The translucent flag is the first picture's, so all kinds made from it get the same file
    // format.
    ZEV_TRY(write_png_image(shrunk.image, picture.translucent, orientation, path, kind));
    return made;
}

}  // namespace

Result<Made> OneDecode::make(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                             const std::filesystem::path& path, Kind kind, Work* work) {
    const std::uint32_t large = target_of(Kind::large_preview);
    const auto size = png_size(bytes);
    // Bytes without a readable PNG header, and PNGs no larger than the large preview, gain nothing
    // from a kept picture and are made directly.
    if (!size || std::max(size->first, size->second) <= large) {
        const Wanted wanted{kind, path};
        return make_set(bytes, orientation, std::span(&wanted, 1), work);
    }
    std::string photo = photo_of(path, kind, bytes);
    // The lock is held inside `kept` and `keep` but not during the decode, so other photos need
    // not wait. Two threads that both miss the same photo each decode it. The shared pointer keeps
    // the picture alive here even if it is dropped from the list meanwhile.
    auto picture = kept(photo);
    if (!picture) {
        const detail::PngTarget target{detail::fit_target_within, large};
        // A failure returns before `keep`, so the next request decodes again.
        auto shrunk = ZEV_TRY(detail::png_shrunk(bytes, std::span(&target, 1), work));
        picture = std::make_shared<const Shrinking::Shrunk>(std::move(shrunk.front()));
        keep(std::move(photo), picture);
    }
    return make_from(*picture, orientation, path, kind);
}

std::shared_ptr<const Shrinking::Shrunk> OneDecode::kept(const std::string& photo) {
    std::lock_guard held(lock_);
    const auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.photo == photo; });
    if (at == kept_.end()) return nullptr;
    // A hit moves to the back, the end dropped last. With room for four, a hit on a in a b c d
    // gives b c d a, and a new e then pushes out b.
    Kept found = std::move(*at);
    kept_.erase(at);
    kept_.push_back(std::move(found));
    return kept_.back().picture;
}

void OneDecode::keep(std::string photo, std::shared_ptr<const Shrinking::Shrunk> picture) {
    std::lock_guard held(lock_);
    // Removes an entry another thread may have added for this photo, so one photo never takes two
    // places.
    std::erase_if(kept_, [&](const Kept& k) { return k.photo == photo; });
    kept_.push_back(Kept{std::move(photo), std::move(picture)});
    while (kept_.size() > keep_) kept_.pop_front();
}

Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                        const std::filesystem::path& path) {
    std::vector<std::uint8_t> tile;
    if (orientation >= 2 && orientation <= 8) {
        // Indexed by orientation less 2: orientation 6 takes entry 4, a 90-degree turn.
        static constexpr int operations[] = {TJXOP_HFLIP, TJXOP_ROT180,     TJXOP_VFLIP, TJXOP_TRANSPOSE,
                                             TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
        bool transformed = false;
        if (detail::TjHandle handle(tjInitTransform()); handle) {
            tjtransform transform{};
            transform.op = operations[orientation - 2];
            // PERFECT makes TurboJPEG refuse a turn that would leave partial edge blocks in the
            // wrong place, for instance a height of 120 with blocks of 16. COPYNONE drops the
            // metadata, whose orientation tag could make a viewer turn the tile again.
            transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
            unsigned char* out = nullptr;
            unsigned long out_size = 0;
            const int result =
                tjTransform(handle.get(), bytes.data(), detail::tj_size(bytes), 1, &out, &out_size, &transform, 0);
            // Takes over the buffer TurboJPEG allocated before the result is looked at, so a
            // failed transform gives it up as well.
            detail::TjBuffer owned(out);
            if (result == 0 && out != nullptr) {
                tile.assign(out, out + out_size);
                transformed = true;
            }
        }
        // Reached when no handle could be made, too, not only when the transform is refused.
        if (!transformed) {
            auto reencoded = ZEV_TRY(decode_orient_encode(bytes, orientation));
            tile = std::move(reencoded);
        }
        return write_atomically(path, tile);
    }

    detail::TjHandle handle(tjInitDecompress());
    if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
    // Only the header is read, so that bytes without a usable one, or with too many pixels, are
    // not written as a tile.
    auto header = ZEV_TRY(detail::jpeg_header(handle.get(), bytes));
    if (detail::too_many_pixels(header.width, header.height)) return std::unexpected(ThumbError::too_large());
    return write_atomically(path, bytes);
}

}  // namespace zev::images
