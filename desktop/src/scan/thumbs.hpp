#pragma once

// A photo's small images: the 160-px tile, the 512-px thumbnail and the
// 2048-px large preview, all under the scan directory's `thumbs/`, named by
// the photo's thumbnail key. Also the decoding side they are made from: the
// scaled JPEG decode (TurboJPEG), the streaming PNG decode with its
// alpha-weighted box filter (`Shrinking`), and the addresses under which the
// web view loads the images.
//
// Every function works only on its arguments and handles of its own, so any
// of them may run on several threads at once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"

namespace zev::scan::thumbs {

// TurboJPEG's pixel-format numbers, the ones used here.
inline constexpr std::uint32_t format_rgb = 0;   // TJPF_RGB, 3 bytes a pixel
inline constexpr std::uint32_t format_gray = 6;  // TJPF_GRAY, 1 byte a pixel
inline constexpr std::uint32_t format_rgba = 7;  // TJPF_RGBA, 4 bytes a pixel

// The largest picture decoded at all, in pixels (width x height).
inline constexpr std::uint64_t max_pixels = 200'000'000;
// The PNG decoder's memory limit in bytes.
inline constexpr std::uint64_t png_memory_limit = 867'108'864;
// The largest interlaced PNG frame held whole, in bytes of 8-bit samples
// after expansion (64 MiB: 4096 x 4096 RGBA pixels, 22 million RGB ones).
// Such a picture is decoded whole, pass after pass, before any of it is
// shrunk, at several times the cost of a plain one: past this, each image of
// it costs upward of half a second however small the file, and it is refused
// from its header as too large.
inline constexpr std::uint64_t interlaced_frame_limit = 67'108'864;
// A `decode_near` target that always decodes at full size.
inline constexpr std::uint32_t full_size = 4'294'967'295u;

// A decoded picture: rows top to bottom, each exactly width x bytes-per-pixel
// bytes, packed end to end. `full_width`/`full_height` are the picture's size
// as its header declares it, whatever scale it was decoded at.
struct Decoded {
    std::vector<std::uint8_t> pixels;
    std::uint32_t format = format_rgb;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
};

// Bytes a pixel takes in one of the formats above (TurboJPEG's table).
std::uint32_t bytes_per_pixel(std::uint32_t format);

// Why a picture was not decoded, encoded or written.
struct ThumbError {
    struct Undecodable {
        std::string text;  // the decoder's or encoder's own message
        friend bool operator==(const Undecodable&, const Undecodable&) = default;
    };
    struct TooLarge {
        friend bool operator==(const TooLarge&, const TooLarge&) = default;
    };
    struct Io {
        std::string text;  // the system error's description
        friend bool operator==(const Io&, const Io&) = default;
    };

    std::variant<Undecodable, TooLarge, Io> arm;

    static ThumbError undecodable(std::string text) { return {Undecodable{std::move(text)}}; }
    static ThumbError too_large() { return {TooLarge{}}; }
    static ThumbError io(std::string text) { return {Io{std::move(text)}}; }

    // The debug rendering a failed tile's row stores as its reason, so it is
    // stored data: `TooLarge`, `Undecodable("text")`, `Io("text")`, the text
    // as a double-quoted literal with backslash escapes.
    std::string debug_text() const;

