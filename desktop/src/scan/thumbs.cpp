/*
 * Turns JPEG and PNG bytes into reduced, upright images on disk, and reads such files back only
 * when they are whole. A JPEG has its header checked, is decoded at one of TurboJPEG's scales, box
 * resampled, turned and encoded, in buffers each thread keeps. A PNG is judged from its IHDR, then
 * decoded once through libpng, its rows feeding one Shrinking per wanted size. Both paths compare
 * the pixel count with max_pixels before asking for pixel memory, and both end in
 * write_atomically, whose counterpart is cached. thumb_key, suffix_of, address and parse_path
 * settle the names these images go by.
 */
#include "desktop/src/scan/thumbs.hpp"

#include "core/support/debug_text.hpp"
#include "core/text/hex.hpp"

#include <botan/hash.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <sys/random.h>
#include <turbojpeg.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace zev::scan::thumbs {

namespace {

// --- TurboJPEG handles --------------------------------------------------------

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

// Output buffers that TurboJPEG allocates itself have to go back through tjFree, not through
// delete or free.
struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

// Reads the last error kept in the handle, so it has to run before another call on that handle and
// before the handle is destroyed.
ThumbError undecodable(tjhandle handle) { return ThumbError::undecodable(tjGetErrorStr2(handle)); }

// TurboJPEG takes sizes as unsigned long; the photo bytes are a span.
unsigned long tj_size(std::span<const std::uint8_t> bytes) { return static_cast<unsigned long>(bytes.size()); }

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Result<Header> jpeg_header(tjhandle handle, std::span<const std::uint8_t> bytes) {
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), tj_size(bytes), &width, &height, &subsampling, &colourspace) != 0)
        return std::unexpected(undecodable(handle));
    // TurboJPEG reports signed sizes. Refusing zero and negative ones here lets the casts below,
    // and the divisions and casts of later steps, assume at least one pixel a side.
    if (width <= 0 || height <= 0) return std::unexpected(ThumbError::undecodable("the JPEG declares no pixels"));
    return Header{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// The sides are tested before the product: with both below 2^32 the product is below 2^64, so the
// last comparison cannot wrap. The order of the three tests matters for that reason.
bool too_many_pixels(std::uint64_t width, std::uint64_t height) {
    return width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max() ||
           width * height > max_pixels;
}

// Compares fractions by cross multiplication, so an unreduced request still matches: 2/16 equals
// the offered 1/8 because 1 * 16 == 2 * 8. A zero on either side is refused first, which also
// keeps scaled from dividing by zero in decode_jpeg_with.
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

// Rounds up, as TurboJPEG does for its scaled sizes: 1001 pixels at 1/8 give (1001 + 7) / 8 = 126.
// Rounding down to 125 would ask tjDecompress2 for a size its 1/8 scale does not fit.
std::uint64_t scaled(std::uint64_t size, std::uint32_t numerator, std::uint32_t denominator) {
    return (size * numerator + denominator - 1) / denominator;
}

// The size a JPEG was decoded at, and its size as its header declares it.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
};

// Decodes into the buffer `take(bytes)` hands out, asked for once the header
// has been checked and the scaled size is known.
template <class Take>
Result<Frame> decode_jpeg_with(std::span<const std::uint8_t> bytes, std::uint32_t numerator,
                               std::uint32_t denominator, std::uint32_t format, Take&& take) {
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
    auto header = jpeg_header(handle.get(), bytes);
    if (!header) return std::unexpected(header.error());
    if (too_many_pixels(header->width, header->height)) return std::unexpected(ThumbError::too_large());
    if (!scale_offered(numerator, denominator))
        return std::unexpected(
            ThumbError::undecodable(fmt::format("TurboJPEG cannot scale a picture by {}/{}", numerator, denominator)));

    const std::uint64_t width = scaled(header->width, numerator, denominator);
    const std::uint64_t height = scaled(header->height, numerator, denominator);
    // Checked a second time because TurboJPEG also offers scales above 1, so a picture within the
    // limit can pass it once enlarged.
    if (too_many_pixels(width, height)) return std::unexpected(ThumbError::too_large());
    const std::uint32_t pixel_size = bytes_per_pixel(format);
    // The buffer is asked for only now, so a header that declares too much, or a scale that is not
    // offered, costs no pixel memory. The rows are packed: the pitch below is exactly the width
    // times the pixel size.
    std::uint8_t* pixels = take(std::size_t{pixel_size} * width * height);
    if (tjDecompress2(handle.get(), bytes.data(), tj_size(bytes), pixels, static_cast<int>(width),
                      static_cast<int>(pixel_size * width), static_cast<int>(height), static_cast<int>(format), 0) != 0)
        return std::unexpected(undecodable(handle.get()));
    // The declared size travels along because the scaled one has been rounded up; make works out
    // its output size from the declared sides.
    return Frame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), header->width,
                 header->height};
}

Result<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                            std::uint32_t format) {
    Decoded out;
    auto frame = decode_jpeg_with(bytes, numerator, denominator, format, [&](std::size_t size) {
        // The vector is sized before its pointer is handed out and left alone until the decode
        // ends, so the pointer stays valid. On failure the partly filled pixels go away with it.
        out.pixels.assign(size, 0);
        return out.pixels.data();
    });
    if (!frame) return std::unexpected(frame.error());
    out.format = format;
    out.width = frame->width;
    out.height = frame->height;
    out.full_width = frame->full_width;
    out.full_height = frame->full_height;
    return out;
}

// The smallest of TurboJPEG's 1/8, 1/4 and 1/2 scales at which the longer
// side still reaches `target` (as its denominator), else 1.
Result<std::uint32_t> near_denominator(std::span<const std::uint8_t> bytes, std::uint32_t target) {
    // Only the header is read here, with a handle of its own that is released before the real
    // decode opens another.
    Header header;
    {
        TjHandle handle(tjInitDecompress());
        if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
        auto read = jpeg_header(handle.get(), bytes);
        if (!read) return std::unexpected(read.error());
        header = *read;
    }
    // For a 6000 by 4000 picture and a target of 512, 1/8 gives 750 and is taken. For a target of
    // 2048, 1/8 gives 750, 1/4 gives 1500 and 1/2 gives 3000, so the answer is 2. Staying at or
    // above the target leaves only shrinking for the box resampler.
    auto covers = [&](std::uint32_t d) {
        return std::max(scaled(header.width, 1, d), scaled(header.height, 1, d)) >= target;
    };
    return covers(8) ? 8 : covers(4) ? 4 : covers(2) ? 2 : 1;
}

// Reads the header twice, once to choose the scale and once inside decode_jpeg_with to check the
// sizes. The numerator is fixed at 1 and the format at RGB, so the buffer handed out by take needs
// 3 bytes a pixel.
template <class Take>
Result<Frame> decode_near_with(std::span<const std::uint8_t> bytes, std::uint32_t target, Take&& take) {
    auto d = near_denominator(bytes, target);
    if (!d) return std::unexpected(d.error());
    return decode_jpeg_with(bytes, 1, *d, format_rgb, std::forward<Take>(take));
}

