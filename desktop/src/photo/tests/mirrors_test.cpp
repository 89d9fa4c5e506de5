/*
 * Checks the copies of the rights text that a JPEG keeps outside its Exif block, in an XMP packet
 * and in IPTC datasets. rights_text and datasets locate the text, unescape decodes it, and
 * packet_with_rights writes a new one. mirrored applies a new text to the requested kinds across a
 * whole file, and read_mirrors reads the result back. A mirror that is absent is not created, so
 * such a file comes back unchanged. The helpers build the Photoshop segment by hand, so that its
 * digest can start out stale.
 */
#include "desktop/src/photo/mirrors.hpp"

#include <botan/hash.h>
#include <gtest/gtest.h>

#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

// Fixtures name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zev::photo::mirrors {
namespace ZEV_TEST_FILE {

using testing::Bytes;
using testing::bytes_of;

// Gives a missing range its own text, so that it cannot be mistaken for an empty one.
std::string text_of(Bytes bytes, std::optional<Range> range) {
    if (!range) return "<none>";
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(range->start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(range->end));
}

TEST(XmpRights, FindsTheXDefaultTextUnderAnyDeclaredPrefix) {
    struct Case {
        std::string_view name;
        std::string packet;
        std::string_view rights;
    };
    // Binds the Dublin Core namespace to another prefix and uses single quotes, so a search for a
    // fixed "dc:rights" or for double quotes would miss it.
    const std::string purl =
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
        "xmlns:purl=\"http://purl.org/dc/elements/1.1/\">"
        "<purl:rights><rdf:Alt><rdf:li xml:lang='x-default'>CODE=a1</rdf:li></rdf:Alt></purl:rights></rdf:RDF>";
    // The finder goes by the declared namespace and the x-default language. A declaration with
    // blanks around '=' is not recognised, so nothing is found. In the last case dc:rightsHolder
    // shares its first letters with dc:rights and must not match, and the German entry is passed
    // over to reach "y".
    const Case cases[] = {
        {"plain", testing::xmp_packet("CODE=a1"), "CODE=a1"},
        {"other prefix, single quotes", purl, "CODE=a1"},
        {"blanks around '='",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:dc = "
         "\"http://purl.org/dc/elements/1.1/\">"
         "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">x</rdf:li></rdf:Alt></dc:rights></rdf:RDF>",
         "<none>"},
        {"only other languages",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:rights><rdf:Alt><rdf:li xml:lang=\"de\">x</rdf:li></rdf:Alt></dc:rights></rdf:RDF>",
         "<none>"},
        {"second alternative",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:rightsHolder>no</dc:rightsHolder><dc:rights><rdf:Alt><rdf:li xml:lang=\"de\">x</rdf:li>"
         "<rdf:li xml:lang=\"x-default\">y</rdf:li></rdf:Alt></dc:rights></rdf:RDF>",
         "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = bytes_of(c.packet);
        EXPECT_EQ(text_of(packet, rights_text(packet)), c.rights);
    }
}

TEST(XmpRights, UnescapeDecodesWhatResolves) {
    struct Case {
        std::string_view raw;
        std::string_view text;
    };
    // Whatever does not resolve stays as written: a reference without digits, the surrogate
    // 0xD800, 4294967296 (2^32, too large for 32 bits), a name outside XML's five, or a missing
    // semicolon. A plus sign before the digits is accepted. A byte that is not valid UTF-8 becomes
    // U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#67;&#x43;&#X43;", "CCC"},
        {"&#+67;&#x+43;", "CC"},
        {"&#;&#x;&#+;", "&#;&#x;&#+;"},
        {"&#xD800;", "&#xD800;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&nbsp;", "&nbsp;"},
        {"&amp", "&amp"},
        {"ab\xFF", "ab\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(unescape(bytes_of(c.raw)), c.text);
    }
}

TEST(XmpRights, RewriteKeepsThePacketLengthThroughItsPadding) {
    // The old text has 21 bytes. The shorter one has 11, so the padding must grow by 10; the
    // longer one has 31, so it must give up 10.
    const Bytes old_packet = bytes_of(testing::xmp_packet("CODE=abcdefghijklmnop", 2048));
    const auto shorter = packet_with_rights(old_packet, "CODE=abcdef");
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->size(), old_packet.size());
    EXPECT_EQ(packet_rights(*shorter), "CODE=abcdef");

    const auto longer = packet_with_rights(old_packet, "CODE=abcdefghijklmnopqrstuvwxyz");
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->size(), old_packet.size());

    const Bytes unpadded = bytes_of(testing::xmp_packet("CODE=a"));
    // "CODE=a" has 6 bytes and the escaped new text 17, since '&' becomes five bytes and '<' four.
    // The quote needs no escape in element text.
    const auto grown = packet_with_rights(unpadded, "CODE=a&b<\"");
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->size(), unpadded.size() + 11);  // the one-byte padding cannot absorb 11
    EXPECT_EQ(text_of(*grown, rights_text(*grown)), "CODE=a&amp;b&lt;\"");
    // A packet without a rights element gives no result: the text is replaced, not added.
    EXPECT_FALSE(packet_with_rights(bytes_of(testing::xmp_packet_without_rights("")), "x"));
}