    friend bool operator==(const ThumbError&, const ThumbError&) = default;
};

template <class T>
using Result = std::expected<T, ThumbError>;

// --- Names and addresses ----------------------------------------------------

enum class Kind : std::uint8_t { tile = 0, thumbnail = 1, large_preview = 2 };

// 160, 512 or 2048: the longer side a kind is made at.
std::uint32_t target_of(Kind kind);
// ".tile.jpg", ".jpg" or ".large.jpg". A translucent PNG photo's images are
// PNG bytes under these same names.
std::string_view suffix_of(Kind kind);
// JPEG quality: 85 for the large preview, 80 otherwise.
int quality_of(Kind kind);

// The 32 lower-case hex digits naming a photo's images: the first 16 bytes of
// SHA-256 over the identity text (the row's physical id where it has one,
// else its id), 0x00, the size (u64 LE), 0x00, the modification time in ms
// (i64 LE), then, only where the row has a file stamp, the bytes the stamp's
// `hash_into` feeds. Any change to those changes the key.
std::string thumb_key(std::string_view identity, std::uint64_t size, std::int64_t mtime_ms,
                      std::optional<std::span<const std::uint8_t>> stamp_bytes);

// The address the web view loads an image from:
// "zev-thumb://localhost/<job>/<key><suffix>", or with `http` the shell's
// plain-http form "http://zev-thumb.localhost/<job>/<key><suffix>". Both carry
// the same path.
std::string address(bool http, JobId job, std::string_view key, Kind kind);

struct ParsedPath {
    JobId job;
    std::string key;
    Kind kind;
    friend bool operator==(const ParsedPath&, const ParsedPath&) = default;
};

// Reads an address's path back: one optional leading "/", then exactly
// "<job>/<key><suffix>"; the job an optionally signed 64-bit decimal, the key
// exactly 32 characters of 0-9a-f. Anything else is none.
std::optional<ParsedPath> parse_path(std::string_view path);

// --- Decoding ----------------------------------------------------------------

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

    std::uint64_t rows_seen() const { return rows_seen_; }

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

// --- Making and writing images ------------------------------------------------

// The photo's size as displayed: the decoded picture's full size (not the
// size written), exchanged for orientations 5 to 8.
struct Made {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Made&, const Made&) = default;
};

// Applies an EXIF orientation (2 to 8; any other value changes nothing). The
// output is h x w for 5 to 8; the pixel format stays.
Decoded orient(const Decoded& image, std::uint8_t orientation);

// Box-resamples to out_width x out_height (each output pixel the rounded mean
// of the source pixels it covers).
Decoded resample(const Decoded& image, std::uint32_t out_width, std::uint32_t out_height);

// JPEG at `quality` with 4:2:0 subsampling, from an RGB or RGBA image (alpha
// ignored).
Result<std::vector<std::uint8_t>> encode(const Decoded& image, int quality);

// An 8-bit RGBA PNG (colour type 6, no interlace) of an RGBA image.
Result<std::vector<std::uint8_t>> encode_png(const Decoded& image);

// Writes through a ".writing-XXXXXX" temporary in the target's directory and a
// rename over the target, without syncs (the images can be made again): readers
// see the old complete file or the new one, or after a crash possibly an empty
// or cut one, which `cached` refuses. The directory must exist. A target without a directory part or file name is
// Io "no directory"; any other failure is Io with the system's description and
// leaves no temporary behind.
Result<void> write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// A written image's bytes when it is whole: not empty, a PNG ending in its
// IEND chunk or a JPEG ending in EOI whose header decodes. None otherwise
// (missing, unreadable, empty or cut short), and the caller makes it again.
std::optional<std::vector<std::uint8_t>> cached(const std::filesystem::path& path);

// Makes one image of a photo (a JPEG or PNG file whole, or a raw file's
// embedded JPEG) at the kind's size and writes it to `path`. A PNG with any
// translucent pixel is written as an RGBA PNG; everything else as JPEG.
Result<Made> make(std::span<const std::uint8_t> bytes, std::uint8_t orientation, const std::filesystem::path& path,
                  Kind kind);

// Several images of one photo, each as `make` writes it. A PNG is decoded
// once for all of them (an interlaced one is held whole only once); a JPEG is
// decoded for each kind at the scale that kind needs. Stops at the first
// failure; an empty request is Undecodable "no image was asked for".
struct Wanted {
    Kind kind;
    std::filesystem::path path;
};
// The decoding a call did, added to as it goes: pictures decoded (a header
// read alone is none) and bytes of the photo the decoders took in (a PNG's as
// far as its pixels reach, a JPEG's whole).
struct Work {
    std::uint64_t decodes = 0;
    std::uint64_t bytes_read = 0;
};
Result<Made> make_set(std::span<const std::uint8_t> bytes, std::uint8_t orientation, std::span<const Wanted> wanted,
                      Work* work = nullptr);

// Writes a tile from a camera's embedded thumbnail JPEG without decoding the
// photo: a lossless TurboJPEG transform for orientations 2 to 8 (a decode,
// orient and re-encode at quality 80 when the transform is refused), the bytes
// unchanged otherwise. Never resized.
Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                        const std::filesystem::path& path);

}  // namespace zev::scan::thumbs