// A buffer a worker thread keeps from one picture to the next: handing it
// back to the system after every photo and taking it again (zero-filled)
// costs as much as the resampling. Grows to the largest size asked for;
// its contents are not cleared.
class Scratch {
public:
    // A request that fits returns the same block, so a new take overwrites what the last one held.
    // A larger request frees the old block before allocating, which keeps the two from being held
    // together but ends every pointer handed out earlier.
    std::uint8_t* take(std::size_t size) {
        if (size > capacity_) {
            data_.reset();
            data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            capacity_ = size;
        }
        return data_.get();
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
};

// One picture passes through these in order, each step reading one buffer and writing the next.
// They are separate because neither box_resample_into nor orient_into can work in place. Being
// thread local, they need no lock, and pointers into them must not outlive the thread.
thread_local Scratch decoded_scratch;
thread_local Scratch resampled_scratch;
thread_local Scratch oriented_scratch;
// Kept apart from the three above because decode_kept hands a view of it to its caller. That view
// holds only until the next decode_kept on the same thread.
thread_local Scratch kept_scratch;

// Pixels held elsewhere: rows packed, `bpp` bytes a pixel.
struct View {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bpp = 3;
};

// The source range [begin, end) output index i covers when `source` indices
// go to `target` ones: at least one source index, never past the end.
std::pair<std::uint64_t, std::uint64_t> span_of(std::uint64_t i, std::uint64_t source, std::uint64_t target) {
    // Taking 10 indices to 4 gives [0,2), [2,5), [5,7) and [7,10): no gap and no overlap. Taking 2
    // to 4 repeats them, as [0,1), [0,1), [1,2), [1,2), since begin + 1 keeps each range from
    // being empty. A source of 0 does give an empty range, and target must not be 0.
    const std::uint64_t begin = i * source / target;
    const std::uint64_t end = std::min(std::max((i + 1) * source / target, begin + 1), source);
    return {begin, end};
}

// Division of n < 2^32 by a fixed d in [1, 2^32) as one multiplication: with
// m = floor(2^64 / d) + 1, floor(n * m / 2^64) is floor(n / d) exactly, the
// error n * (m - 2^64 / d) / 2^64 staying below 1 / d.
__extension__ typedef unsigned __int128 Wide;

// The factor needs more than 64 bits: for d = 1 it is 2^64 + 1. With n below 2^32 the product
// stays below 2^97, well inside Wide. A default Divider holds 0 and divides everything to 0, so it
// has to be set through of before use.
struct Divider {
    Wide magic = 0;
    static Divider of(std::uint64_t d) { return Divider{(Wide{1} << 64) / d + 1}; }
    std::uint32_t divide(std::uint32_t n) const { return static_cast<std::uint32_t>((n * magic) >> 64); }
};

// Box resampling as `resample` defines it, by rows: the source rows of one
// output row summed into one row of 32-bit sums (a plain loop the compiler
// vectorises), then each output pixel the rounded mean of its columns'
// sums. False, writing nothing, when a box's sum could pass 32 bits.
bool box_resample_into(View in, std::uint8_t* out, std::uint32_t out_width, std::uint32_t out_height) {
    // An empty side makes this return false like an oversized box does, which sends resample to
    // its slower loop. The caller provides out_width * out_height * bpp bytes in out, and the
    // input and output must not overlap.
    if (in.width == 0 || in.height == 0 || out_width == 0 || out_height == 0) return false;
    const std::size_t bpp = in.bpp;
    // The column ranges are the same for every output row, so they are worked out once, along with
    // the widest of them.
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
    // The area, with its spare row, must stay below 2^24. Boxes 8 wide and 8 high count as 8 * 9 *
    // 256 = 18432, far below the limit, so only extreme reductions are turned away.
    if (widest * tallest * 256 >= (std::uint64_t{1} << 32)) return false;

    const std::size_t row_samples = std::size_t{in.width} * bpp;
    std::vector<std::uint32_t> sums(row_samples);
    // Dividers by area, found once per (rows, columns) pair met.
    std::vector<Divider> by_columns(widest + 1);
    std::uint64_t divider_rows = 0;
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const auto [y0, y1] = span_of(y, in.height, out_height);
        const std::uint8_t* first = in.pixels + y0 * row_samples;
        // The first row is assigned rather than added, so the sums left from the previous output
        // row need no clearing.
        for (std::size_t i = 0; i < row_samples; ++i) sums[i] = first[i];
        for (std::uint64_t sy = y0 + 1; sy < y1; ++sy) {
            const std::uint8_t* row = in.pixels + sy * row_samples;
            for (std::size_t i = 0; i < row_samples; ++i) sums[i] += row[i];
        }
        const std::uint64_t rows = y1 - y0;
        // The table holds dividers for one box height at a time. Taking 10 rows to 4 gives heights
        // 2, 3, 2 and 3, so it is filled again at each change, while an even ratio fills it once.
        // The starting 0 matches no real height, so the first row always fills it.
        if (rows != divider_rows) {
            for (std::uint64_t c = 1; c <= widest; ++c) by_columns[c] = Divider::of(rows * c);
            divider_rows = rows;
        }
        std::uint8_t* o = out + std::size_t{y} * out_width * bpp;
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const std::uint32_t columns = x1[x] - x0[x];
            // Adding half the area before dividing rounds to the nearest value: a box of 4 samples
            // that sum to 10 gives (10 + 2) / 4 = 3. The size check above covers this addition
            // too, so sum + half stays within 32 bits.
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
    // Callers pass only 2 to 8. Anything not listed in the switch is treated as 8, so an upright
    // picture sent here would come out turned; orient and make filter those values first. The
    // input and output must not overlap.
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
                    // With orientation 6, a picture 4 wide and 3 high becomes 3 wide and 4 high.
                    // Its output pixel (0, 0) comes from x = 0, y = 2, the bottom left corner,
                    // which is a clockwise quarter turn.
                    x = r, y = h - 1 - c;
                    break;
                case 7:
                    x = w - 1 - r, y = h - 1 - c;
                    break;
                default:
                    x = w - 1 - r, y = c;
                    break;
            }
            std::memcpy(&out[(std::size_t{r} * out_width + c) * bpp], &in.pixels[(std::size_t{y} * w + x) * bpp],
                        bpp);
        }
    }
}

