#include "desktop/src/images/decode.hpp"

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/text/crc32.hpp"
#include "desktop/src/images/detail.hpp"
#include "core/support/try.hpp"

namespace zev::images {

namespace detail {

namespace {

bool scale_offered(std::uint32_t numerator, std::uint32_t denominator) {
    if (numerator == 0 || denominator == 0) return false;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (factors == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::uint64_t>(factors[i].num) * denominator ==
            static_cast<std::uint64_t>(numerator) * static_cast<std::uint64_t>(factors[i].denom))
            return true;
    }
    return false;
}

// The smallest of TurboJPEG's 1/8, 1/4 and 1/2 scales at which the longer
// side still reaches `target` (as its denominator), else 1.
Result<std::uint32_t> near_denominator(std::span<const std::uint8_t> bytes, std::uint32_t target) {
    Header header;
    {
        TjHandle handle(tjInitDecompress());
        if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
        auto read = ZEV_TRY(jpeg_header(handle.get(), bytes));
        header = read;
    }
    auto covers = [&](std::uint32_t d) {
        return std::max(scaled(header.width, 1, d), scaled(header.height, 1, d)) >= target;
    };
    return covers(8) ? 8 : covers(4) ? 4 : covers(2) ? 2 : 1;
}

// --- libpng -------------------------------------------------------------------
//
// libpng reports errors by longjmp. Every function below that calls into
// libpng sets its jump point first and holds no object with a destructor, so
// the jump never skips one; buffers live in the callers' frames.

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    char message[256] = {};
    bool refused_memory = false;  // an allocation over the limit, or one that failed
    // Rows the picture's pixels take (every pass's of an interlaced one) and
    // rows inflated so far. Once all are in, the read stops: whatever the
    // stream holds beyond them is never read nor inflated.
    std::uint64_t rows_wanted = 0;
    std::uint64_t rows_inflated = 0;
    bool stopped = false;  // the read was stopped there

    PngRead() = default;
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
    ~PngRead() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void png_fail(png_structp png, png_const_charp text) {
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", text != nullptr ? text : "PNG error");
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// libpng's allocations, each held to the memory limit; a refusal is noted so
// that the failure it causes is TooLarge whatever libpng's message says.
png_voidp png_limited_malloc(png_structp png, png_alloc_size_t size) {
    auto* read = static_cast<PngRead*>(png_get_mem_ptr(png));
    void* memory = size <= png_memory_limit ? std::malloc(size) : nullptr;
    if (memory == nullptr && read != nullptr) read->refused_memory = true;
    return memory;
}

void png_limited_free(png_structp, png_voidp memory) { std::free(memory); }

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (read->rows_wanted != 0 && read->rows_inflated >= read->rows_wanted) {
        read->stopped = true;
        png_error(png, "the pixels are all read");
    }
    if (length > read->size - read->offset) png_error(png, "unexpected end of the PNG data");
    std::memcpy(out, read->data + read->offset, length);
    read->offset += length;
}

// Called by libpng for every row it has inflated and unfiltered, before the
// row reaches the caller's buffer and before libpng reads on.
void png_count_row(png_structp png, png_row_infop, png_bytep) {
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    ++read->rows_inflated;
}

// Rows the image data holds: one per picture row, or for an interlaced
// picture one per row of each of the seven passes that has any columns.
std::uint64_t png_rows_in_data(std::uint32_t width, std::uint32_t height, bool interlaced) {
    if (!interlaced) return height;
    std::uint64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(width, pass) != 0) rows += PNG_PASS_ROWS(height, pass);
    return rows;
}

struct PngInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    std::uint8_t colour_type = 0;  // after expansion and stripping, 8 bits a sample
    std::size_t row_bytes = 0;
};

