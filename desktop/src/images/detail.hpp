#pragma once

// What the module's files share inside: the TurboJPEG handles and the JPEG
// decode into a buffer of the caller's choosing, the one-decode PNG path, the
// in-place resampling and turning, and the buffers a worker thread keeps from
// one picture to the next. Not for use outside desktop/src/images/.

#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "desktop/src/images/decode.hpp"
#include "desktop/src/images/image.hpp"

namespace zev::images::detail {

// --- TurboJPEG handles --------------------------------------------------------

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

inline ThumbError undecodable(tjhandle handle) { return ThumbError::undecodable(tjGetErrorStr2(handle)); }

// TurboJPEG takes sizes as unsigned long; the photo bytes are a span.
inline unsigned long tj_size(std::span<const std::uint8_t> bytes) { return static_cast<unsigned long>(bytes.size()); }

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Result<Header> jpeg_header(tjhandle handle, std::span<const std::uint8_t> bytes);
bool too_many_pixels(std::uint64_t width, std::uint64_t height);
std::uint64_t scaled(std::uint64_t size, std::uint32_t numerator, std::uint32_t denominator);

// The size a JPEG was decoded at, and its size as its header declares it.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
};

// Hands out the buffer a decode writes into, asked for once the header has
// been checked and the scaled size is known.
using Take = std::function<std::uint8_t*(std::size_t size)>;

// Decodes into the buffer `take` hands out.
Result<Frame> decode_jpeg_with(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                               std::uint32_t format, const Take& take);
// Decodes to RGB at the scale `decode_near` picks, into the buffer `take` hands out.
Result<Frame> decode_near_with(std::span<const std::uint8_t> bytes, std::uint32_t target, const Take& take);

// A buffer a worker thread keeps from one picture to the next: handing it
// back to the system after every photo and taking it again (zero-filled)
// costs as much as the resampling. Grows to the largest size asked for;
// its contents are not cleared.
class Scratch {
public:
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

// Pixels held elsewhere: rows packed, `bpp` bytes a pixel.
struct View {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bpp = 3;
};

// Box resampling as `resample` defines it, in 32-bit sums; false, writing
// nothing, when a box's sum could pass 32 bits.
bool box_resample_into(View in, std::uint8_t* out, std::uint32_t out_width, std::uint32_t out_height);
// The source pixel that lands at output (r, c) under an EXIF orientation.
void orient_into(View in, std::uint8_t orientation, std::uint8_t* out);

Result<std::vector<std::uint8_t>> encode_view(View image, std::uint32_t format, int quality);

// The output size of a PNG, from its own size.
using PngFit = std::pair<std::uint32_t, std::uint32_t> (*)(std::uint32_t width, std::uint32_t height,
                                                           std::uint64_t arg);
struct PngTarget {
    PngFit fit;
    std::uint64_t arg;
};

// One decode of a PNG feeding one `Shrinking` per target; `work`, when
// given, is added the decode and the bytes it read.
Result<std::vector<Shrinking::Shrunk>> png_shrunk(std::span<const std::uint8_t> bytes,
                                                  std::span<const PngTarget> targets, Work* work = nullptr);

// Fitting to a target: the longer side brought down to t, halves rounded away
// from zero, each side at least 1; a picture within t is not reduced.
std::pair<std::uint32_t, std::uint32_t> fit_target(std::uint32_t width, std::uint32_t height, std::uint64_t target);
// The same, never larger than the picture on either side.
std::pair<std::uint32_t, std::uint32_t> fit_target_within(std::uint32_t width, std::uint32_t height,
                                                          std::uint64_t target);

}  // namespace zev::images::detail