// Encodes packed rows as a JPEG with 4:2:0 chroma subsampling. A failure of the encoder is
// reported in the same Undecodable arm as a failure to decode.
Result<std::vector<std::uint8_t>> encode_view(View image, std::uint32_t format, int quality) {
    TjHandle handle(tjInitCompress());
    if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
    // A null pointer with size 0 asks TurboJPEG to allocate the output itself.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int pitch = static_cast<int>(image.width * image.bpp);
    const int result = tjCompress2(handle.get(), image.pixels, static_cast<int>(image.width), pitch,
                                   static_cast<int>(image.height), static_cast<int>(format), &jpeg, &size, TJSAMP_420,
                                   quality, 0);
    // Takes ownership before the result is looked at, because a failed compression may have
    // allocated a buffer as well. It also frees the buffer once the bytes are copied into the
    // vector.
    TjBuffer owned(jpeg);
    if (result != 0) return std::unexpected(undecodable(handle.get()));
    return std::vector<std::uint8_t>(jpeg, jpeg + size);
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

// libpng requires that an error handler does not return. The text is copied before the jump, since
// it may lie in a stack frame that the jump discards; text longer than the array is cut off.
[[noreturn]] void png_fail(png_structp png, png_const_charp text) {
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", text != nullptr ? text : "PNG error");
    png_longjmp(png, 1);
}

// Warnings do not stop a decode or an encode, and are dropped instead of being printed by libpng's
// default handler. Reading and writing share this function.
void png_ignore_warning(png_structp, png_const_charp) {}

// libpng's allocations, each held to the memory limit; a refusal is noted so
// that the failure it causes is TooLarge whatever libpng's message says.
png_voidp png_limited_malloc(png_structp png, png_alloc_size_t size) {
    auto* read = static_cast<PngRead*>(png_get_mem_ptr(png));
    // The limit applies to each single allocation, not to their total. Returning null makes libpng
    // raise its own error, and the flag set next lets png_undecodable tell that error from damaged
    // data.
    void* memory = size <= png_memory_limit ? std::malloc(size) : nullptr;
    if (memory == nullptr && read != nullptr) read->refused_memory = true;
    return memory;
}

// Pairs with the std::malloc above; the two have to change together.
void png_limited_free(png_structp, png_voidp memory) { std::free(memory); }

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    // rows_wanted is 0 until png_open has finished, so the header is read without this stop. The
    // test comes before the length check: a file that ends right after its last row of pixels is
    // then stopped as complete, not reported as cut short.
    if (read->rows_wanted != 0 && read->rows_inflated >= read->rows_wanted) {
        read->stopped = true;
        png_error(png, "the pixels are all read");
    }
    // offset never passes size, so the subtraction cannot wrap; adding length to offset instead
    // could. png_error does not return, so the copy below runs only when the bytes are there.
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
    // An interlaced 8 by 8 picture holds 1 + 1 + 1 + 2 + 2 + 4 + 4 = 15 rows. A narrow picture has
    // passes without columns, which carry no row data, and counting them would leave
    // png_read_from_memory waiting for rows that never come.
    if (!interlaced) return height;
    std::uint64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(width, pass) != 0) rows += PNG_PASS_ROWS(height, pass);
    return rows;
}

// Filled after png_read_update_info, so the values describe the rows as delivered, not as stored
// in the file.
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
    // Creating this structure fails only for want of memory, so it is marked as a refusal and ends
    // as TooLarge.
    if (read.info == nullptr) {
        std::snprintf(read.message, sizeof read.message, "%s", "Out of Memory");
        read.refused_memory = true;
        return false;
    }
    // A jump point is good only while the function that set it is still running. That is why
    // png_next_row and png_whole_frame each set their own instead of relying on this one.
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_set_read_fn(read.png, &read, png_read_from_memory);
    // Raises libpng's own limits on width and height to the format's maximum, so that
    // too_many_pixels alone decides which sizes are refused.
    png_set_user_limits(read.png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(read.png, static_cast<png_alloc_size_t>(png_memory_limit));
    // Only the pixels are wanted: every ancillary chunk but the transparency
    // one is passed over unread, so a text or Exif chunk declaring gigabytes
    // (or inflating to them) costs nothing.
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static constexpr png_byte transparency[] = {'t', 'R', 'N', 'S', '\0'};
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_AS_DEFAULT, transparency, 1);
    png_read_info(read.png, read.info);
    // These conversions have to be requested after the header is read and before
    // png_read_update_info, which applies them to the sizes and colour type queried below.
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
    // Set last, which arms the stop in png_read_from_memory only once the number of rows is known.
    read.rows_wanted = png_rows_in_data(info.width, info.height, interlaced);
    return true;
}

// A stop after the last row has filled the caller's rows is not a failure.
bool png_next_row(PngRead& read, std::uint8_t* row) {
    // The jump arrives here both for real errors and for the deliberate stop once the rows are in;
    // the stopped flag is what tells them apart.
    if (setjmp(png_jmpbuf(read.png))) return read.stopped;
    png_read_row(read.png, row, nullptr);
    return true;
}

bool png_whole_frame(PngRead& read, std::uint8_t** rows) {
    // libpng runs all the passes of an interlaced picture inside this one call, so one jump point
    // covers the whole frame. The rows must already point at row_bytes bytes each.
    if (setjmp(png_jmpbuf(read.png))) return read.stopped;
    png_read_image(read.png, rows);
    return true;
}

// A PNG decoder failure: an allocation it was refused is TooLarge, anything
// else Undecodable with the decoder's text.
ThumbError png_undecodable(const PngRead& read) {
    // Tested before the message, because libpng goes on to report a refused allocation in words
    // that may read like a fault in the file.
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
    // Reads a big-endian number, the byte order PNG uses. It checks no bounds, so the size test
    // below has to come first.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    };
    // The 33 bytes are the 8 of the signature, 4 of length, 4 of type, 13 of data and 4 of CRC.
    // The || order keeps be32(8) from reading a shorter input.
    if (bytes.size() < 33 || be32(8) != 13 || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) return {};
    // The CRC of a PNG chunk covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12, compared with the value stored at 29.
    if (crc32(crc32(0L, Z_NULL, 0), bytes.data() + 12, 17) != be32(29)) return {};
    const std::uint64_t width = be32(16);
    const std::uint64_t height = be32(20);
    if (width > 0x7fffffff || height > 0x7fffffff) return {};  // not a PNG size: libpng says so
    const std::uint64_t sample_bytes = bytes[24] == 16 ? 2 : 1;
    const bool interlaced = bytes[28] != 0;
    if (too_many_pixels(width, height)) return std::unexpected(ThumbError::too_large());
    // A row 4000 pixels wide at 8 bits counts 4000 * (8 + 4) = 48000 bytes, and at 16 bits 4000 *
    // (16 + 4) = 80000. Four samples a pixel is the most expansion can give, so this is an upper
    // estimate. The sides were limited above, so the 64-bit sums cannot wrap.
    std::uint64_t held = width * (2 * 4 * sample_bytes + 4);
    if (interlaced) held += width * 4 * height;
    if (held > png_memory_limit) return std::unexpected(ThumbError::too_large());
    return {};
}

