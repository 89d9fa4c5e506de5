#pragma once

// A PNG as the code readers and writers see it: split at its run of IDAT
// chunks, and its eXIf TIFF wrapped as a JPEG-shaped header so that the JPEG
// walks apply to it. Pure functions over bytes in memory.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/support/bytes.hpp"
#include "desktop/src/photo/ifd0.hpp"

namespace zev::photo::png {

using ifd0::Range;

inline constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool has_signature(Bytes file);

// header: before the first IDAT; image: that IDAT and the IDATs right after
// it; tail: the rest (later chunks, IEND, any trailing bytes).
struct Split {
    Range header;
    Range image;
    Range tail;
    friend bool operator==(const Split&, const Split&) = default;
};
// MalformedPng when the chunks will not split or there is no IDAT.
std::expected<Split, EmbedRefusal> split_at_idat(Bytes png);

// FF D8, an APP1 "Exif\0\0" segment holding the TIFF when there is one, then
// FF DA 00 02 FF D9. SegmentTooLarge for a TIFF over 0xFFF7 bytes.
std::expected<std::vector<std::uint8_t>, EmbedRefusal> exif_header(std::optional<Bytes> tiff);

// The TIFF of the first APP1 "Exif\0\0" segment of a wrapped header, or none.
std::optional<std::vector<std::uint8_t>> tiff_of_header(Bytes header);

// The eXIf data less a leading "Exif\0\0" marker, when it has one.
Bytes without_exif_marker(Bytes data);

// The Copyright text carried in the first eXIf chunk; none without one.
std::expected<std::optional<std::string>, EmbedRefusal> read_field(Bytes png);

}  // namespace zev::photo::png