// Opens the PNG: header, expansion to 8-bit samples (palette, low bit depths,
// transparency chunks to alpha), 16-bit samples stripped to 8.
bool png_open(PngRead& read, PngInfo& info) {
    read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, png_fail, png_ignore_warning, &read,
                                        png_limited_malloc, png_limited_free);
    if (read.png == nullptr) {
        std::snprintf(read.message, sizeof read.message, "%s", "the PNG decoder could not start");
        return false;
    }
    read.info = png_create_info_struct(read.png);
    if (read.info == nullptr) {
        std::snprintf(read.message, sizeof read.message, "%s", "Out of Memory");
        read.refused_memory = true;
        return false;
    }
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_set_read_fn(read.png, &read, png_read_from_memory);
    png_set_user_limits(read.png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(read.png, static_cast<png_alloc_size_t>(png_memory_limit));
    // Only the pixels are wanted: every ancillary chunk but the transparency
    // one is passed over unread, so a text or Exif chunk declaring gigabytes
    // (or inflating to them) costs nothing.
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static constexpr png_byte transparency[] = {'t', 'R', 'N', 'S', '\0'};
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_AS_DEFAULT, transparency, 1);
    png_read_info(read.png, read.info);
    png_set_expand(read.png);
    png_set_strip_16(read.png);
    const bool interlaced = png_get_interlace_type(read.png, read.info) != PNG_INTERLACE_NONE;
    if (interlaced) png_set_interlace_handling(read.png);
    png_set_read_user_transform_fn(read.png, png_count_row);
    png_read_update_info(read.png, read.info);
    info.width = png_get_image_width(read.png, read.info);
    info.height = png_get_image_height(read.png, read.info);
    info.interlaced = interlaced;
    info.colour_type = png_get_color_type(read.png, read.info);
    info.row_bytes = png_get_rowbytes(read.png, read.info);
    read.rows_wanted = png_rows_in_data(info.width, info.height, interlaced);
    return true;
}

// A stop after the last row has filled the caller's rows is not a failure.
bool png_next_row(PngRead& read, std::uint8_t* row) {
    if (setjmp(png_jmpbuf(read.png))) return read.stopped;
    png_read_row(read.png, row, nullptr);
    return true;
}

bool png_whole_frame(PngRead& read, std::uint8_t** rows) {
    if (setjmp(png_jmpbuf(read.png))) return read.stopped;
    png_read_image(read.png, rows);
    return true;
}

// A PNG decoder failure: an allocation it was refused is TooLarge, anything
// else Undecodable with the decoder's text.
ThumbError png_undecodable(const PngRead& read) {
    if (read.refused_memory) return ThumbError::too_large();
    return ThumbError::undecodable(std::string(read.message));
}

// What the decode of a PNG will hold, judged from its IHDR before libpng
// allocates anything: too many pixels, or rows (libpng's two at the file's
// sample width, up to four samples after expansion, and one 8-bit RGBA row of
// ours; the whole frame for an interlaced picture) beyond the memory limit,
// is TooLarge. A file without a whole IHDR whose CRC holds is left for
// libpng to refuse, as it would before reading any size.
Result<void> png_fits(std::span<const std::uint8_t> bytes) {
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    if (bytes.size() < 33 || be32(8) != 13 || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) return {};
    if (text::crc::of(bytes.subspan(12, 17)) != be32(29)) return {};
    const std::uint64_t width = be32(16);
    const std::uint64_t height = be32(20);
    if (width > 0x7fffffff || height > 0x7fffffff) return {};  // not a PNG size: libpng says so
    const std::uint64_t sample_bytes = bytes[24] == 16 ? 2 : 1;
    const bool interlaced = bytes[28] != 0;
    if (too_many_pixels(width, height)) return std::unexpected(ThumbError::too_large());
    std::uint64_t held = width * (sample_bytes * 2 * 4 + 4);
    if (interlaced) held += width * 4 * height;
    if (held > png_memory_limit) return std::unexpected(ThumbError::too_large());
    return {};
}

}  // namespace

Result<Header> jpeg_header(tjhandle handle, std::span<const std::uint8_t> bytes) {
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), tj_size(bytes), &width, &height, &subsampling, &colourspace) != 0)
        return std::unexpected(undecodable(handle));
    if (width <= 0 || height <= 0) return std::unexpected(ThumbError::undecodable("the JPEG declares no pixels"));
    return Header{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

bool too_many_pixels(std::uint64_t width, std::uint64_t height) {
    return width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max() ||
           width * height > max_pixels;
}

std::uint64_t scaled(std::uint64_t size, std::uint32_t numerator, std::uint32_t denominator) {
    return (size * numerator + denominator - 1) / denominator;
}

// Decodes into the buffer `take(bytes)` hands out, asked for once the header
// has been checked and the scaled size is known.
Result<Frame> decode_jpeg_with(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                               std::uint32_t format, const Take& take) {
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
    auto header = ZEV_TRY(jpeg_header(handle.get(), bytes));
    if (too_many_pixels(header.width, header.height)) return std::unexpected(ThumbError::too_large());
    if (!scale_offered(numerator, denominator))
        return std::unexpected(
            ThumbError::undecodable(fmt::format("TurboJPEG cannot scale a picture by {}/{}", numerator, denominator)));

    const std::uint64_t width = scaled(header.width, numerator, denominator);
    const std::uint64_t height = scaled(header.height, numerator, denominator);
    if (too_many_pixels(width, height)) return std::unexpected(ThumbError::too_large());
    const std::uint32_t pixel_size = bytes_per_pixel(format);
    std::uint8_t* pixels = take(std::size_t{pixel_size} * width * height);
    if (tjDecompress2(handle.get(), bytes.data(), tj_size(bytes), pixels, static_cast<int>(width),
                      static_cast<int>(pixel_size * width), static_cast<int>(height), static_cast<int>(format), 0) != 0)
        return std::unexpected(undecodable(handle.get()));
    return Frame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), header.width, header.height};
}