TEST(Iptc, DatasetsAreStrict) {
    // One dataset is a 0x1C tag marker, record 2, number 0x74 (116), a two-byte length and the
    // value. A length with its high bit set marks the extended form and is refused, and so is a
    // stray byte after the last dataset.
    EXPECT_EQ(datasets(bytes_of(std::string_view("\x1C\x02\x74\x00\x01x", 6)))->size(), 1u);
    EXPECT_EQ(datasets(bytes_of(std::string_view("\x1C\x02\x74\x80\x01x", 6))).error(), EmbedRefusal::MalformedExif);
    EXPECT_EQ(datasets(bytes_of(std::string_view("\x1C\x02\x74\x00\x01x\0", 7))).error(), EmbedRefusal::MalformedExif);
}

// Computes the expected digest apart from the code under test.
Bytes md5(const Bytes& data) {
    auto hash = Botan::HashFunction::create_or_throw("MD5");
    hash->update(data.data(), data.size());
    const auto digest = hash->final();
    return Bytes(digest.begin(), digest.end());
}

// An APP13 with a 0x0404 resource of the datasets and a 16-byte 0x0425 digest.
Bytes photoshop_segment(const Bytes& iim) {
    Bytes body = bytes_of(std::string_view("Photoshop 3.0\0", 14));
    // Appends one resource: "8BIM", the id, an empty two-byte name and a big-endian size whose
    // upper half is fixed at zero, so data must stay below 64 KiB. Odd data gets a pad byte that
    // the size does not count.
    auto resource = [&](std::uint16_t id, const Bytes& data) {
        body.insert(body.end(),
                    {'8', 'B', 'I', 'M', static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0, 0, 0,
                     static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())});
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() % 2 == 1) body.push_back(0);
    };
    resource(0x0404, iim);
    // A filler digest that does not match the datasets, so the test can tell that it was
    // recomputed.
    resource(0x0425, Bytes(16, 0xAA));
    return testing::jpeg_segment(0xED, body);
}

// Writes the length into one byte, so a value may have at most 255 bytes.
Bytes dataset(std::uint8_t number, std::string_view value) {
    Bytes out = {0x1C, 0x02, number, 0, static_cast<std::uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

TEST(Mirrored, RewritesOnlyMirrorsThatExist) {
    const Bytes image = testing::encode_jpeg(8, 8);
    const MirrorKind both[] = {MirrorKind::Iptc, MirrorKind::Xmp};

    testing::Exif exif;
    exif.ifd0_extra = {testing::TiffField::ascii(0x8298, "CODE=a1")};
    const Bytes exif_only = testing::make_jpeg({.exif = exif, .image = image});
    EXPECT_EQ(mirrored(exif_only, "CODE=b2", both).value(), exif_only);

    Bytes iim = dataset(5, "title");
    // Two rights datasets with different texts show that each one is rewritten, not just the
    // first.
    for (const Bytes& d : {dataset(116, "CODE=a1"), dataset(116, "old")}) iim.insert(iim.end(), d.begin(), d.end());
    const Bytes file = testing::make_jpeg(
        {.xmp = testing::xmp_packet("CODE=a1", 64), .extra = {photoshop_segment(iim)}, .image = image});
    auto written = mirrored(file, "CODE=b2", both);
    ASSERT_TRUE(written);
    auto read = read_mirrors(*written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->iptc, "CODE=b2");
    EXPECT_EQ(read->xmp, "CODE=b2");

    // Both 2:116 datasets carry the new text, the title is kept, and the
    // digest resource holds the MD5 of the new data.
    Bytes new_iim = dataset(5, "title");
    for (const Bytes& d : {dataset(116, "CODE=b2"), dataset(116, "CODE=b2")})
        new_iim.insert(new_iim.end(), d.begin(), d.end());
    const Bytes expected_digest = md5(new_iim);
    EXPECT_NE(std::search(written->begin(), written->end(), new_iim.begin(), new_iim.end()), written->end());
    EXPECT_NE(std::search(written->begin(), written->end(), expected_digest.begin(), expected_digest.end()),
              written->end());
    // The image data is carried over unchanged.
    EXPECT_TRUE(std::equal(image.end() - 100, image.end(), written->end() - 100));

    // An ordinary dataset has 15 bits for its length, so 32767 is the largest value and 32768 is
    // one too many.
    EXPECT_EQ(mirrored(file, std::string(32768, 'x'), both).error(), EmbedRefusal::SegmentTooLarge);
    const MirrorKind xmp_only[] = {MirrorKind::Xmp};
    // No XMP packet is there to rewrite, so even the overlong text causes no refusal.
    EXPECT_EQ(mirrored(exif_only, std::string(32768, 'x'), xmp_only).value(), exif_only);
}

TEST(MirrorRangesOf, LocateBothTexts) {
    const Bytes header = testing::header_of(testing::make_jpeg({.xmp = testing::xmp_packet("CODE=&amp;x"),
                                                                .iptc = {{2, 116, "CODE=i"}},
                                                                .image = testing::encode_jpeg(8, 8)}));
    // The marker goes on the end, so ranges found in this copy also index the shorter header.
    Bytes with_sos = header;
    with_sos.insert(with_sos.end(), {0xFF, 0xDA});
    auto ranges = mirror_ranges(with_sos);
    ASSERT_TRUE(ranges);
    EXPECT_EQ(text_of(header, ranges->iptc), "CODE=i");
    // The range covers the raw, still escaped bytes, whereas read_mirrors below returns the
    // decoded text.
    EXPECT_EQ(text_of(header, ranges->xmp), "CODE=&amp;x");
    EXPECT_EQ(ranges->packets.standard.size(), 1u);
    EXPECT_EQ(read_mirrors(with_sos)->xmp, "CODE=&x");
    EXPECT_EQ(read_mirrors(bytes_of("nope")).error(), EmbedRefusal::NotJpeg);
}

}  // namespace
}  // namespace zev::photo::mirrors