// The output size of a PNG, from its own size.
using PngFit = std::pair<std::uint32_t, std::uint32_t> (*)(std::uint32_t width, std::uint32_t height,
                                                           std::uint64_t arg);
// A plain function pointer with one 64-bit argument, so different sizing rules share one decode.
// fit_scale packs a numerator and a denominator into the argument, while fit_target_within takes
// it as a side in pixels.
struct PngTarget {
    PngFit fit;
    std::uint64_t arg;
};

// One decode of a PNG feeding one `Shrinking` per target; `work`, when
// given, is added the decode and the bytes it read.
Result<std::vector<Shrinking::Shrunk>> png_shrunk(std::span<const std::uint8_t> bytes,
                                                  std::span<const PngTarget> targets, Work* work = nullptr) {
    // Runs before libpng is started, so a picture refused on its declared size allocates nothing
    // and adds nothing to work.
    if (auto fits = png_fits(bytes); !fits) return std::unexpected(fits.error());
    PngRead read;
    read.data = bytes.data();
    read.size = bytes.size();
    // Adds the bytes read when the function returns, by whichever path, so a decode that fails
    // midway is still counted. It is declared after read and so destroyed before it, while the
    // offset can still be looked up.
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
    // Worked out again from the real row size after expansion, and for an interlaced picture also
    // compared with interlaced_frame_limit. The 64-bit multiplication comes before the allocation
    // that uses it.
    const std::uint64_t held = info.interlaced ? std::uint64_t{info.row_bytes} * info.height : info.row_bytes;
    if (held > png_memory_limit || (info.interlaced && held > interlaced_frame_limit))
        return std::unexpected(ThumbError::too_large());
    // Counted only once the checks have passed: a picture refused above adds the header bytes it
    // read but no decode.
    if (work != nullptr) ++work->decodes;

    std::vector<Shrinking> shrinkings;
    shrinkings.reserve(targets.size());
    for (const PngTarget& target : targets) {
        // The output size comes from the size libpng reports, and each target gets its own sums,
        // so the targets do not influence each other.
        const auto [out_width, out_height] = target.fit(info.width, info.height, target.arg);
        shrinkings.push_back(Shrinking::make(info.width, info.height, out_width, out_height));
    }
    // Without interlacing the rows arrive from top to bottom, so a single row buffer is enough
    // whatever the height. An interlaced picture completes its rows only over several passes, so
    // the other branch has to hold the whole frame before any row can be summed.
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
        // The allocation is asked not to throw, so that running out of memory here gives TooLarge,
        // like the memory refusals inside libpng.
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
        // finish consumes the Shrinking, which is why it is moved from. The results keep the order
        // of targets, and make_set relies on that to match them with what was wanted.
        auto shrunk = std::move(shrinking).finish();
        if (!shrunk) return std::unexpected(shrunk.error());
        out.push_back(std::move(*shrunk));
    }
    return out;
}

// Takes the numerator from the upper 32 bits of arg and the denominator from the lower ones. A
// denominator of 0 means full size. The result is held between 1 and the source side, so a PNG is
// never enlarged: 100 pixels give 13 at 1/8 and stay 100 at 2/1.
std::pair<std::uint32_t, std::uint32_t> fit_scale(std::uint32_t width, std::uint32_t height, std::uint64_t arg) {
    const auto numerator = static_cast<std::uint32_t>(arg >> 32);
    const auto denominator = static_cast<std::uint32_t>(arg);
    auto side = [&](std::uint32_t full) {
        std::uint64_t out = denominator == 0 ? full : scaled(full, numerator, denominator);
        out = std::min<std::uint64_t>(out, std::numeric_limits<std::uint32_t>::max());
        out = std::clamp<std::uint64_t>(out, 1, std::max<std::uint32_t>(full, 1));
        return static_cast<std::uint32_t>(out);
    };
    return {side(width), side(height)};
}

// Fitting to a target: the longer side brought down to t, halves rounded away
// from zero, each side at least 1; a picture within t is not reduced.
std::pair<std::uint32_t, std::uint32_t> fit_target(std::uint32_t width, std::uint32_t height, std::uint64_t target) {
    // A 6000 by 4000 picture with a target of 512 gives 512 by 341, as 4000 * 512 / 6000 is
    // 341.33. A strip of 10000 by 3 with a target of 160 gives 160 by 1, where plain rounding
    // would make the short side 0.
    const std::uint64_t longer = std::max(width, height);
    if (longer <= target) return {width, height};
    const double s = static_cast<double>(target) / static_cast<double>(longer);
    auto side = [&](std::uint32_t full) {
        const long long out = std::llround(static_cast<double>(full) * s);
        return static_cast<std::uint32_t>(std::max(out, 1LL));
    };
    return {side(width), side(height)};
}

// Differs from fit_target for a side of 0: a size of 0 by 5 stays as it is there and becomes 1 by
// 5 here. A Shrinking made from this therefore always has at least one output row and column.
std::pair<std::uint32_t, std::uint32_t> fit_target_within(std::uint32_t width, std::uint32_t height,
                                                          std::uint64_t target) {
    auto [out_width, out_height] = fit_target(width, height, target);
    return {std::clamp<std::uint32_t>(out_width, 1, std::max<std::uint32_t>(width, 1)),
            std::clamp<std::uint32_t>(out_height, 1, std::max<std::uint32_t>(height, 1))};
}

// Takes the image by value, so an RGBA request passes the pixels through without converting them.
// Alpha is dropped, not blended against a background, in the other two cases.
Decoded rgba_to(Decoded image, std::uint32_t format) {
    if (format == format_rgba) return image;
    const std::size_t pixels = std::size_t{image.width} * image.height;
    std::vector<std::uint8_t> out;
    if (format == format_gray) {
        out.resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = &image.pixels[4 * i];
            // The weights add up to 1000 and the 500 rounds to the nearest value, so white stays
            // 255. Pure red gives (299 * 255 + 500) / 1000 = 76.
            out[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
        }
    } else {
        // Any format other than RGBA and gray ends up as RGB, and the format is overwritten so
        // that the returned image describes the pixels it holds.
        format = format_rgb;
        out.resize(3 * pixels);
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&out[3 * i], &image.pixels[4 * i], 3);
    }
    image.pixels = std::move(out);
    image.format = format;
    return image;
}

// --- Writing a PNG ------------------------------------------------------------

struct PngWrite {
    // The counterpart of PngRead for writing, registered with libpng as error and output pointer,
    // so it must not move either. out belongs to the caller and has to outlive this object.
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    char message[256] = {};