Result<Frame> decode_near_with(std::span<const std::uint8_t> bytes, std::uint32_t target, const Take& take) {
    auto d = ZEV_TRY(near_denominator(bytes, target));
    return decode_jpeg_with(bytes, 1, d, format_rgb, take);
}

// One decode of a PNG feeding one `Shrinking` per target; `work`, when
// given, is added the decode and the bytes it read.
Result<std::vector<Shrinking::Shrunk>> png_shrunk(std::span<const std::uint8_t> bytes,
                                                  std::span<const PngTarget> targets, Work* work) {
    ZEV_TRY(png_fits(bytes));
    PngRead read;
    read.data = bytes.data();
    read.size = bytes.size();
    struct Noted {
        const PngRead& read;
        Work* work;
        ~Noted() {
            if (work != nullptr) work->bytes_read += read.offset;
        }
    } noted{read, work};
    PngInfo info;
    if (!png_open(read, info)) return std::unexpected(png_undecodable(read));
    if (too_many_pixels(info.width, info.height)) return std::unexpected(ThumbError::too_large());
    const std::uint64_t held = info.interlaced ? std::uint64_t{info.row_bytes} * info.height : info.row_bytes;
    if (held > png_memory_limit || (info.interlaced && held > interlaced_frame_limit))
        return std::unexpected(ThumbError::too_large());
    if (work != nullptr) ++work->decodes;

    std::vector<Shrinking> shrinkings;
    shrinkings.reserve(targets.size());
    for (const PngTarget& target : targets) {
        const auto [out_width, out_height] = target.fit(info.width, info.height, target.arg);
        shrinkings.push_back(Shrinking::make(info.width, info.height, out_width, out_height));
    }
    if (!info.interlaced) {
        std::vector<std::uint8_t> row(info.row_bytes);
        for (std::uint32_t y = 0; y < info.height; ++y) {
            if (!png_next_row(read, row.data())) return std::unexpected(png_undecodable(read));
            for (Shrinking& shrinking : shrinkings) shrinking.row(row, info.colour_type);
        }
    } else {
        // Left uninitialised: the decoder writes every byte, and a file that
        // ends early costs only the pages it filled.
        std::unique_ptr<std::uint8_t[]> frame(new (std::nothrow) std::uint8_t[held]);
        if (!frame) return std::unexpected(ThumbError::too_large());
        std::vector<std::uint8_t*> rows(info.height);
        for (std::uint32_t y = 0; y < info.height; ++y) rows[y] = frame.get() + std::size_t{y} * info.row_bytes;
        if (!png_whole_frame(read, rows.data())) return std::unexpected(png_undecodable(read));
        for (std::uint32_t y = 0; y < info.height; ++y)
            for (Shrinking& shrinking : shrinkings)
                shrinking.row(std::span<const std::uint8_t>(rows[y], info.row_bytes), info.colour_type);
    }
    std::vector<Shrinking::Shrunk> out;
    out.reserve(shrinkings.size());
    for (Shrinking& shrinking : shrinkings) {
        auto shrunk = ZEV_TRY(std::move(shrinking).finish());
        out.push_back(std::move(shrunk));
    }
    return out;
}

// Fitting to a target: the longer side brought down to t, halves rounded away
// from zero, each side at least 1; a picture within t is not reduced.
std::pair<std::uint32_t, std::uint32_t> fit_target(std::uint32_t width, std::uint32_t height, std::uint64_t target) {
    const std::uint64_t longer = std::max(width, height);
    if (longer <= target) return {width, height};
    const double s = static_cast<double>(target) / static_cast<double>(longer);
    auto side = [&](std::uint32_t full) {
        const long long out = std::llround(static_cast<double>(full) * s);
        return static_cast<std::uint32_t>(std::max(out, 1LL));
    };
    return {side(width), side(height)};
}

