#pragma once

// A photo's small images: the 160-px tile, the 512-px thumbnail and the
// 2048-px large preview, all under the scan directory's `thumbs/`, named by
// the photo's thumbnail key. This header holds what every part of making
// them shares: the decoded picture, its pixel formats and the size limits,
// and why a picture was not made.
//
// Every function of this module works only on its arguments and handles of
// its own (and buffers its calling thread keeps), so any of them may run on
// several threads at once.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace zev::images {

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

}  // namespace zev::images
