/*
 * Checks how carried code text is found and judged, working upward from one string, through byte
 * positions and XML decoding, to whole JPEG headers and PNG files. Small helpers build an
 * in-memory picture with chosen metadata, and the readers' answer is compared with codes, nothing,
 * unclear or unreadable. The later cases rest on the rules the early ones set: where a prefix
 * counts as a word start and where its code list ends. The checks used around writing get their
 * own cases, and two PNG cases also bound memory.
 */
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/carried_search.hpp"

#include <gtest/gtest.h>

// Fixture fixtures name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "desktop/tests/support/bounded_run.hpp"
#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::photo::carried {
namespace ZEV_TEST_FILE {

using testing::Bytes;
using testing::bytes_of;
using testing::Exif;
using testing::TiffField;

// Matching ignores case, so "code=" in a fixture counts as well. It is five bytes long, and the
// offsets expected below are counted with that length.
constexpr std::string_view prefix = "CODE=";

// Encoded on the first call and then shared by reference, since the cases differ in metadata and
// not in pixels.
const Bytes& picture() {
    static const Bytes image = testing::encode_jpeg(16, 16);
    return image;
}

// Takes the fixture by value so that it can fill in the image; cases name metadata only, and an
// image they set would be overwritten.
Bytes jpeg_header(testing::JpegFixture fixture) {
    fixture.image = picture();
    return testing::header_of(testing::make_jpeg(fixture));
}

Exif with_copyright(std::string text, testing::ByteOrder order = testing::ByteOrder::little) {
    Exif exif;
    exif.order = order;
    exif.model = "Test Body";
    exif.ifd0_extra.push_back(TiffField::ascii(0x8298, std::move(text)));
    return exif;
}

// Type 7 is TIFF's UNDEFINED, whose count is in bytes, so the value's size serves as the count.
// The user comment and maker note fields below use this type.
TiffField undefined(std::uint16_t tag, const Bytes& value) {
    return TiffField::raw(tag, 7, static_cast<std::uint32_t>(value.size()), value);
}

Carried codes(std::initializer_list<std::string> list) { return Carried::of(CodeSet(list)); }

// Nothing means that no prefix starts a word in the text; unclear means that one does, but the
// text as a whole is not one well-formed code list.
TEST(CodeText, ReadsOneCleanCodeTextAndNothingElse) {
    struct Case {
        std::string_view text;
        Said said;
    };
    // Outer blanks and blanks around commas are dropped, codes are lower-cased and duplicates
    // merge, so "CODE=ab12,ab12" gives one code. An empty list, a trailing comma, a non-ASCII
    // byte, words in front or a second prefix each turn the whole text unclear instead of yielding
    // the part that reads well. A letter or digit before the prefix hides it, hence nothing for
    // "9CODE=ab12".
    const Case cases[] = {
        {"CODE=AB12,cd34", Said::of({"ab12", "cd34"})},
        {"  code=ab12 , CD34\n", Said::of({"ab12", "cd34"})},
        {"CODE=ab12,ab12", Said::of({"ab12"})},
        {"CODE=", Said::unclear()},
        {"CODE=ab12,", Said::unclear()},
        {"CODE=ab\xC3\xA9", Said::unclear()},
        {"Studio Ltd CODE=ab12", Said::unclear()},
        {"CODE=ab12 CODE=cd34", Said::unclear()},
        {"XCODE=ab12", Said::nothing()},
        {"9CODE=ab12", Said::nothing()},
        {"no code here", Said::nothing()},
        {"", Said::nothing()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_says(c.text, prefix), c.said);
    }
    // An empty prefix would match at every position, so it has to mean that there is nothing to
    // look for.
    EXPECT_EQ(text_says("CODE=ab12", ""), Said::nothing());
}

TEST(CodePlaces, WordStartsInThreeEncodings) {
    // Preceded by a space, a quote, '>' or a byte above 0x7F: a place; glued: not.
    const Bytes text = bytes_of(
        " CODE=a \"code=b >CODE=c \xE9"
        "CODE=d xCODE=e 7CODE=f");
    // Offsets point at the prefix itself, not at the character before it: the quote is byte 8 and
    // its match 9, the 0xE9 byte is 24 and its match 25. The last two prefixes follow 'x' and '7'
    // and are left out.
    EXPECT_EQ(positions_in(text, prefix, Units::Utf8), (std::vector<std::size_t>{1, 9, 17, 25}));
    EXPECT_EQ(positions_in(bytes_of("CODE=a"), prefix, Units::Utf8), (std::vector<std::size_t>{0}));

    Bytes utf16 = {0x41};  // odd offset
    // Each character becomes two bytes, low byte first, after the single leading byte. The match
    // is therefore at offset 1, which a search stepping over even offsets would miss.
    for (char c : std::string_view("CODE=x")) utf16.insert(utf16.end(), {static_cast<std::uint8_t>(c), 0});
    EXPECT_EQ(positions_in(utf16, prefix, Units::Utf16Le), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(positions_in(utf16, prefix, Units::Utf8).empty());
    // Index 2 is the high byte of 'C', so the unit becomes 0x0143 although its low byte still
    // matches.
    utf16[2] = 0x01;  // a unit whose zero byte is not zero never matches
    EXPECT_TRUE(positions_in(utf16, prefix, Units::Utf16Le).empty());
}

TEST(CodePlaces, CodeTextEnds) {
    struct Case {
        std::string_view text;
        std::size_t end;
    };
    // The end is exclusive and excludes a comma that no code follows. In the first row "CODE=ab12"
    // fills bytes 0 to 8 and ",cd34" runs to 13, giving 14; the following ", Family" is left as
    // prose. "CD34" and "9x" continue a list, while the capitalised "Word" does not, so that row
    // ends at 9. With no first code the end is 5, right after the prefix.
    const Case cases[] = {
        {"CODE=ab12,cd34, Family photo", 14},
        {"CODE=ab12 , cd34", 16},
        {"CODE=ab12,CD34", 14},
        {"CODE=ab12,9x", 12},
        {"CODE=,ab", 5},
        {"CODE=ab12,Word", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(code_end_in(bytes_of(c.text), 0, prefix.size(), Units::Utf8), c.end);
    }
    // A range starting right at a glued prefix still reports it.
    const Bytes glued = bytes_of("xCODE=ab");
    // The 'x' lies outside the searched range, so the word-start rule does not see it. Ranges are
    // half-open: the prefix starts at 1 and the code ends at 8, the size of the text.
    EXPECT_EQ(code_ranges_within(glued, Range{1, glued.size()}, prefix), (std::vector<Range>{{1, 8}}));
}

TEST(CodePlaces, XmlReferencesSpellThePrefix) {
    const mirrors::Packets none;
    // 67 is the decimal and 0x43 the hexadecimal number of 'C'. The place is the offset of the '&'
    // in the raw bytes, 2 here, not an offset in the decoded text.
    EXPECT_EQ(places(bytes_of("x &#67;ODE=ab"), prefix, none), (std::set<std::size_t>{2}));
    EXPECT_EQ(places(bytes_of("x &#x43;ODE=ab"), prefix, none), (std::set<std::size_t>{2}));
    // Upper-case X: the windowed decoder resolves it; the packet decoder keeps a
    // span, which may stand for one prefix character.
    EXPECT_EQ(referenced_places(bytes_of("x &#X43;ODE=ab"), prefix, ReferenceMode::WordStart),
              (std::set<std::size_t>{2}));
    const auto decoded = xml_decoded(traced(bytes_of("&#X43;ODE"), Range{0, 9}));
    // The span covers the six raw bytes of "&#X43;", from the '&' through the ';'.
    EXPECT_EQ(decoded.spans, (std::vector<Span>{{0, 6}}));
    // An entity the decoder does not know could stand for the missing 'C', so the place is
    // reported at its '&', offset 3, rather than passed over.
    const Bytes packet = bytes_of("<a>&unknown;ODE=ab</a>");
    mirrors::Packets whole;
    whole.standard.push_back(Range{0, packet.size()});
    EXPECT_EQ(places(packet, prefix, whole), (std::set<std::size_t>{3}));
    // A comment is copied raw by the packet decoder.
    EXPECT_EQ(xml_decoded(traced(bytes_of("<!--&amp;-->"), Range{0, 12})).bytes.size(), 12u);
    // An '&' with no ';' in reach stays literal.
    EXPECT_FALSE(spells_prefix(bytes_of("&#67ODE=xxxxxxxxx;"), prefix));
}

// Puts the code in one place at a time, so a reader that skips that place fails its own row. The
// last row fills three places at once and expects them to agree as sets, whatever their case or
// order.
TEST(CarriedJpeg, EachCodePlaceReadsAsCodes) {
    Exif ascii_comment;
    ascii_comment.exif_extra.push_back(undefined(0x9286, testing::user_comment_ascii("CODE=AB12")));
    Exif unicode_le;  // BOM FF FE in a big-endian TIFF: read little-endian
    unicode_le.order = testing::ByteOrder::big;
    unicode_le.exif_extra.push_back(undefined(0x9286, testing::user_comment_unicode(u"CODE=ab12", false, true)));
    // Without a BOM the UTF-16 text follows the byte order of the TIFF around it, big-endian here.
    Exif unicode_be;
    unicode_be.order = testing::ByteOrder::big;
    unicode_be.exif_extra.push_back(undefined(0x9286, testing::user_comment_unicode(u"CODE=ab12", true, false)));
    Exif tagger;
    tagger.exif_extra.push_back(TiffField::ascii(0x2043, "CODE=ab12"));

    struct Case {
        std::string_view name;
        testing::JpegFixture fixture;
    };
    const Case cases[] = {
        {"copyright", {.exif = with_copyright("CODE=AB12")}},
        {"copyright big-endian", {.exif = with_copyright("CODE=ab12", testing::ByteOrder::big)}},
        {"ascii user comment", {.exif = ascii_comment}},
        {"unicode user comment with BOM", {.exif = unicode_le}},
        {"unicode user comment in TIFF order", {.exif = unicode_be}},
        {"tagger field", {.exif = tagger}},
        {"xmp rights", {.xmp = testing::xmp_packet("CODE=ab12")}},
        {"xmp rights with references", {.xmp = testing::xmp_packet("&#67;ODE=ab12")}},
        {"xmp rights hex reference", {.xmp = testing::xmp_packet("&#x63;ode=AB12")}},
        {"iptc", {.iptc = {{2, 116, "CODE=ab12"}}}},
        {"every mirror, case and order aside",
         {.exif = with_copyright("CODE=ab12,cd34"),
          .xmp = testing::xmp_packet("code=CD34, AB12"),
          .iptc = {{2, 116, "CODE=cd34,ab12"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected codes hang on the row's name: only the row starting with "every" expects
        // two, so renaming it changes what is checked.
        const Carried expected = c.name.starts_with("every") ? codes({"ab12", "cd34"}) : codes({"ab12"});
        EXPECT_EQ(in_jpeg_header(jpeg_header(c.fixture), prefix), expected);
    }
}

TEST(CarriedJpeg, StrayOrDisagreeingTextIsUnclear) {
    Exif jis;
    // The first eight bytes of a user comment name its character set. The explicit length 9 keeps
    // the embedded zeros, which a plain literal would cut at the first one.
    jis.exif_extra.push_back(undefined(0x9286, bytes_of(std::string_view("JIS\0\0\0\0\0x", 9))));
    const std::string guid(32, 'A');
    struct Case {
        std::string_view name;
        testing::JpegFixture fixture;
        Carried expected;
    };
    const Case cases[] = {
        {"comment segment beside a clean copyright",
         {.exif = with_copyright("CODE=ab12"), .extra = {testing::comment_segment("CODE=ab12")}},
         Carried::unclear()},
        {"copyright and xmp disagree",
         {.exif = with_copyright("CODE=ab12"), .xmp = testing::xmp_packet("CODE=cd34")},
         Carried::unclear()},
        {"prefix in another xmp element",
         {.xmp = testing::xmp_packet_without_rights("<dc:title>CODE=ab12</dc:title>")},
         Carried::unclear()},
        {"rights in a CDATA section", {.xmp = testing::xmp_packet("<![CDATA[CODE=ab12]]>")}, Carried::unclear()},
        {"JIS user comment", {.exif = jis}, Carried::unclear()},
        {"code split over extended XMP chunks in reverse order",
         {.exif = with_copyright("CODE=ab12"),
          .extra = {testing::extended_xmp_segment(guid, 12, 6, "E=ab12"),
                    testing::extended_xmp_segment(guid, 12, 0, "x COD")}},
         Carried::unclear()},
        {"no code", {.exif = with_copyright("Studio Ltd")}, Carried::nothing()},
        {"glued prefix", {.exif = with_copyright("XCODE=ab12")}, Carried::nothing()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_jpeg_header(jpeg_header(c.fixture), prefix), c.expected);
    }
}

TEST(CarriedJpeg, BlankUserCommentsSayNothing) {
    Exif blank;
    // Eight zero bytes mark an undefined character set and four blanks follow. Cameras' empty
    // comments must not count as unclear, unlike the JIS comment above.
    blank.exif_extra.push_back(undefined(0x9286, bytes_of(std::string_view("\0\0\0\0\0\0\0\0    ", 12))));
    EXPECT_EQ(in_jpeg_header(jpeg_header({.exif = blank}), prefix), Carried::nothing());
}

TEST(CarriedJpeg, ExtendedXmpIsJoinedByGuidAndOffset) {
    const std::string guid(32, 'B');
    const Bytes header = jpeg_header({.extra = {testing::extended_xmp_segment(guid, 12, 6, "&#69;=ab12"),
                                                testing::extended_xmp_segment(guid, 12, 0, "x COD")}});
    // The start-of-scan marker is appended at the end, so offsets found in this copy hold for the
    // header as well.
    Bytes with_sos = header;
    with_sos.insert(with_sos.end(), {0xFF, 0xDA});
    auto ranges = mirrors::mirror_ranges(with_sos);
    ASSERT_TRUE(ranges);
    ASSERT_EQ(ranges->packets.extended.size(), 2u);
    // The 'C' of the second segment's piece is where the prefix starts.
    const auto found = places(header, prefix, ranges->packets);
    // Stops the test before an empty set would be dereferenced below.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(header[*found.begin()], 'C');
}

TEST(CarriedJpeg, MakerNoteIsExceptedWhenWeighingButNotFromSaysPrefix) {
    Exif exif = with_copyright("CODE=ab12");
    exif.exif_extra.push_back(undefined(0x927C, bytes_of("Maker CODE=zz99 notes")));
    const Bytes header = jpeg_header({.exif = exif});
    EXPECT_EQ(in_jpeg_header(header, prefix), codes({"ab12"}));
    EXPECT_EQ(says_prefix(header, prefix), true);

    Exif clean;
    clean.exif_extra.push_back(undefined(0x927C, bytes_of("Maker CODE=zz99 notes")));
    EXPECT_EQ(in_jpeg_header(jpeg_header({.exif = clean}), prefix), Carried::nothing());
}

TEST(CarriedJpeg, BrokenMetadataIsUnreadable) {
    // The TIFF header is little-endian and puts its first directory at offset 0xFFFF, far past the
    // end of this 14-byte block.
    Bytes broken_tiff = bytes_of(std::string_view("Exif\0\0II*\0\xFF\xFF\0\0", 14));
    const Bytes header = jpeg_header({.first = {testing::jpeg_segment(0xE1, broken_tiff)}});
    EXPECT_EQ(in_jpeg_header(header, prefix), Carried::unreadable());
    // Resource 0x0404 holds IPTC data, 6 bytes here. The record's length 0x8001 has the high bit
    // set, meaning that one further byte gives the real length; that byte is 'x', 120, with no
    // data after it.
    Bytes bad_iptc =
        bytes_of(std::string_view("Photoshop 3.0\0"
                                  "8BIM\x04\x04\0\0\0\0\0\x06\x1C\x02\x74\x80\x01x",
                                  32));
    EXPECT_EQ(in_jpeg_header(jpeg_header({.first = {testing::jpeg_segment(0xED, bad_iptc)}}), prefix),
              Carried::unreadable());
    EXPECT_EQ(in_jpeg_header(jpeg_header({.exif = with_copyright("CODE=a")}), ""), Carried::nothing());
}

TEST(WriteChecks, SaysOtherThanAndUnreadWithPrefix) {
    const testing::JpegFixture clean{
        .exif = with_copyright("CODE=ab12"), .xmp = testing::xmp_packet("CODE=ab12"), .iptc = {{2, 116, "CODE=ab12"}}};
    EXPECT_EQ(says_other_than(jpeg_header(clean), prefix, "CODE=ab12"), false);
    EXPECT_EQ(says_other_than(jpeg_header(clean), prefix, "CODE=cd34"), true);
    testing::JpegFixture stray = clean;
    stray.extra.push_back(testing::comment_segment("CODE=ab12"));
    // The stray comment holds the expected text, yet the answer is true, since it stands outside
    // the code places.
    EXPECT_EQ(says_other_than(jpeg_header(stray), prefix, "CODE=ab12"), true);
    EXPECT_EQ(says_prefix(jpeg_header({.exif = with_copyright("Studio")}), prefix), false);
    // No value means that the bytes could not be judged, which differs from false. Callers have to
    // compare the value, as testing the optional itself only tells whether there is one.
    EXPECT_EQ(says_prefix(bytes_of("not a jpeg"), prefix), std::nullopt);
    EXPECT_EQ(says_prefix(jpeg_header(clean), ""), false);

    // A broken TIFF whose bytes spell the prefix in UTF-16.
    Bytes broken = bytes_of(std::string_view("Exif\0\0II*\0\xFF\xFF\0\0", 14));
    for (char c : std::string_view("CODE=ab")) broken.insert(broken.end(), {static_cast<std::uint8_t>(c), 0});
    EXPECT_TRUE(unread_with_prefix(jpeg_header({.first = {testing::jpeg_segment(0xE1, broken)}}), prefix));
    // The prefix is present here, but in metadata that opens, so it does not count as unread.
    EXPECT_FALSE(unread_with_prefix(jpeg_header(clean), prefix));
}

Bytes png_with(testing::PngFixture fixture) { return testing::make_png(fixture); }

TEST(CarriedPng, ExifAndXmpRead) {
    Exif exif = with_copyright("CODE=ab12");
    EXPECT_EQ(in_png(png_with({.exif = exif}), prefix), codes({"ab12"}));
    // The Exif chunk may start with the identifier that JPEG uses before its TIFF data; it reads
    // the same with or without it.
    EXPECT_EQ(in_png(png_with({.exif = exif, .exif_with_identifier = true}), prefix), codes({"ab12"}));
    EXPECT_EQ(in_png(png_with({.xmp = testing::xmp_packet("CODE=ab12")}), prefix), codes({"ab12"}));
    EXPECT_EQ(in_png(png_with({.xmp = testing::xmp_packet("CODE=ab12"), .xmp_compressed = true}), prefix),
              codes({"ab12"}));
    EXPECT_EQ(in_png(png_with({.exif = exif, .xmp = testing::xmp_packet("code=AB12")}), prefix), codes({"ab12"}));
    EXPECT_EQ(in_png(png_with({.exif = exif, .xmp = testing::xmp_packet("CODE=cd34")}), prefix), Carried::unclear());
    EXPECT_EQ(in_png(png_with({}), prefix), Carried::nothing());
    EXPECT_EQ(in_png(png_with({}), ""), Carried::nothing());
    // With an empty prefix this answers true, the opposite of says_prefix on a JPEG header.
    EXPECT_EQ(png_says(png_with({}), "", std::nullopt), true);
    EXPECT_EQ(png_says(png_with({.exif = exif}), prefix, "CODE=ab12"), false);
    // With no allowed text given, the same file that passed with "CODE=ab12" answers true, as any
    // code text is then too much.
    EXPECT_EQ(png_says(png_with({.exif = exif}), prefix, std::nullopt), true);
}

TEST(CarriedPng, CompressedTextPastTheFilesAllowanceIsUnclearAndCostsLittle) {
    // 200 zTXt chunks of 16 MiB each: 3.2 GB inflated were held at once.
    const Bytes bomb = testing::text_bomb_png(200);
    // The answer has to be unclear, not nothing: text left uninflated may hold a prefix. The
    // growth limit of 256 MiB equals 16 of the 200 texts.
    const auto run =
        testing::run_bounded(std::uint64_t{1} << 30, [&] { return in_png(bomb, prefix) == Carried::unclear(); });
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.answered);
    EXPECT_LT(run.peak_growth, std::uint64_t{256} << 20);
    // Within the allowance the texts are read as before.
    EXPECT_EQ(in_png(testing::text_bomb_png(1), prefix), Carried::nothing());
}

TEST(CarriedPng, AnInflatedSixteenMebibytePacketIsSearchedInLittleMemory) {
    // A reference sends the whole packet through the XML decoding; one offset
    // kept per decoded byte cost about 256 MiB, twice.
    std::string filler = "<x:note>Tom &amp; Jerry &#67;ODX=1</x:note>\n";
    filler.reserve(16u << 20);
    while (filler.size() < (16u << 20) - 4096) filler += "<x:line>a plain line of text in the packet</x:line>\n";
    const Bytes png = png_with({.xmp = testing::xmp_packet("CODE=ab12") + filler, .xmp_compressed = true});
    filler = std::string();
    const auto run =
        testing::run_bounded(std::uint64_t{1} << 30, [&] { return in_png(png, prefix) == Carried::of({"ab12"}); });
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.answered);
    // Even one eight-byte offset per decoded byte would need 16 Mi times 8, or 128 MiB, and break
    // this limit.
    EXPECT_LT(run.peak_growth, std::uint64_t{100} << 20);
}

TEST(CarriedPng, TextElsewhereIsUnclearAndGarbageUnreadable) {
    // A text chunk is no code place, so a well-formed code in it is stray, also when the chunk
    // follows the image data.
    const Bytes text = testing::png_chunk("tEXt", bytes_of(std::string_view("Comment\0CODE=ab12", 17)));
    EXPECT_EQ(in_png(png_with({.after_idat = {text}}), prefix), Carried::unclear());
    // After the keyword and its zero comes compression method 0, then bytes that are no zlib
    // stream. What cannot be inflated cannot be ruled out, so the answer is unclear; the colour
    // profile below is treated alike.
    const Bytes bad_ztxt = testing::png_chunk("zTXt", bytes_of(std::string_view("Comment\0\0garbage", 16)));
    EXPECT_EQ(in_png(png_with({.before_idat = {bad_ztxt}}), prefix), Carried::unclear());
    const Bytes bad_iccp = testing::png_chunk("iCCP", bytes_of(std::string_view("icc\0\0garbage", 12)));
    EXPECT_EQ(in_png(png_with({.before_idat = {bad_iccp}}), prefix), Carried::unclear());
    EXPECT_EQ(png_says(png_with({.before_idat = {bad_iccp}}), prefix, std::nullopt), true);

    const Bytes garbage_exif = testing::png_chunk("eXIf", bytes_of("garbage"));
    const Bytes png = png_with({.before_idat = {garbage_exif}});
    EXPECT_EQ(in_png(png, prefix), Carried::unreadable());  // a TIFF that will not open
    EXPECT_EQ(in_png(bytes_of("not a png"), prefix), Carried::unreadable());
    // The same bytes are unreadable to in_png, while this check gives no answer at all.
    EXPECT_EQ(png_says(bytes_of("not a png"), prefix, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zev::photo::carried