    PngWrite() = default;
    PngWrite(const PngWrite&) = delete;
    PngWrite& operator=(const PngWrite&) = delete;
    ~PngWrite() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// Like png_fail, but for a PngWrite: it keeps the text and jumps back, because libpng does not
// allow a return from here.
[[noreturn]] void png_write_fail(png_structp png, png_const_charp text) {
    auto* write = static_cast<PngWrite*>(png_get_error_ptr(png));
    std::snprintf(write->message, sizeof write->message, "%s", text != nullptr ? text : "PNG error");
    png_longjmp(png, 1);
}

void png_write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
    write->out->insert(write->out->end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

// Each of the rows must hold width * 4 bytes. On failure the output may already hold the start of
// a file, so encode_png discards it.
bool png_write_rgba(PngWrite& write, std::uint32_t width, std::uint32_t height, std::uint8_t** rows) {
    write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, png_write_fail, png_ignore_warning);
    if (write.png == nullptr) {
        std::snprintf(write.message, sizeof write.message, "%s", "the PNG encoder could not start");
        return false;
    }
    write.info = png_create_info_struct(write.png);
    if (write.info == nullptr) {
        std::snprintf(write.message, sizeof write.message, "%s", "Out of Memory");
        return false;
    }
    // Set after both structures exist. From here on any libpng error returns false, and the
    // destructor of PngWrite in the caller's frame does the cleaning up.
    if (setjmp(png_jmpbuf(write.png))) return false;
    png_set_write_fn(write.png, &write, png_write_to_memory, png_flush_nothing);
    png_set_IHDR(write.png, write.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(write.png, write.info);
    png_write_image(write.png, rows);
    // Writes the closing IEND chunk, which cached looks for at the end of a PNG file.
    png_write_end(write.png, nullptr);
    return true;
}

// --- Small helpers ---------------------------------------------------------------

Made made_of(std::uint32_t width, std::uint32_t height, std::uint8_t orientation) {
    // Orientations 5 to 8 include a quarter turn, so the sides change places: 6000 by 4000 at
    // orientation 6 is shown as 4000 by 6000. Other values, 0 and 1 among them, leave the size
    // alone.
    if (orientation >= 5 && orientation <= 8) return {height, width};
    return {width, height};
}

// Thirty-two characters are the 16 digest bytes thumb_key encodes. As only digits and small
// letters pass, a key taken from a path holds no dot or separator when it becomes part of a file
// name, and capitals do not give it a second spelling.
bool is_hex_key(std::string_view key) {
    return key.size() == 32 &&
           std::ranges::all_of(key, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::int64_t> read_job(std::string_view text) {
    // One optional sign; from_chars takes '-' but not '+'.
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    // The minus is looked for only when there was no plus. "+5" gives 5 and "-5" gives -5, while
    // "+-5" leaves a minus among the digits and is refused, as is a sign on its own.
    const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t job = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), job);
    // A number too large for 64 bits comes back as an error from from_chars, so it yields none and
    // not a wrapped job number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return job;
}

std::string temporary_name() {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::uint8_t, 6> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // Only uniqueness matters here; the exclusive create catches a clash.
        const auto fallback = static_cast<std::uint64_t>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&random);
        for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(fallback >> (8 * i));
    }
    std::string name = ".writing-";
    // Each random byte picks one of 62 characters by its remainder, so a name is the prefix and 6
    // characters.
    for (std::uint8_t r : random) name.push_back(alphabet[r % alphabet.size()]);
    return name;
}

// Takes the error number as an argument, so callers can save errno before cleaning up and report
// the first failure.
ThumbError system_error(int error) { return ThumbError::io(std::strerror(error)); }

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    // write may accept fewer bytes than it is given: if 10 of 25 go out, the loop goes on with the
    // other 15. A call interrupted by a signal is repeated. On false, errno still holds the cause,
    // and write_atomically reads it at once.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The fallback of write_tile when the JPEG cannot be turned without decoding it. The picture is
// decoded at the smallest offered scale that still reaches full_size and is not resampled, so its
// longer side can exceed full_size.
Result<std::vector<std::uint8_t>> decode_orient_encode(std::span<const std::uint8_t> bytes, std::uint8_t orientation) {
    auto decoded = decode_near(bytes, full_size);
    if (!decoded) return std::unexpected(decoded.error());
    return encode(orient(*decoded, orientation), 80);
}

}  // namespace

std::uint32_t bytes_per_pixel(std::uint32_t format) {
    // A format past TurboJPEG's last one would index beyond the table of pixel sizes, so it counts
    // as 3 bytes.
    if (format >= TJ_NUMPF) return 3;
    return static_cast<std::uint32_t>(tjPixelSize[format]);
}

std::string ThumbError::debug_text() const {
    if (const auto* e = std::get_if<Undecodable>(&arm)) return "Undecodable(" + debug_quoted(e->text) + ")";
    if (const auto* e = std::get_if<Io>(&arm)) return "Io(" + debug_quoted(e->text) + ")";
    return "TooLarge";
}

// --- Names and addresses ------------------------------------------------------------

std::uint32_t target_of(Kind kind) {
    // The value is the longer side in pixels. fit_target leaves a picture within it at its own
    // size, so an image can come out smaller than this.
    switch (kind) {
        case Kind::tile:
            return 160;
        case Kind::thumbnail:
            return 512;
        case Kind::large_preview:
            return 2048;
    }
    return 512;
}

// The shortest suffix is also the ending of the other two, so parse_path has to test the longer
// ones first. Its cut lengths of 10, 9 and 4 must follow any change made here.
std::string_view suffix_of(Kind kind) {
    switch (kind) {
        case Kind::tile:
            return ".tile.jpg";
        case Kind::thumbnail:
            return ".jpg";
        case Kind::large_preview:
            return ".large.jpg";
    }
    return ".jpg";
}

int quality_of(Kind kind) { return kind == Kind::large_preview ? 85 : 80; }

std::string thumb_key(std::string_view identity, std::uint64_t size, std::int64_t mtime_ms,
                      std::optional<std::span<const std::uint8_t>> stamp_bytes) {
    // A sheet works out thousands of keys at a time: each thread keeps one
    // hash, which `final` leaves ready for the next key.
    thread_local const std::unique_ptr<Botan::HashFunction> sha = Botan::HashFunction::create_or_throw("SHA-256");
    // Fixes the byte order, so the key does not depend on the machine: 258 becomes 2, 1 and six
    // zeros.
    auto little_endian = [](std::uint64_t v) {
        std::array<std::uint8_t, 8> out{};
        for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return out;
    };
    const std::uint8_t zero = 0;
    // Images are found by this digest, so changing the order or width of a field gives every photo
    // a new key and leaves the existing files unmatched. The size and time take exactly 8 bytes
    // each, so the stamp bytes can follow without a separator. No stamp and an empty one give the
    // same key.
    sha->update(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size());
    sha->update(&zero, 1);
    sha->update(little_endian(size).data(), 8);
    sha->update(&zero, 1);
    sha->update(little_endian(static_cast<std::uint64_t>(mtime_ms)).data(), 8);
    if (stamp_bytes) sha->update(stamp_bytes->data(), stamp_bytes->size());
    const auto digest = sha->final();
    // Half of the 32 digest bytes are kept, which gives the 32 characters is_hex_key expects.
    return hex::encode(std::span<const std::uint8_t>(digest.data(), 16));
}

