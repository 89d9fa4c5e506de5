/*
 * Walks a JPEG's header up to its scan, opens the TIFF block in its first EXIF APP1 segment and
 * reads out the fields that may carry code text. The calls build on each other: `header_segments`
 * feeds `exif_block`, whose `Tiff` view yields directories through `ifd` and values through
 * `raw_value`. The view borrows the caller's bytes, so those must outlive it, while a `RawValue`
 * holds its own copy. Offsets inside the view count from the TIFF block; adding `tiff_start` turns
 * them into positions in the JPEG.
 */
#include "desktop/src/photo/ifd0.hpp"
#include "desktop/src/photo/jpeg.hpp"
#include "core/text/utf8.hpp"
#include "core/support/try.hpp"

#include <algorithm>
#include <cstring>

namespace zev::photo {

std::string_view message(EmbedRefusal refusal) {
    switch (refusal) {
        case EmbedRefusal::NotJpeg:
            return "not a JPEG";
        case EmbedRefusal::TruncatedJpeg:
            return "the JPEG ends before its scan";
        case EmbedRefusal::MalformedExif:
            return "the metadata would not parse";
        case EmbedRefusal::SegmentTooLarge:
            return "the EXIF segment would be too large";
        case EmbedRefusal::ValueNotAscii:
            return "the value is not ASCII";
        case EmbedRefusal::ValueHoldsNul:
            return "the value holds a NUL";
        case EmbedRefusal::FieldUnknown:
            return "no writer for this field";
        case EmbedRefusal::CodeUncut:
            return "the header carries a code the writer cannot cut";
        case EmbedRefusal::Unchecked:
            return "the header could not be read to check for a code";
        case EmbedRefusal::MalformedPng:
            return "the PNG would not parse";
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return "the metadata would not parse";
}

namespace ifd0 {

namespace {

constexpr std::uint8_t exif_signature[6] = {'E', 'x', 'i', 'f', 0, 0};

bool is_exif_app1(Bytes jpeg, const Segment& segment) {
    if (segment.marker != 0xE1) return false;
    // The payload follows two marker bytes and two length bytes.
    const std::size_t payload = segment.start + 4;
    // Keeps the comparison inside the segment, and also guarantees `exif_block` that the segment
    // reaches at least to `start + 10`, so its length subtraction cannot wrap.
    if (segment.end < payload + 6) return false;
    return std::memcmp(jpeg.data() + payload, exif_signature, 6) == 0;
}

}  // namespace

// Starts after the two SOI bytes and steps from marker to marker. A JPEG length counts its own two
// bytes but not the marker, so a segment at 2 with length 16 ends at 20, where the next marker is
// looked for.
std::expected<HeaderSegments, EmbedRefusal> header_segments(Bytes jpeg) {
    if (!photo::jpeg::starts_with_soi(jpeg)) return std::unexpected(EmbedRefusal::NotJpeg);
    if (jpeg.size() < 4) return std::unexpected(EmbedRefusal::TruncatedJpeg);
    HeaderSegments out;
    std::size_t at = 2;
    while (jpeg.size() - at >= 2) {
        // The scan marker ends the walk before its length is read.
        auto marker = photo::jpeg::marker_at(jpeg, at, photo::jpeg::alone_or_sos);
        // An end-of-image marker before any scan counts as truncation, the same as a marker that
        // cannot be read.
        if (!marker || marker->code == photo::jpeg::eoi) return std::unexpected(EmbedRefusal::TruncatedJpeg);
        if (marker->code == photo::jpeg::sos) {
            out.header_length = at;
            return out;
        }
        // Markers that stand alone move the walk on but are not recorded.
        if (marker->has_length()) out.segments.push_back(Segment{marker->start, marker->end, marker->code});
        at = marker->end;
    }
    return std::unexpected(EmbedRefusal::TruncatedJpeg);
}

std::expected<Tiff, EmbedRefusal> Tiff::over(Bytes tiff) {
    // Must come first, because `u32(4)` below does no bounds check of its own.
    if (tiff.size() < photo::tiff::header_size) return std::unexpected(EmbedRefusal::MalformedExif);
    auto order = photo::tiff::byte_order(tiff);
    if (!order) return std::unexpected(EmbedRefusal::MalformedExif);
    // The zero is a placeholder: the view is needed to read the IFD0 offset in the block's byte
    // order.
    Tiff view(tiff, *order, 0);
    const std::size_t ifd0 = view.u32(4);
    // An offset equal to the block size passes here, but `ifd` then refuses it for lack of a
    // count.
    if (ifd0 < 8 || ifd0 > tiff.size()) return std::unexpected(EmbedRefusal::MalformedExif);
    view.ifd0_offset_ = ifd0;
    return view;
}

std::uint16_t Tiff::u16(std::size_t offset) const { return photo::u16(order_, bytes_.data() + offset); }

std::uint32_t Tiff::u32(std::size_t offset) const { return photo::u32(order_, bytes_.data() + offset); }

std::uint32_t Tiff::u32(const std::array<std::uint8_t, 4>& field) const { return photo::u32(order_, field.data()); }

// The whole table must fit: a two-byte count, 12 bytes per entry and the four-byte link to the
// next directory. Three entries at offset 8 need 2 + 36 + 4 = 42 bytes, so a block of at least 50.
// Comparing against `size - offset` avoids a sum that could overflow.
std::expected<Ifd, EmbedRefusal> Tiff::ifd(std::size_t offset) const {
    const std::size_t size = bytes_.size();
    if (offset > size || size - offset < 2) return std::unexpected(EmbedRefusal::MalformedExif);
    const std::size_t count = u16(offset);
    const std::size_t table = 2 + photo::tiff::entry_size * count + 4;
    if (size - offset < table) return std::unexpected(EmbedRefusal::MalformedExif);
    // The absolute position is passed along so that entry offsets count from the block's start,
    // not from the subspan.
    auto read = photo::tiff::table(bytes_.subspan(offset + 2), count, order_, offset + 2);
    return Ifd{offset, std::move(read.entries), read.next};
}

std::expected<RawValue, EmbedRefusal> Tiff::raw_value(const Entry& entry, std::size_t tiff_start) const {
    auto place = photo::tiff::place_of(entry, order_);
    if (!place) return std::unexpected(EmbedRefusal::MalformedExif);
    std::size_t start;
    if (!place->in_entry) {
        start = place->offset;
        if (start > bytes_.size() || bytes_.size() - start < place->size)
            return std::unexpected(EmbedRefusal::MalformedExif);
    } else {
        // The value field sits after tag, type and count (2 + 2 + 4 bytes). There is no bounds
        // check here, so the entry must come from `ifd` on this same block. With an entry at 10
        // and `tiff_start` 12, a four-byte value gets the range [30, 34).
        start = entry.offset + 8;
    }
    const auto size = static_cast<std::size_t>(place->size);
    RawValue value;
    value.range = Range{tiff_start + start, tiff_start + start + size};
    value.bytes.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(start + size));
    value.type = entry.type;
    value.order = order_;
    return value;
}

namespace {

// The out-of-line range of a maker-note entry within the TIFF, or none.
std::optional<Range> out_of_line_range(const Tiff& tiff, const Entry& entry) {
    auto place = photo::tiff::place_of(entry, tiff.order());
    if (!place || place->in_entry) return std::nullopt;
    const std::size_t start = place->offset;
    if (start > tiff.bytes().size() || tiff.bytes().size() - start < place->size) return std::nullopt;
    return Range{start, start + static_cast<std::size_t>(place->size)};
}

}  // namespace

std::optional<Range> Tiff::maker_note_range(std::span<const Entry> ifd0_entries) const {
    auto pointer = std::find_if(ifd0_entries.begin(), ifd0_entries.end(),
                                [](const Entry& e) { return e.tag == exif_ifd_tag && e.count == 1; });
    if (pointer == ifd0_entries.end()) return std::nullopt;
    auto exif = ifd(u32(pointer->value));
    if (!exif) return std::nullopt;
    // The first maker-note entry decides, even when it has no usable out-of-line range.
    for (const Entry& entry : exif->entries) {
        if (entry.tag == maker_note_tag) return out_of_line_range(*this, entry);
    }
    return std::nullopt;
}

std::expected<std::optional<ExifBlock>, EmbedRefusal> exif_block(Bytes jpeg) {
    auto walked = ZEV_TRY(header_segments(jpeg));
    for (const Segment& segment : walked.segments) {
        if (!is_exif_app1(jpeg, segment)) continue;
        // Four bytes of marker and length plus the six-byte signature: a segment at 2 puts the
        // TIFF block at 12.
        const std::size_t tiff_start = segment.start + 10;
        // A first EXIF block that will not open is an error; later segments are not tried.
        auto tiff = ZEV_TRY(Tiff::over(jpeg.subspan(tiff_start, segment.end - tiff_start)));
        return ExifBlock{tiff, tiff_start};
    }
    return std::optional<ExifBlock>{};
}

std::expected<std::optional<RawValue>, EmbedRefusal> copyright_value(Bytes jpeg) {
    auto block = ZEV_TRY(exif_block(jpeg));
    if (!block) return std::optional<RawValue>{};
    const Tiff& tiff = block->tiff;
    auto ifd = ZEV_TRY(tiff.ifd(tiff.ifd0_offset()));
    std::optional<RawValue> copyright;
    for (const Entry& entry : ifd.entries) {
        if (entry.tag != copyright_tag) continue;
        auto value = ZEV_TRY(tiff.raw_value(entry, block->tiff_start));
        copyright = std::move(value);
    }
    return copyright;
}

std::expected<std::optional<std::string>, EmbedRefusal> read_field(Bytes jpeg) {
    auto value = ZEV_TRY(copyright_value(jpeg));
    // Type 2 is TIFF's ASCII.
    if (!value || value->type != 2) return std::optional<std::string>{};
    const auto& bytes = value->bytes;
    // Without a NUL the whole value is taken; "AB\0CD" gives "AB", and a value starting with NUL
    // gives an empty string, not none.
    auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return text::utf8::lossy(Bytes(bytes.data(), static_cast<std::size_t>(nul - bytes.begin())));
}

std::expected<std::optional<TagFields>, EmbedRefusal> tag_fields(Bytes jpeg) {
    auto block = ZEV_TRY(exif_block(jpeg));
    if (!block) return std::optional<TagFields>{};
    const Tiff& tiff = block->tiff;
    const std::size_t tiff_start = block->tiff_start;
    auto ifd = ZEV_TRY(tiff.ifd(tiff.ifd0_offset()));

    TagFields fields;
    std::optional<std::size_t> exif_offset;
    for (const Entry& entry : ifd.entries) {
        if (entry.tag == tagger_tag) {
            auto value = ZEV_TRY(tiff.raw_value(entry, tiff_start));
            fields.tagger.push_back(std::move(value));
        } else if (entry.tag == copyright_tag) {
            auto value = ZEV_TRY(tiff.raw_value(entry, tiff_start));
            fields.copyright = std::move(value);
        } else if (entry.tag == exif_ifd_tag && entry.count == 1) {
            // Only noted here and followed after the loop, so IFD0's tagger values come first
            // wherever the pointer entry stands.
            exif_offset = tiff.u32(entry.value);
        }
    }
    if (exif_offset) {
        auto exif = ZEV_TRY(tiff.ifd(*exif_offset));
        for (const Entry& entry : exif.entries) {
            if (entry.tag == tagger_tag) {
                auto value = ZEV_TRY(tiff.raw_value(entry, tiff_start));
                fields.tagger.push_back(std::move(value));
            } else if (entry.tag == maker_note_tag) {
                auto range = out_of_line_range(tiff, entry);
                // The last maker note counts: one without an out-of-line range clears an earlier
                // one, and is not an error.
                fields.maker_note.reset();
                if (range) fields.maker_note = Range{tiff_start + range->start, tiff_start + range->end};
            } else if (entry.tag == user_comment_tag) {
                auto value = ZEV_TRY(tiff.raw_value(entry, tiff_start));
                fields.user_comment = std::move(value);
            }
        }
    }
    return fields;
}

}  // namespace ifd0
}  // namespace zev::photo
