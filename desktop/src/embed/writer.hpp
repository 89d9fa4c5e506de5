#pragma once

// Writing a code value into a photo file's metadata.
//
// The code value (the provider's code prefix followed by the codes joined by
// ",") goes into the IFD0 Copyright field (0x8298, ASCII) of the EXIF block;
// a JPEG's XMP dc:rights and IPTC 2:116 mirrors that already exist are
// rewritten to the same text, and a PNG's XMP iTXt chunk likewise. Code text
// left elsewhere by earlier writes or other tagging tools is cut out by
// overwriting it with zero bytes, never by removing bytes, and never inside a
// camera maker note. A write that would leave code text anywhere other than
// where the new value stands is refused (`CodeUncut`).
//
// Every function is pure: photo bytes in, new bytes or an `EmbedRefusal` out.
// The image data (a JPEG's scan, a PNG's IDAT run) is never changed. An empty
// value clears the codes: the Copyright becomes an empty text.
//
// Callers outside this module need only `cut::write_codes` (JPEG),
// `png::write_codes` (PNG) or `Cut::write` (either, see digests.hpp).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/src/photo/ifd0.hpp"

namespace zev::embed {

using PhotoBytes = std::vector<std::uint8_t>;

namespace cut {

// The JPEG writer: the file with `value` in its Copyright field and mirrors,
// or NotJpeg / TruncatedJpeg / MalformedExif / SegmentTooLarge /
// ValueHoldsNul / ValueNotAscii / Unchecked / CodeUncut.
std::expected<PhotoBytes, photo::EmbedRefusal> write_codes(zev::Bytes jpeg, std::string_view prefix,
                                                           std::string_view value);
// The same written into `out`, whose room is reused (`out` is left in an
// unspecified state on a refusal).
std::expected<void, photo::EmbedRefusal> write_codes_into(zev::Bytes jpeg, std::string_view prefix,
                                                          std::string_view value, PhotoBytes& out);

// Zeroes the code text in the 0x2043 tagger values and in the UserComment
// text (after its 8-byte character-code header), sparing the maker note. The
// length never changes; nothing changes without a prefix or when the fields
// do not read.
void cut_tagger_fields(std::span<std::uint8_t> jpeg, std::string_view prefix);

}  // namespace cut

namespace ifd0 {

using photo::ifd0::Order;
using photo::ifd0::Range;

// Checks the value (NUL first, then non-ASCII), writes it with `write_tag`,
// then rewrites the XMP and IPTC mirrors of the result to the same text.
std::expected<PhotoBytes, photo::EmbedRefusal> write_field_cutting(Bytes jpeg, std::string_view value,
                                                                   std::string_view prefix);

// Writes the value into IFD0's Copyright field: a new EXIF block when there
// is none, else a patch in place of the old slot when that is safe, else a
// new IFD0 appended to the TIFF. The old value's code text is cut.
std::expected<PhotoBytes, photo::EmbedRefusal> write_tag(Bytes jpeg, std::string_view value, std::string_view prefix);

// Zeroes, in `working`, the code text that `unpatched` holds within `search`
// (TIFF offsets), except offsets within `kept` and spans overlapping the
// maker note.
void cut_old_codes(std::span<std::uint8_t> working, Bytes unpatched, Range search, Range kept, std::string_view prefix,
                   std::optional<Range> maker_note);

// One 12-byte Copyright entry: tag 0x8298, type 2, `count`, then the value
// field as given.
void push_ascii_entry(std::vector<std::uint8_t>& buffer, Order order, std::uint32_t count,
                      const std::array<std::uint8_t, 4>& value);
// FF E1, the length (TIFF + 8, big-endian), "Exif\0\0", the TIFF.
void push_exif_segment(std::vector<std::uint8_t>& buffer, Bytes tiff);

}  // namespace ifd0

namespace png {

// The PNG writer: the file with `value` in its first eXIf chunk's Copyright
// (a new eXIf chunk before the first IDAT when it has none) and in the rights
// of its first XMP iTXt chunk when that has one; every other chunk copied
// byte for byte. Refusals as the JPEG writer's, and MalformedPng.
std::expected<PhotoBytes, photo::EmbedRefusal> write_codes(zev::Bytes png, std::string_view prefix,
                                                           std::string_view value);

}  // namespace png
}  // namespace zev::embed
