#pragma once

// Pieces of photo headers that carry subject codes, for the code readers'
// tests: XMP packets with a dc:rights text, extended XMP segments, UserComment
// values and JPEG headers cut at their scan.

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::testing {

// An XMP packet whose dc:rights x-default text is `rights` as written (escape
// it yourself), with `padding` spaces before "<?xpacket end".
std::string xmp_packet(std::string_view rights, std::size_t padding = 0);
// An XMP packet with no dc:rights, holding `body` inside its description.
std::string xmp_packet_without_rights(std::string_view body);

// APP1 "http://ns.adobe.com/xmp/extension/\0", the 32-byte GUID, the full
// length, the piece's offset and the piece.
Bytes extended_xmp_segment(std::string_view guid32, std::uint32_t full_length, std::uint32_t offset,
                           std::string_view piece);

// UserComment values: "ASCII\0\0\0" + text; "UNICODE\0" + optional BOM + UTF-16 units.
Bytes user_comment_ascii(std::string_view text);
Bytes user_comment_unicode(std::u16string_view text, bool big_endian, bool with_bom);

// A COM segment holding `text`.
Bytes comment_segment(std::string_view text);

// The JPEG's bytes before its start-of-scan marker.
Bytes header_of(const Bytes& jpeg);

}  // namespace zev::testing