std::pair<std::uint32_t, std::uint32_t> fit_target_within(std::uint32_t width, std::uint32_t height,
                                                          std::uint64_t target) {
    auto [out_width, out_height] = fit_target(width, height, target);
    return {std::clamp<std::uint32_t>(out_width, 1, std::max<std::uint32_t>(width, 1)),
            std::clamp<std::uint32_t>(out_height, 1, std::max<std::uint32_t>(height, 1))};
}

}  // namespace detail

namespace {

Result<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                            std::uint32_t format) {
    Decoded out;
    auto frame = ZEV_TRY(detail::decode_jpeg_with(bytes, numerator, denominator, format, [&](std::size_t size) {
        out.pixels.assign(size, 0);
        return out.pixels.data();
    }));
    out.format = format;
    out.width = frame.width;
    out.height = frame.height;
    out.full_width = frame.full_width;
    out.full_height = frame.full_height;
    return out;
}

std::pair<std::uint32_t, std::uint32_t> fit_scale(std::uint32_t width, std::uint32_t height, std::uint64_t arg) {
    const auto numerator = static_cast<std::uint32_t>(arg >> 32);
    const auto denominator = static_cast<std::uint32_t>(arg);
    auto side = [&](std::uint32_t full) {
        std::uint64_t out = denominator == 0 ? full : detail::scaled(full, numerator, denominator);
        out = std::min<std::uint64_t>(out, std::numeric_limits<std::uint32_t>::max());
        out = std::clamp<std::uint64_t>(out, 1, std::max<std::uint32_t>(full, 1));
        return static_cast<std::uint32_t>(out);
    };
    return {side(width), side(height)};
}

Decoded rgba_to(Decoded image, std::uint32_t format) {
    if (format == format_rgba) return image;
    const std::size_t pixels = std::size_t{image.width} * image.height;
    std::vector<std::uint8_t> out;
    if (format == format_gray) {
        out.resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = &image.pixels[4 * i];
            out[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
        }
    } else {
        format = format_rgb;
        out.resize(3 * pixels);
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&out[3 * i], &image.pixels[4 * i], 3);
    }
    image.pixels = std::move(out);
    image.format = format;
    return image;
}

thread_local detail::Scratch kept_scratch;

}  // namespace

// --- Decoding ---------------------------------------------------------------------

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, std::begin(png_signature));
}

Result<Decoded> decode(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                       std::uint32_t format) {
    if (!is_png(bytes)) return decode_jpeg(bytes, numerator, denominator, format);
    const detail::PngTarget target{fit_scale, (std::uint64_t{numerator} << 32) | denominator};
    auto shrunk = ZEV_TRY(detail::png_shrunk(bytes, std::span(&target, 1)));
    return rgba_to(std::move(shrunk.front().image), format);
}

Result<Kept> decode_kept(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                         std::uint32_t format) {
    if (is_png(bytes)) {
        auto decoded = ZEV_TRY(decode(bytes, numerator, denominator, format));
        std::uint8_t* kept = kept_scratch.take(decoded.pixels.size());
        std::ranges::copy(decoded.pixels, kept);
        return Kept{{kept, decoded.pixels.size()}, decoded.width, decoded.height};
    }
    std::uint8_t* kept = nullptr;
    std::size_t size = 0;
    auto frame = ZEV_TRY(detail::decode_jpeg_with(bytes, numerator, denominator, format, [&](std::size_t wanted) {
        size = wanted;
        return kept = kept_scratch.take(wanted);
    }));
    return Kept{{kept, size}, frame.width, frame.height};
}

Result<Decoded> decode_near(std::span<const std::uint8_t> bytes, std::uint32_t target) {
    auto d = ZEV_TRY(detail::near_denominator(bytes, target));
    return decode_jpeg(bytes, 1, d, format_rgb);
}

Shrinking::Axis Shrinking::Axis::make(std::uint64_t source, std::uint32_t out) {
    Axis axis;
    if (source >= out) {
        // Each output index covers [source * i / out, source * (i + 1) / out):
        // the ranges follow one another, so their starts are all that is kept.
        axis.starts.resize(std::size_t{out} + 1);
        for (std::uint64_t i = 0; i <= out; ++i) axis.starts[i] = out == 0 ? source : source * i / out;
        return axis;
    }
    // Fewer source than output indices: each source index goes to the last
    // output index whose range holds it.
    axis.map.assign(source, 0);
    for (std::uint32_t i = 0; i < out; ++i) {
        const std::uint64_t begin = source * i / out;
        const std::uint64_t end = std::min(std::max(source * (i + 1) / out, begin + 1), source);
        for (std::uint64_t x = begin; x < end; ++x) axis.map[x] = i;
    }
    return axis;
}

