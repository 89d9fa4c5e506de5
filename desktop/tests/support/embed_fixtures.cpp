/*
 * Assembles metadata values byte by byte for tests of code readers, and cuts a finished JPEG down
 * to its header. The XMP builders share one head and tail, with the caller's text placed between
 * them unescaped. The segment builders hand their bodies to jpeg_segment, which adds the marker
 * and length.
 */
#include "desktop/tests/support/embed_fixtures.hpp"

#include <stdexcept>

namespace zev::testing {

namespace {

// Leaves rdf:Description open: whatever is appended next becomes its content, and packet_tail
// closes the elements in reverse order.
constexpr std::string_view packet_head =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
constexpr std::string_view packet_tail =
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::string xmp_packet(std::string_view rights, std::size_t padding) {
    std::string body = "   <dc:rights>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">";
    body += rights;
    body += "</rdf:li>\n    </rdf:Alt>\n   </dc:rights>\n";
    std::string out(packet_head);
    out += body;
    out += packet_tail;
    // The spaces sit between the closing tag and the end marker, where a writer can grow the
    // packet without changing its total size.
    out += std::string(padding, ' ');
    out += "<?xpacket end=\"w\"?>";
    return out;
}

std::string xmp_packet_without_rights(std::string_view body) {
    std::string out(packet_head);
    out += body;
    out += packet_tail;
    out += "<?xpacket end=\"w\"?>";
    return out;
}

Bytes extended_xmp_segment(std::string_view guid32, std::uint32_t full_length, std::uint32_t offset,
                           std::string_view piece) {
    if (guid32.size() != 32) throw std::invalid_argument("a GUID is 32 bytes");
    // The explicit length 35 keeps the closing NUL, at which a plain conversion from the literal
    // would stop.
    Bytes body = bytes_of(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35));
    body.insert(body.end(), guid32.begin(), guid32.end());
    put_be32(body, full_length);
    put_be32(body, offset);
    body.insert(body.end(), piece.begin(), piece.end());
    return jpeg_segment(0xE1, body);
}

Bytes user_comment_ascii(std::string_view text) {
    Bytes out = bytes_of(std::string_view("ASCII\0\0\0", 8));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes user_comment_unicode(std::u16string_view text, bool big_endian, bool with_bom) {
    Bytes out = bytes_of(std::string_view("UNICODE\0", 8));
    auto put = [&](char16_t unit) {
        // Splitting by shifts makes the output independent of the host's byte order: 'C' (0x0043)
        // gives 43 00 little-endian and 00 43 big-endian.
        const auto hi = static_cast<std::uint8_t>(unit >> 8);
        const auto lo = static_cast<std::uint8_t>(unit);
        if (big_endian) {
            out.push_back(hi), out.push_back(lo);
        } else {
            out.push_back(lo), out.push_back(hi);
        }
    };
    // The mark goes through the same lambda as the text, so it comes out as FF FE or FE FF to
    // match the units after it.
    if (with_bom) put(0xFEFF);
    for (char16_t unit : text) put(unit);
    return out;
}

Bytes comment_segment(std::string_view text) { return jpeg_segment(0xFE, bytes_of(text)); }

Bytes header_of(const Bytes& jpeg) {
    // Walk the length-carrying segments from SOI to SOS.
    std::size_t at = 2;
    // Four bytes must remain, two for the marker and two for the length, before either is read.
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) break;
        if (jpeg[at + 1] == 0xDA) return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
        // The stored length counts its own two bytes but not the marker, so a length of 00 10
        // moves on by 2 + 16 = 18.
        at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
    }
    throw std::invalid_argument("no start-of-scan in the fixture");
}

}  // namespace zev::testing