std::string address(bool http, JobId job, std::string_view key, Kind kind) {
    // What follows the host is the form parse_path reads back: job number, slash, key and suffix.
    std::string out(http ? "http://zev-thumb.localhost/" : "zev-thumb://localhost/");
    out += std::to_string(job.value);
    out += '/';
    out += key;
    out += suffix_of(kind);
    return out;
}

std::optional<ParsedPath> parse_path(std::string_view path) {
    // Removes at most one leading slash. What is left must be exactly a job and a name, so
    // "7/a/b.jpg" is refused by the second search for a slash.
    if (path.starts_with('/')) path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view job_text = path.substr(0, slash);
    const std::string_view name = path.substr(slash + 1);
    if (name.find('/') != std::string_view::npos) return std::nullopt;
    const auto job = read_job(job_text);
    if (!job) return std::nullopt;

    Kind kind;
    std::string_view key;
    // Longest suffixes first: were ".jpg" tested before the others, a tile's name would leave
    // ".tile" in its key and be refused by is_hex_key.
    if (name.size() >= 10 && name.ends_with(".large.jpg")) {
        kind = Kind::large_preview;
        key = name.substr(0, name.size() - 10);
    } else if (name.ends_with(".tile.jpg")) {
        kind = Kind::tile;
        key = name.substr(0, name.size() - 9);
    } else if (name.ends_with(".jpg")) {
        kind = Kind::thumbnail;
        key = name.substr(0, name.size() - 4);
    } else {
        return std::nullopt;
    }
    if (!is_hex_key(key)) return std::nullopt;
    return ParsedPath{JobId{*job}, std::string(key), kind};
}

// --- Decoding ---------------------------------------------------------------------

bool is_png(std::span<const std::uint8_t> bytes) {
    // The length is tested first, so the comparison never reads past a short input. Whatever lacks
    // the signature takes the JPEG path, where TurboJPEG refuses what it cannot read.
    return bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, std::begin(png_signature));
}

Result<Decoded> decode(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                       std::uint32_t format) {
    if (!is_png(bytes)) return decode_jpeg(bytes, numerator, denominator, format);
    // A PNG accepts any ratio, since Shrinking can produce any size, while a JPEG is refused
    // unless TurboJPEG offers the scale. The numerator goes in the upper half of the argument, as
    // fit_scale expects.
    const PngTarget target{fit_scale, (std::uint64_t{numerator} << 32) | denominator};
    auto shrunk = png_shrunk(bytes, std::span(&target, 1));
    if (!shrunk) return std::unexpected(shrunk.error());
    return rgba_to(std::move(shrunk->front().image), format);
}

Result<Kept> decode_kept(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                         std::uint32_t format) {
    if (is_png(bytes)) {
        auto decoded = decode(bytes, numerator, denominator, format);
        if (!decoded) return std::unexpected(decoded.error());
        // The PNG path decodes into a vector of its own, so its pixels are copied into the
        // thread's buffer. Both paths then return a view with the same lifetime.
        std::uint8_t* kept = kept_scratch.take(decoded->pixels.size());
        std::ranges::copy(decoded->pixels, kept);
        return Kept{{kept, decoded->pixels.size()}, decoded->width, decoded->height};
    }
    std::uint8_t* kept = nullptr;
    std::size_t size = 0;
    auto frame = decode_jpeg_with(bytes, numerator, denominator, format, [&](std::size_t wanted) {
        // The byte count is noted as the buffer is handed out, because Frame carries only the
        // sides.
        size = wanted;
        return kept = kept_scratch.take(wanted);
    });
    if (!frame) return std::unexpected(frame.error());
    return Kept{{kept, size}, frame->width, frame->height};
}

// For JPEG bytes only, as there is no branch for PNG. The result may be larger than target;
// fitting it exactly is left to the caller.
Result<Decoded> decode_near(std::span<const std::uint8_t> bytes, std::uint32_t target) {
    auto d = near_denominator(bytes, target);
    if (!d) return std::unexpected(d.error());
    return decode_jpeg(bytes, 1, *d, format_rgb);
}

// Builds one of two tables, and an empty map tells the users of an Axis which one they have. For
// 10 source indices and 4 outputs, starts is 0, 2, 5, 7, 10, with the closing entry serving as the
// end of the last range.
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

// Walks forward from the last answer, so x must not go down between calls, and a whole picture
// costs one pass over starts. With starts 0, 2, 5, 7, 10, x = 5 and from = 1 give 2. The bound
// keeps the result at the last output index.
std::uint32_t Shrinking::Axis::index_after(std::uint64_t x, std::uint32_t from) const {
    if (!map.empty()) return map[x];
    while (from + std::size_t{1} < starts.size() - 1 && x >= starts[from + 1]) ++from;
    return from;
}

// Holds one set of sums per output column and the finished rows, never the source picture. Room
// for the whole RGBA output is reserved up front, so flush does not make the vector grow.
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
    // Rows beyond the declared height are ignored, so they cannot add to the last output row.
    if (rows_seen_ >= sh_) return;
    if (dh_ > 0) {
        const std::uint32_t out_row = rows_.index_after(rows_seen_, out_row_);
        // Source rows come in order, so a change of output row means the previous one is complete.
        // With 10 rows to 4, rows 0 and 1 add up and row 2 flushes them. The last output row sees
        // no such change, which is why finish flushes once more.
        if (rows_seen_ > 0 && out_row != out_row_) flush();
        out_row_ = out_row;
    }
    // Counted before the returns below, so finish compares the rows received with the declared
    // height, whatever they contributed.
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
    // Only whole pixels that are present are read, and no more than the declared width, so neither
    // a short row nor a long one leads outside the bytes or the tables.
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
        // Judged on the source pixels, so one translucent pixel marks the whole picture even if
        // rounding makes every output pixel opaque.
        if (a != 255) translucent_ = true;
        // Colours are weighted by their alpha, so the hidden colour of a transparent pixel does
        // not bleed into its neighbours. Opaque red beside fully transparent white gives sums of
        // 65025 red, 0 green and 255 alpha, which flush turns into pure red at alpha 128.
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
        // Limits the end to the pixels present. In a short row a column that starts beyond them
        // gets an end before its start, and the loop does not run.
        const std::size_t end = std::min<std::uint64_t>(columns_.starts[column + 1], pixels);
        Sums& sum = sums_[column];
        for (std::size_t x = columns_.starts[column]; x < end; ++x) add(x, sum);
    }
}