std::uint32_t Shrinking::Axis::index_after(std::uint64_t x, std::uint32_t from) const {
    if (!map.empty()) return map[x];
    while (from + std::size_t{1} < starts.size() - 1 && x >= starts[from + 1]) ++from;
    return from;
}

Shrinking Shrinking::make(std::uint64_t sw, std::uint64_t sh, std::uint32_t dw, std::uint32_t dh) {
    Shrinking s;
    s.sw_ = sw;
    s.sh_ = sh;
    s.dw_ = dw;
    s.dh_ = dh;
    s.columns_ = Axis::make(sw, dw);
    s.rows_ = Axis::make(sh, dh);
    s.sums_.assign(dw, Sums{});
    s.out_.reserve(std::size_t{dw} * 4 * dh);
    return s;
}

void Shrinking::row(std::span<const std::uint8_t> bytes, std::uint8_t colour_type) {
    if (rows_seen_ >= sh_) return;
    if (dh_ > 0) {
        const std::uint32_t out_row = rows_.index_after(rows_seen_, out_row_);
        if (rows_seen_ > 0 && out_row != out_row_) flush();
        out_row_ = out_row;
    }
    ++rows_seen_;

    std::size_t samples = 0;
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            samples = 1;
            break;
        case PNG_COLOR_TYPE_RGB:
            samples = 3;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            samples = 2;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            samples = 4;
            break;
        default:
            return;
    }
    if (dw_ == 0) return;
    const std::size_t pixels = std::min<std::uint64_t>(bytes.size() / samples, sw_);
    auto add = [&](std::size_t x, Sums& sum) {
        const std::uint8_t* p = &bytes[x * samples];
        std::uint64_t r, g, b, a;
        switch (samples) {
            case 1:
                r = g = b = p[0], a = 255;
                break;
            case 2:
                r = g = b = p[0], a = p[1];
                break;
            case 3:
                r = p[0], g = p[1], b = p[2], a = 255;
                break;
            default:
                r = p[0], g = p[1], b = p[2], a = p[3];
                break;
        }
        if (a != 255) translucent_ = true;
        sum.red += a * r;
        sum.green += a * g;
        sum.blue += a * b;
        sum.alpha += a;
        sum.count += 1;
    };
    if (!columns_.map.empty()) {
        for (std::size_t x = 0; x < pixels; ++x) add(x, sums_[columns_.map[x]]);
        return;
    }
    for (std::uint32_t column = 0; column < dw_; ++column) {
        const std::size_t end = std::min<std::uint64_t>(columns_.starts[column + 1], pixels);
        Sums& sum = sums_[column];
        for (std::size_t x = columns_.starts[column]; x < end; ++x) add(x, sum);
    }
}

void Shrinking::flush() {
    for (Sums& sum : sums_) {
        const std::uint64_t alpha_sum = sum.alpha;
        const std::uint64_t count = sum.count == 0 ? 1 : sum.count;
        auto colour = [&](std::uint64_t weighted) -> std::uint8_t {
            if (alpha_sum == 0) return 0;
            return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (alpha_sum / 2 + weighted) / alpha_sum));
        };
        out_.push_back(colour(sum.red));
        out_.push_back(colour(sum.green));
        out_.push_back(colour(sum.blue));
        out_.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (alpha_sum + count / 2) / count)));
        sum = Sums{};
    }
}

Result<Shrinking::Shrunk> Shrinking::finish() && {
    if (rows_seen_ < sh_) return std::unexpected(ThumbError::undecodable("the image data is cut short"));
    flush();
    if (sw_ > std::numeric_limits<std::uint32_t>::max() || sh_ > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(ThumbError::too_large());
    Shrunk shrunk;
    shrunk.image.format = format_rgba;
    shrunk.image.width = dw_;
    shrunk.image.height = dw_ == 0 ? 0 : static_cast<std::uint32_t>(out_.size() / (std::size_t{dw_} * 4));
    shrunk.image.full_width = static_cast<std::uint32_t>(sw_);
    shrunk.image.full_height = static_cast<std::uint32_t>(sh_);
    shrunk.image.pixels = std::move(out_);
    shrunk.translucent = translucent_;
    return shrunk;
}

}  // namespace zev::images
