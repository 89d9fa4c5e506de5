#pragma once

// The structure every reader, writer and cutter of subject codes walks: a
// JPEG's header segments up to its scan, the TIFF structure of its first
// EXIF APP1 block, and the fields of that structure that may carry code text.
// Pure functions over bytes in memory; nothing here touches the disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/bytes.hpp"
#include "desktop/src/photo/tiff.hpp"

namespace zev::photo {

// Why a metadata write (or a walk a write depends on) was refused.
enum class EmbedRefusal : std::uint8_t {
    NotJpeg,
    TruncatedJpeg,
    MalformedExif,
    SegmentTooLarge,
    ValueNotAscii,
    ValueHoldsNul,
    FieldUnknown,
    CodeUncut,
    Unchecked,
    MalformedPng,
};

// The refusal's one sentence ("not a JPEG", ...).
std::string_view message(EmbedRefusal refusal);

namespace ifd0 {

// A half-open byte range [start, end).
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool contains(std::size_t offset) const { return offset >= start && offset < end; }
    std::size_t size() const { return end - start; }
    friend bool operator==(const Range&, const Range&) = default;
};

using Order = photo::Order;

}  // namespace ifd0

// One TIFF field's value as found. `range` is where the value lies in the
// JPEG header (absolute offsets); it is absent for values read out of a
// TIFF-family or CR3 file, which have no header position.
struct RawValue {
    std::optional<ifd0::Range> range;
    std::vector<std::uint8_t> bytes;
    std::uint16_t type = 0;
    ifd0::Order order = ifd0::Order::little;
    friend bool operator==(const RawValue&, const RawValue&) = default;
};

// The EXIF fields that may carry code text, besides the XMP and IPTC mirrors:
// IFD0 Copyright (0x8298, a later entry replacing an earlier), the tagger
// fields 0x2043 (IFD0's first, then the Exif IFD's, in entry order), the Exif
// UserComment (0x9286) and the maker-note range (0x927C's out-of-line value in
// the Exif IFD, absolute in the header; never searched for code text).
struct TagFields {
    std::optional<RawValue> copyright;
    std::vector<RawValue> tagger;
    std::optional<ifd0::Range> maker_note;
    std::optional<RawValue> user_comment;
    friend bool operator==(const TagFields&, const TagFields&) = default;
};

namespace ifd0 {

inline constexpr std::uint16_t copyright_tag = 0x8298;
inline constexpr std::uint16_t tagger_tag = 0x2043;
inline constexpr std::uint16_t exif_ifd_tag = 0x8769;
inline constexpr std::uint16_t maker_note_tag = 0x927C;
inline constexpr std::uint16_t user_comment_tag = 0x9286;

// One marker segment before the scan: [start, end) from its 0xFF to just
// after its last byte, and the marker byte.
struct Segment {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint8_t marker = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct HeaderSegments {
    std::vector<Segment> segments;
    std::size_t header_length = 0;  // offset of the start-of-scan marker
};

// The segments of a JPEG up to its start-of-scan, or NotJpeg / TruncatedJpeg.
std::expected<HeaderSegments, EmbedRefusal> header_segments(Bytes jpeg);

// One 12-byte IFD entry as stored (offset within the TIFF).
using Entry = photo::tiff::Entry;

struct Ifd {
    std::size_t offset = 0;
    std::vector<Entry> entries;
    std::array<std::uint8_t, 4> next{};
};

// A view of a TIFF block. Offsets are relative to the block's start.
class Tiff {
public:
    // Checks the byte-order mark, the magic number and the IFD0 offset
    // (at least 8, not beyond the block); MalformedExif otherwise.
    static std::expected<Tiff, EmbedRefusal> over(Bytes tiff);

    Bytes bytes() const { return bytes_; }
    Order order() const { return order_; }
    std::size_t ifd0_offset() const { return ifd0_offset_; }

    std::uint16_t u16(std::size_t offset) const;  // caller checks bounds
    std::uint32_t u32(std::size_t offset) const;
    std::uint32_t u32(const std::array<std::uint8_t, 4>& field) const;

    // The IFD at `offset`; MalformedExif when it does not lie in the block.
    std::expected<Ifd, EmbedRefusal> ifd(std::size_t offset) const;
    // The entry's value, positioned at `tiff_start` + its place in the block.
    std::expected<RawValue, EmbedRefusal> raw_value(const Entry& entry, std::size_t tiff_start) const;
    // The maker note's range within the block, from the Exif IFD that IFD0's
    // first 0x8769 entry of count 1 names; none when anything is missing.
    std::optional<Range> maker_note_range(std::span<const Entry> ifd0_entries) const;

private:
    Tiff(Bytes bytes, Order order, std::size_t ifd0_offset) : bytes_(bytes), order_(order), ifd0_offset_(ifd0_offset) {}
    Bytes bytes_;
    Order order_;
    std::size_t ifd0_offset_;
};

// The EXIF block of a JPEG: the TIFF structure of the first APP1 "Exif\0\0"
// segment and where it starts in the file. None when no segment is one;
// MalformedExif when that block's TIFF will not open.
struct ExifBlock {
    Tiff tiff;
    std::size_t tiff_start;
};
std::expected<std::optional<ExifBlock>, EmbedRefusal> exif_block(Bytes jpeg);

// The Copyright text of a JPEG: the ASCII value up to its first zero byte,
// invalid UTF-8 replaced; none without an EXIF block, a Copyright entry or
// with an entry of another type.
std::expected<std::optional<std::string>, EmbedRefusal> read_field(Bytes jpeg);

// IFD0's Copyright field of any type, or none. Reads IFD0 only, so it answers
// for a header whose Exif IFD is broken.
std::expected<std::optional<RawValue>, EmbedRefusal> copyright_value(Bytes jpeg);

// The code-carrying fields of a JPEG, or none when it has no EXIF block.
std::expected<std::optional<TagFields>, EmbedRefusal> tag_fields(Bytes jpeg);

}  // namespace ifd0
}  // namespace zev::photo