void Shrinking::flush() {
    for (Sums& sum : sums_) {
        const std::uint64_t alpha_sum = sum.alpha;
        // A column that received no pixel would divide by zero; counting it as 1 gives it alpha 0,
        // and colour gives 0 for its channels.
        const std::uint64_t count = sum.count == 0 ? 1 : sum.count;
        auto colour = [&](std::uint64_t weighted) -> std::uint8_t {
            if (alpha_sum == 0) return 0;
            // Dividing by the alpha sum undoes the weighting, so the output holds plain colours,
            // not premultiplied ones. Half the divisor is added for rounding.
            return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (alpha_sum / 2 + weighted) / alpha_sum));
        };
        out_.push_back(colour(sum.red));
        out_.push_back(colour(sum.green));
        out_.push_back(colour(sum.blue));
        out_.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (alpha_sum + count / 2) / count)));
        // Cleared at once, because the same sums serve the next output row.
        sum = Sums{};
    }
}

// Can be called only on an object being given up, as it moves the pixels out. Too few rows count
// as a truncated picture, so a partly filled image is never returned.
Result<Shrinking::Shrunk> Shrinking::finish() && {
    if (rows_seen_ < sh_) return std::unexpected(ThumbError::undecodable("the image data is cut short"));
    flush();
    if (sw_ > std::numeric_limits<std::uint32_t>::max() || sh_ > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(ThumbError::too_large());
    Shrunk shrunk;
    shrunk.image.format = format_rgba;
    shrunk.image.width = dw_;
    // The height is taken from the rows flushed, and a width of 0 is handled apart to avoid
    // dividing by zero.
    shrunk.image.height = dw_ == 0 ? 0 : static_cast<std::uint32_t>(out_.size() / (std::size_t{dw_} * 4));
    shrunk.image.full_width = static_cast<std::uint32_t>(sw_);
    shrunk.image.full_height = static_cast<std::uint32_t>(sh_);
    shrunk.image.pixels = std::move(out_);
    shrunk.translucent = translucent_;
    return shrunk;
}

// --- Making and writing images -------------------------------------------------------

Decoded orient(const Decoded& image, std::uint8_t orientation) {
    // Orientation 1 and values outside the EXIF range mean no turning, and the image is returned
    // as a copy.
    if (orientation < 2 || orientation > 8) return image;
    const bool swapped = orientation >= 5;
    Decoded out;
    out.format = image.format;
    out.width = swapped ? image.height : image.width;
    out.height = swapped ? image.width : image.height;
    // The full size keeps the sides as the file stores them, even when the output's sides are
    // swapped. made_of does that swap, and doing it here as well would undo it.
    out.full_width = image.full_width;
    out.full_height = image.full_height;
    out.pixels.resize(image.pixels.size());
    orient_into(View{image.pixels.data(), image.width, image.height, bytes_per_pixel(image.format)}, orientation,
                out.pixels.data());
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
    // The fast path rounds in the same way as the loop below, so which of them runs does not
    // change the pixels. When it returns false it has written nothing.
    if (box_resample_into(View{image.pixels.data(), image.width, image.height, bpp}, out.pixels.data(), out_width,
                          out_height))
        return out;
    // Boxes too large for 32-bit sums, or nothing to resample.
    std::vector<std::uint64_t> sum(bpp);
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const auto [y0, y1] = span_of(y, h, out_height);
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const auto [x0, x1] = span_of(x, w, out_width);
            std::fill(sum.begin(), sum.end(), 0);
            for (std::uint64_t sy = y0; sy < y1; ++sy) {
                const std::uint8_t* p = &image.pixels[(sy * w + x0) * bpp];
                for (std::uint64_t sx = x0; sx < x1; ++sx)
                    for (std::size_t ch = 0; ch < bpp; ++ch) sum[ch] += *p++;
            }
            // The area is 0 only when the source has an empty side, as span_of then gives an empty
            // range; the output pixel is set to 0 instead of dividing.
            const std::uint64_t area = (y1 - y0) * (x1 - x0);
            std::uint8_t* o = &out.pixels[(std::size_t{y} * out_width + x) * bpp];
            for (std::size_t ch = 0; ch < bpp; ++ch)
                o[ch] = area == 0 ? 0 : static_cast<std::uint8_t>((sum[ch] + area / 2) / area);
        }
    }
    return out;
}

Result<std::vector<std::uint8_t>> encode(const Decoded& image, int quality) {
    return encode_view(View{image.pixels.data(), image.width, image.height, bytes_per_pixel(image.format)},
                       image.format, quality);
}

// Expects RGBA pixels: the row step is 4 bytes a pixel whatever the format field says, and
// Shrinking delivers exactly that. write is declared after the buffers it points to, so it is
// destroyed before them.
Result<std::vector<std::uint8_t>> encode_png(const Decoded& image) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t*> rows(image.height);
    auto* pixels = const_cast<std::uint8_t*>(image.pixels.data());  // libpng's row type is not const
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = pixels + std::size_t{y} * image.width * 4;
    PngWrite write;
    write.out = &out;
    if (!png_write_rgba(write, image.width, image.height, rows.data()))
        return std::unexpected(ThumbError::undecodable(write.message));
    return out;
}

Result<void> write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    // The temporary file has to lie in the target's own directory, since rename replaces a file
    // atomically only within one file system. A bare file name is therefore refused.
    if (!target.has_filename() || !target.has_parent_path()) return std::unexpected(ThumbError::io("no directory"));
    const std::filesystem::path directory = target.parent_path();

    // Temporary and rename, without syncs: the images can always be made
    // again, and a reader that finds one empty or cut short (`cached`) does.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temporary = directory / temporary_name();
        // O_EXCL makes the creation fail if the name is taken, so two writers cannot share a
        // temporary file. Only that failure leads to another name; any other error ends the
        // attempt at once.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return std::unexpected(system_error(errno));
    }
    if (fd < 0) return std::unexpected(system_error(EEXIST));

    int failure = 0;
    // Each step runs or reports only if nothing failed before it, so the first cause is kept. The
    // file is closed in either case, and only a complete file is renamed, so readers of target see
    // the old image or the new one.
    if (!write_all(fd, bytes)) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(system_error(failure));
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> cached(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64 * 1024];
    bool failed = false;
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is repeated; 0 means the end of the file, and any other negative
        // result discards what was read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    // An empty file counts as missing, and thumbnail then makes the image again.
    if (failed || bytes.empty()) return std::nullopt;
    // Whole images only: a PNG through its IEND chunk, a JPEG through its EOI
    // with a header that decodes.
    static constexpr std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // The content decides the check, not the name, because make_set also writes PNG bytes under
    // names ending in .jpg. The 12 bytes are a complete IEND chunk: length 0, type and CRC.
    if (is_png(bytes))
        return bytes.size() >= 8 + sizeof iend && std::equal(std::begin(iend), std::end(iend), bytes.end() - 12)
                   ? std::optional(std::move(bytes))
                   : std::nullopt;
    // A JPEG ends with the two bytes FF D9, so a file cut short usually fails here without being
    // decoded. The header is read after that, but the pixels are not.
    if (bytes.size() < 4 || bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9) return std::nullopt;
    TjHandle handle(tjInitDecompress());
    if (!handle || !jpeg_header(handle.get(), bytes)) return std::nullopt;
    return bytes;
}

