#pragma once

// Decoding a photo's picture: the scaled JPEG decode (TurboJPEG) and the
// streaming PNG decode with its alpha-weighted box filter (`Shrinking`).

#include <cstdint>
#include <span>
#include <vector>

#include "desktop/src/images/image.hpp"

namespace zev::images {

inline constexpr std::uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
bool is_png(std::span<const std::uint8_t> bytes);

// Decodes a JPEG (or a PNG, when the bytes begin with the PNG signature) at
// scale numerator/denominator into `format`. A JPEG scale TurboJPEG does not
// offer is Undecodable; more than `max_pixels` or a side beyond 32 bits is
// TooLarge, found from the header before any pixel buffer is made, as is an
// interlaced PNG whose frame passes `interlaced_frame_limit`. A PNG comes
// through `Shrinking` (RGBA), converted to `format` at the end; its image
// data is inflated only as far as its rows reach, whatever follows them in
// the stream.
Result<Decoded> decode(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                       std::uint32_t format);

// A picture as `decode` gives it, held in a buffer the calling thread keeps
// for its next `decode_kept`: the pixels stay valid until then. For reads
// that look at a picture once and let it go, so a large picture costs neither
// a fresh allocation nor clearing it before the decoder fills it.
struct Kept {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
Result<Kept> decode_kept(std::span<const std::uint8_t> bytes, std::uint32_t numerator, std::uint32_t denominator,
                         std::uint32_t format);

// A JPEG decoded to RGB at the smallest of TurboJPEG's 1/8, 1/4 and 1/2 scales
// that still gives at least `target` pixels on its longer side (else 1/1).
Result<Decoded> decode_near(std::span<const std::uint8_t> bytes, std::uint32_t target);

// A streaming box filter from sw x sh source pixels to dw x dh, fed one source
// row at a time. Colours are averaged weighted by alpha (a fully transparent
// pixel lends no colour), alpha is a plain average, each rounded half up.
class Shrinking {
public:
    static Shrinking make(std::uint64_t sw, std::uint64_t sh, std::uint32_t dw, std::uint32_t dh);

    // One source row in a PNG colour type (0 grey, 2 RGB, 3 indexed, 4 grey
    // with alpha, 6 RGBA) at 8 bits a sample; at most sw whole pixels are
    // taken. Rows past the sh-th are ignored.
    void row(std::span<const std::uint8_t> bytes, std::uint8_t colour_type);
    // Closes the output row being gathered.
    void flush();

    struct Shrunk {
        Decoded image;             // RGBA, dw x output rows, full size sw x sh
        bool translucent = false;  // some source pixel had alpha other than 255
    };
    // Undecodable "the image data is cut short" when fewer than sh rows came.
    Result<Shrunk> finish() &&;

private:
    Shrinking() = default;
    std::uint64_t sw_ = 0, sh_ = 0;
    std::uint32_t dw_ = 0, dh_ = 0;
    // Which output index a source index adds to; held in memory proportional
    // to the output, never to the source.
    struct Axis {
        std::vector<std::uint64_t> starts;  // out + 1 range starts, when source >= out
        std::vector<std::uint32_t> map;     // one index per source index, when source < out
        static Axis make(std::uint64_t source, std::uint32_t out);
        // The output index of source index `x`, searched forward from `from`
        // (the index of an earlier `x`).
        std::uint32_t index_after(std::uint64_t x, std::uint32_t from) const;
    };
    Axis columns_;
    Axis rows_;
    std::uint32_t out_row_ = 0;
    struct Sums {
        std::uint64_t red = 0, green = 0, blue = 0, alpha = 0, count = 0;
    };
    std::vector<Sums> sums_;
    std::vector<std::uint8_t> out_;
    std::uint64_t rows_seen_ = 0;
    bool translucent_ = false;
};

// The decoding a call did, added to as it goes: pictures decoded (a header
// read alone is none) and bytes of the photo the decoders took in (a PNG's as
// far as its pixels reach, a JPEG's whole).
struct Work {
    std::uint64_t decodes = 0;
    std::uint64_t bytes_read = 0;
};

}  // namespace zev::images