Result<Made> make(std::span<const std::uint8_t> bytes, std::uint8_t orientation, const std::filesystem::path& path,
                  Kind kind) {
    const std::uint32_t target = target_of(kind);
    if (!is_png(bytes)) {
        // Decoded, resampled and turned in this worker's own buffers.
        std::uint8_t* decoded = nullptr;
        auto frame = decode_near_with(bytes, target, [&](std::size_t size) { return decoded = decoded_scratch.take(size); });
        if (!frame) return std::unexpected(frame.error());
        const std::size_t bpp = bytes_per_pixel(format_rgb);
        View picture{decoded, frame->width, frame->height, bpp};
        // Worked out from the declared size, not the decoded one, so the rounding of the scaled
        // decode does not add up. A 6000 by 4000 picture is decoded at 750 by 500 for a tile, and
        // the result is 160 by 107.
        const auto [out_width, out_height] = fit_target(frame->full_width, frame->full_height, target);
        // A picture within the target was decoded at scale 1, so it already has its final size and
        // the decoded buffer goes on unchanged.
        if (std::max(frame->full_width, frame->full_height) > target) {
            std::uint8_t* out = resampled_scratch.take(std::size_t{out_width} * out_height * bpp);
            if (!box_resample_into(picture, out, out_width, out_height)) {
                // Boxes too large for 32-bit sums go through resample, which adds up in 64 bits.
                // The result is copied back into the scratch buffer, so the steps below work on a
                // View either way.
                Decoded whole;
                whole.pixels.assign(picture.pixels, picture.pixels + std::size_t{picture.width} * picture.height * bpp);
                whole.width = picture.width;
                whole.height = picture.height;
                const Decoded shrunk = resample(whole, out_width, out_height);
                std::memcpy(out, shrunk.pixels.data(), shrunk.pixels.size());
            }
            picture = View{out, out_width, out_height, bpp};
        }
        // Turned after shrinking, so fewer pixels are moved. The fit used the sides as stored,
        // which gives the same result because both sides share one factor.
        if (orientation >= 2 && orientation <= 8) {
            std::uint8_t* out = oriented_scratch.take(std::size_t{picture.width} * picture.height * bpp);
            orient_into(picture, orientation, out);
            picture = orientation >= 5 ? View{out, picture.height, picture.width, bpp}
                                       : View{out, picture.width, picture.height, bpp};
        }
        auto jpeg = encode_view(picture, format_rgb, quality_of(kind));
        if (!jpeg) return std::unexpected(jpeg.error());
        auto written = write_atomically(path, *jpeg);
        if (!written) return std::unexpected(written.error());
        // Returns the size of the whole photo as shown upright, not the size of the image written.
        return made_of(frame->full_width, frame->full_height, orientation);
    }

    const Wanted wanted{kind, path};
    // A PNG goes through the set code with one entry, so the choice between JPEG and PNG output is
    // made in one place.
    return make_set(bytes, orientation, std::span(&wanted, 1));
}

Result<Made> make_set(std::span<const std::uint8_t> bytes, std::uint8_t orientation, std::span<const Wanted> wanted,
                      Work* work) {
    if (!is_png(bytes)) {
        std::optional<Made> made;
        // Each JPEG image gets a decode of its own, since the best scale depends on the target.
        // The work is counted before the attempt, so a failed one is included. Images written
        // before a failure stay on disk.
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
    // Needed before the decode: the size returned at the end is read from the first result, so
    // there has to be one.
    if (wanted.empty()) return std::unexpected(ThumbError::undecodable("no image was asked for"));
    std::vector<PngTarget> targets;
    for (const Wanted& one : wanted) targets.push_back(PngTarget{fit_target_within, target_of(one.kind)});
    auto shrunk = png_shrunk(bytes, targets, work);
    if (!shrunk) return std::unexpected(shrunk.error());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Shrinking::Shrunk& image = (*shrunk)[i];
        const Decoded oriented = orient(image.image, orientation);
        // JPEG has no alpha, so a translucent picture is written as a PNG, under the path it was
        // given even if that ends in .jpg. An opaque one becomes a JPEG at the quality of its
        // kind.
        auto encoded = image.translucent ? encode_png(oriented) : encode(oriented, quality_of(wanted[i].kind));
        if (!encoded) return std::unexpected(encoded.error());
        auto written = write_atomically(wanted[i].path, *encoded);
        if (!written) return std::unexpected(written.error());
    }
    // Every result comes from the same source and carries the same full size, so the first one
    // speaks for all.
    const Decoded& first = shrunk->front().image;
    return made_of(first.full_width, first.full_height, orientation);
}

Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                        const std::filesystem::path& path) {
    std::vector<std::uint8_t> tile;
    if (orientation >= 2 && orientation <= 8) {
        // Indexed by orientation - 2, so the order must follow the EXIF numbers: orientation 6 is
        // entry 4, a clockwise quarter turn.
        static constexpr int operations[] = {TJXOP_HFLIP, TJXOP_ROT180,     TJXOP_VFLIP, TJXOP_TRANSPOSE,
                                             TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
        bool transformed = false;
        if (TjHandle handle(tjInitTransform()); handle) {
            tjtransform transform{};
            transform.op = operations[orientation - 2];
            // TJXOPT_PERFECT makes the transform fail where partial blocks at an edge could not be
            // turned, instead of leaving a wrong strip there. TJXOPT_COPYNONE leaves out the extra
            // markers, so no Exif orientation remains to make a viewer turn the tile again.
            transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
            unsigned char* out = nullptr;
            unsigned long out_size = 0;
            const int result =
                tjTransform(handle.get(), bytes.data(), tj_size(bytes), 1, &out, &out_size, &transform, 0);
            // Owns the output on failure as well; the bytes are copied into tile before it is
            // freed.
            TjBuffer owned(out);
            if (result == 0 && out != nullptr) {
                tile.assign(out, out + out_size);
                transformed = true;
            }
        }
        // Reached when no handle could be made or when the transform refused. Decoding and
        // encoding again loses some quality but accepts any size.
        if (!transformed) {
            auto reencoded = decode_orient_encode(bytes, orientation);
            if (!reencoded) return std::unexpected(reencoded.error());
            tile = std::move(*reencoded);
        }
        return write_atomically(path, tile);
    }

    // A picture that needs no turning is stored byte for byte, markers included. Only its header
    // and its pixel count are checked first.
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
    auto header = jpeg_header(handle.get(), bytes);
    if (!header) return std::unexpected(header.error());
    if (too_many_pixels(header->width, header->height)) return std::unexpected(ThumbError::too_large());
    return write_atomically(path, bytes);
}

}  // namespace zev::scan::thumbs
