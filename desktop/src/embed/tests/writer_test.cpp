#include "desktop/src/embed/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/embed/digests.hpp"
#include "desktop/src/photo/mirrors.hpp"
#include "desktop/src/photo/png.hpp"
#include "desktop/src/photo/png_chunks.hpp"
#include "desktop/tests/support/code_corpus.hpp"
#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

// Fixtures name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zev::embed {
namespace ZEV_TEST_FILE {

using testing::Bytes;
using testing::bytes_of;
using testing::TiffField;

constexpr std::string_view prefix = "CODE=";

// Picks the reader by the file's signature. For a JPEG the search stops at the end of the header,
// so bytes of the image data cannot be taken for a code. A header that cannot be walked gives
// unreadable, which keeps a damaged file from passing as one that carries nothing.
photo::Carried read_back(const Bytes& file) {
    if (photo::png::has_signature(file)) return photo::carried::in_png(file, prefix);
    auto walked = photo::ifd0::header_segments(file);
    if (!walked) return photo::Carried::unreadable();
    return photo::carried::in_jpeg_header(zev::Bytes(file).first(walked->header_length), prefix);
}

// When the file cannot be cut, the expectation fails here and an empty view is returned, so two
// uncuttable files comparing equal still leave the test failed.
zev::Bytes image_data(const Bytes& file) {
    auto cut = Cut::of(file);
    EXPECT_TRUE(cut);
    return cut ? cut->data : zev::Bytes{};
}

bool same(zev::Bytes a, zev::Bytes b) { return std::ranges::equal(a, b); }

std::string text(zev::Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(WriteCodes, CorpusReadsBackItsCodesAndKeepsItsImageData) {
    for (const auto& file : testing::code_corpus()) {
        SCOPED_TRACE(file.name);
        auto written = Cut::write(file.png, file.bytes, prefix, "CODE=ab12,cd34");
        ASSERT_TRUE(written) << message(written.error());
        EXPECT_EQ(read_back(*written), photo::Carried::of({"ab12", "cd34"}));
        EXPECT_TRUE(same(image_data(*written), image_data(file.bytes)));

        // Writing over an already written file must replace the codes, not add to them. The value
        // goes in as "EF56" and is read back in lower case.
        auto again = Cut::write(file.png, *written, prefix, "CODE=EF56");
        ASSERT_TRUE(again) << message(again.error());
        EXPECT_EQ(read_back(*again), photo::Carried::of({"ef56"}));

        // An empty value clears the codes. The image data is compared with the original file, so a
        // change made in any of the three writes would show.
        auto cleared = Cut::write(file.png, *again, prefix, "");
        ASSERT_TRUE(cleared) << message(cleared.error());
        EXPECT_EQ(read_back(*cleared), photo::Carried::nothing());
        EXPECT_TRUE(same(image_data(*cleared), image_data(file.bytes)));
    }
}

// SOI, two APP0 segments, then a small picture's own segments without its APP0.
Bytes jpeg_with_app0_run() {
    // Built by hand because the case needs two APP0 segments in a row. Each takes 8 bytes: 2 for
    // the marker, 2 for the length and 4 for "JFIF".
    Bytes picture = testing::encode_jpeg(16, 16);
    auto walked = photo::ifd0::header_segments(picture);
    Bytes out{0xFF, 0xD8};
    for (int i = 0; i < 2; ++i) {
        const Bytes app0 = testing::jpeg_segment(0xE0, bytes_of("JFIF"));
        out.insert(out.end(), app0.begin(), app0.end());
    }
    // Starts just past the 2-byte start-of-image marker and moves to the end of the last APP0
    // found, so the picture's own APP0 is not copied along.
    std::size_t rest = 2;
    for (const auto& segment : walked->segments) {
        if (segment.marker == 0xE0) rest = segment.end;
    }
    out.insert(out.end(), picture.begin() + static_cast<std::ptrdiff_t>(rest), picture.end());
    return out;
}

TEST(WriteTag, NewExifBlockGoesAfterTheApp0Run) {
    const Bytes file = jpeg_with_app0_run();
    auto written = ifd0::write_tag(file, "abc", prefix);
    ASSERT_TRUE(written);
    // The length 0x0022 is 34: 26 bytes of TIFF plus 8 for the length field and the "Exif"
    // identifier with its two NULs. "abc" with its NUL has count 4 and just fits the entry's value
    // field, so nothing follows the next-IFD offset.
    const Bytes expected_segment = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0,   0,   'I', 'I',
                                    0x2A, 0x00, 8,    0,    0,   0,   1,   0,                      // header, one entry
                                    0x98, 0x82, 2,    0,    4,   0,   0,   0,   'a', 'b', 'c', 0,  // Copyright, inline
                                    0,    0,    0,    0};
    // Start-of-image marker plus two APP0 segments of 8 bytes, which is 18. The bytes before this
    // point and the bytes after the inserted block must be those of the input.
    const std::size_t after_app0 = 2 + 2 * 8;
    ASSERT_EQ(written->size(), file.size() + expected_segment.size());
    EXPECT_TRUE(std::equal(expected_segment.begin(), expected_segment.end(),
                           written->begin() + static_cast<std::ptrdiff_t>(after_app0)));
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(after_app0), written->begin()));
    EXPECT_TRUE(std::equal(file.begin() + static_cast<std::ptrdiff_t>(after_app0), file.end(),
                           written->begin() + static_cast<std::ptrdiff_t>(after_app0 + expected_segment.size())));

    // Without an opening APP0 the block goes right after the start-of-image
    // marker; a longer value lies out of line at 26.
    const Bytes bare = testing::make_jpeg({.first = {testing::comment_segment("hello")}});
    auto long_value = ifd0::write_tag(bare, "CODE=a1", prefix);
    ASSERT_TRUE(long_value);
    EXPECT_EQ((*long_value)[3], 0xE1);
    EXPECT_EQ(photo::ifd0::read_field(*long_value).value(), "CODE=a1");
    // 2 bytes of start-of-image marker, 10 of segment marker, length and identifier, then the TIFF
    // offset 26, which makes file offset 38.
    const std::size_t value_at = 2 + 10 + 26;
    EXPECT_EQ(text(zev::Bytes(*long_value).subspan(value_at, 8)), std::string("CODE=a1\0", 8));
}

// A little-endian TIFF: IFD0 at 8 with `entries` (tag, type, count, value
// field), then `data` at offset 8 + 2 + 12n + 4.
struct HandTiff {
    // Entries take their value field as a number written low byte first. Inline text is therefore
    // given reversed: 0x00746F7A comes out as "zot" and a NUL.
    struct E {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<E> entries;
    Bytes data;

    // Depends on the number of entries, so fill in `entries` before asking for it. One entry gives
    // 26, two give 38.
    std::size_t data_at() const { return 8 + 2 + 12 * entries.size() + 4; }
    Bytes bytes() const {
        Bytes out{'I', 'I', 0x2A, 0, 8, 0, 0, 0};
        // Writes the n lowest bytes of v in little-endian order, so the same helper serves the
        // 16-bit and the 32-bit fields.
        auto put = [&](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        put(static_cast<std::uint32_t>(entries.size()), 2);
        for (const auto& e : entries) put(e.tag, 2), put(e.type, 2), put(e.count, 4), put(e.value, 4);
        put(0, 4);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    // Wraps the TIFF in an APP1 segment with the "Exif" identifier, the form in which the JPEG
    // reader looks for it.
    Bytes jpeg() const {
        const Bytes tiff = bytes();
        Bytes body = bytes_of(std::string_view("Exif\0\0", 6));
        body.insert(body.end(), tiff.begin(), tiff.end());
        return testing::make_jpeg({.first = {testing::jpeg_segment(0xE1, body)}});
    }
};

// Returns an empty view when the file has no EXIF block or it cannot be read, so later comparisons
// fail on sizes rather than on a missing optional.
zev::Bytes tiff_of(const Bytes& jpeg) {
    auto block = photo::ifd0::exif_block(jpeg);
    return block && *block ? (*block)->tiff.bytes() : zev::Bytes{};
}

TEST(WriteTag, PatchesAnUnsharedSlotInPlace) {
    HandTiff hand;
    // The old text has 19 characters, which with its NUL makes a slot of 20 bytes. The new value
    // needs 10, no other entry uses the slot, and so the patch in place applies and the file keeps
    // its size.
    const std::string old = "CODE=old1,old2,old3";
    hand.entries = {{0x8298, 2, static_cast<std::uint32_t>(old.size() + 1), 0}};
    hand.entries[0].value = static_cast<std::uint32_t>(hand.data_at());
    hand.data = bytes_of(old);
    hand.data.push_back(0);
    const Bytes file = hand.jpeg();

    auto written = cut::write_codes(file, prefix, "CODE=ab12");
    ASSERT_TRUE(written) << message(written.error());
    EXPECT_EQ(written->size(), file.size());
    const auto tiff = tiff_of(*written);
    // Nine characters of value and 11 zeros fill the 20-byte slot again: one zero ends the new
    // value and ten stand where the rest of the old codes was.
    EXPECT_EQ(text(tiff.subspan(hand.data_at())), std::string("CODE=ab12") + std::string(old.size() - 8, '\0'));
    EXPECT_EQ(tiff[8 + 2 + 4], 10);  // the count: value and its NUL
    EXPECT_EQ(read_back(*written), photo::Carried::of({"ab12"}));
}

// Each case fails a different condition of the patch in place, which forces the append. The value
// has 14 characters and needs 15 bytes.
TEST(WriteTag, AppendsANewIfd0WhenTheSlotCannotBeReused) {
    const std::string value = "CODE=ab12,cd34";
    struct Case {
        std::string name;
        HandTiff hand;
    };
    std::vector<Case> cases;
    {
        // Make and Copyright share one value.
        HandTiff shared;
        // The slot of 20 bytes would be large enough here; sharing it with Make is what rules it
        // out, since a patch would overwrite Make's text too.
        shared.entries = {{0x010F, 2, 20, 0}, {0x8298, 2, 20, 0}};
        shared.entries[0].value = shared.entries[1].value = static_cast<std::uint32_t>(shared.data_at());
        shared.data = bytes_of("CODE=zz1 and a name.");
        cases.push_back({"shared slot", shared});
    }
    {
        HandTiff inline_value;
        inline_value.entries = {{0x010F, 2, 4, 0x00746F7A}, {0x8298, 2, 3, 0x00006261}};
        cases.push_back({"inline copyright", inline_value});
    }
    {
        HandTiff other_type;
        // Type 7 is undefined data, while the patch accepts ASCII, type 2. The slot's size would
        // do.
        other_type.entries = {{0x010F, 2, 4, 0x00746F7A}, {0x8298, 7, 20, 0}};
        other_type.entries[1].value = static_cast<std::uint32_t>(other_type.data_at());
        other_type.data = bytes_of("CODE=zz1 undefined..");
        cases.push_back({"undefined type", other_type});
    }
    {
        HandTiff too_small;
        too_small.entries = {{0x010F, 2, 4, 0x00746F7A}, {0x8298, 2, 8, 0}, {0x8298, 2, 8, 0}, {0xA000, 3, 1, 1}};
        too_small.entries[1].value = too_small.entries[2].value = static_cast<std::uint32_t>(too_small.data_at());
        too_small.data = bytes_of(std::string_view("CODE=z1\0", 8));
        cases.push_back({"value does not fit, two Copyright entries", too_small});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.hand.jpeg();
        auto written = cut::write_codes(file, prefix, value);
        ASSERT_TRUE(written) << message(written.error());
        const auto old_tiff = tiff_of(file);
        const auto tiff = tiff_of(*written);
        // The new IFD0 starts at the old TIFF's length rounded up to an even number. The shared
        // case has 38 + 20 = 58 bytes, so its new IFD0 is at 58.
        const std::size_t e = old_tiff.size() + old_tiff.size() % 2;
        // Bytes 4 and 5 are the low half of the header's IFD0 offset, enough for these small
        // files.
        EXPECT_EQ(tiff[4] | (tiff[5] << 8), static_cast<int>(e));
        auto opened = photo::ifd0::Tiff::over(tiff);
        ASSERT_TRUE(opened);
        auto ifd = opened->ifd(e);
        ASSERT_TRUE(ifd);
        std::vector<std::uint16_t> tags;
        for (const auto& entry : ifd->entries) tags.push_back(entry.tag);
        EXPECT_TRUE(std::ranges::is_sorted(tags));
        EXPECT_EQ(std::ranges::count(tags, photo::ifd0::copyright_tag), 1);
        EXPECT_EQ(ifd->entries.size(), c.hand.entries.size() -
                                           static_cast<std::size_t>(std::ranges::count_if(
                                               c.hand.entries, [](const auto& h) { return h.tag == 0x8298; })) +
                                           1);
        EXPECT_EQ(photo::ifd0::read_field(*written).value(), value);
        // Nothing before the new IFD0 moved but code text that was zeroed.
        for (std::size_t at = 8; at < old_tiff.size(); ++at) {
            if (tiff[at] != old_tiff[at]) {
                EXPECT_EQ(tiff[at], 0) << at;
            }
        }
        EXPECT_EQ(read_back(*written), photo::Carried::of({"ab12", "cd34"}));
    }
}

TEST(WriteCodes, RefusesAndNamesWhy) {
    testing::Exif maker;
    // The code sits in the maker note, which the writer does not cut, so it is still there at the
    // final check and the write is refused.
    maker.exif_extra = {TiffField::raw(0x927C, testing::tiff_type::undefined, 16, bytes_of("maker CODE=mk1.."))};
    testing::Exif plain;
    plain.model = "Cam";
    Bytes broken_exif = bytes_of(std::string_view("Exif\0\0XX*\0\x08\0\0\0 CODE=a1", 22));
    struct Case {
        std::string name;
        Bytes file;
        std::string value;
        photo::EmbedRefusal refusal;
    };
    // Two cases fix the order of the checks on the value: the string with both a NUL and non-ASCII
    // bytes is refused for the NUL, wherever the NUL stands. The oversized value alone is longer
    // than an APP1 segment can hold. The broken EXIF is Unchecked rather than CodeUncut because
    // its contents could not be read at all.
    const Case cases[] = {
        {"not a JPEG", bytes_of("GIF89a"), "CODE=a1", photo::EmbedRefusal::NotJpeg},
        {"no scan", {0xFF, 0xD8, 0xFF, 0xD9}, "CODE=a1", photo::EmbedRefusal::TruncatedJpeg},
        {"a NUL before non-ASCII", testing::make_jpeg({}), std::string("CODE=\xC3\xA9\0x", 9),
         photo::EmbedRefusal::ValueHoldsNul},
        {"non-ASCII", testing::make_jpeg({}), "CODE=\xC3\xA9", photo::EmbedRefusal::ValueNotAscii},
        {"too large", testing::make_jpeg({}), "CODE=" + std::string(0xFFF7, 'a'), photo::EmbedRefusal::SegmentTooLarge},
        {"code in a comment segment",
         testing::make_jpeg({.exif = plain, .extra = {testing::comment_segment("CODE=zz9")}}), "CODE=a1",
         photo::EmbedRefusal::CodeUncut},
        {"code in the maker note", testing::make_jpeg({.exif = maker}), "CODE=a1", photo::EmbedRefusal::CodeUncut},
        {"unparsable EXIF spelling the prefix",
         testing::make_jpeg({.first = {testing::jpeg_segment(0xE1, broken_exif)}}), "CODE=a1",
         photo::EmbedRefusal::Unchecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = cut::write_codes(c.file, prefix, c.value);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.refusal);
    }
}

TEST(WriteCodes, CutsOldCodesFromTaggerFieldsButNeverFromTheMakerNote) {
    testing::Exif exif;
    // A code stored as UTF-16 in the user comment has to be found as well, not just plain ASCII
    // text.
    const Bytes comment = testing::user_comment_unicode(u"CODE=zz9", true, false);
    exif.ifd0_extra = {TiffField::ascii(0x2043, "kept CODE=tt1,tt2")};
    exif.exif_extra = {
        TiffField::raw(0x9286, testing::tiff_type::undefined, static_cast<std::uint32_t>(comment.size()), comment),
        TiffField::raw(0x927C, testing::tiff_type::undefined, 16, bytes_of("maker notes here"))};
    const Bytes file = testing::make_jpeg({.exif = exif});
    auto written = cut::write_codes(file, prefix, "CODE=a1");
    ASSERT_TRUE(written) << message(written.error());
    auto fields = photo::ifd0::tag_fields(*written);
    ASSERT_TRUE(fields && *fields);
    ASSERT_EQ((*fields)->tagger.size(), 1u);
    // The field keeps its length of 18: "kept " stays, and 12 bytes of code plus the old NUL are
    // now 13 zeros. Zeroing instead of shortening means no offset in the TIFF has to move.
    EXPECT_EQ(text((*fields)->tagger[0].bytes), std::string("kept \0\0\0\0\0\0\0\0\0\0\0\0\0", 18));
    // The first 8 bytes of a user comment name its character set and are left alone; the text
    // after them is all zero.
    EXPECT_EQ(text(zev::Bytes((*fields)->user_comment->bytes).first(8)), std::string("UNICODE\0", 8));
    EXPECT_TRUE(std::ranges::all_of(zev::Bytes((*fields)->user_comment->bytes).subspan(8),
                                    [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(read_back(*written), photo::Carried::of({"a1"}));
}

TEST(WriteCodes, MirrorsKeepTheXmpPacketLength) {
    // This value has 19 characters and the new one 9, so the packet needs 10 bytes of padding to
    // keep its length.
    const std::string old_rights = "CODE=ab12,x12345678";
    const Bytes file = testing::make_jpeg({.xmp = testing::xmp_packet(old_rights), .iptc = {{2, 116, old_rights}}});
    auto written = cut::write_codes(file, prefix, "CODE=ab12");
    ASSERT_TRUE(written) << message(written.error());
    auto before = photo::ifd0::header_segments(file);
    auto after = photo::ifd0::header_segments(*written);
    auto xmp_of = [](const Bytes& bytes, const photo::ifd0::HeaderSegments& walked) {
        for (const auto& segment : walked.segments) {
            if (photo::mirrors::is_standard_xmp(bytes, segment))
                return text(zev::Bytes(bytes).subspan(segment.start + 33, segment.end - segment.start - 33));
        }
        return std::string();
    };
    const std::string old_packet = xmp_of(file, *before);
    const std::string new_packet = xmp_of(*written, *after);
    EXPECT_EQ(new_packet.size(), old_packet.size());
    // The 10 bytes saved by the shorter value turn up as spaces just before the closing xpacket
    // line.
    EXPECT_NE(new_packet.find(std::string(10, ' ') + "\n<?xpacket end"), std::string::npos);
    auto read = photo::mirrors::read_mirrors(*written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->xmp, "CODE=ab12");
    EXPECT_EQ(read->iptc, "CODE=ab12");
}

TEST(WriteCodes, EmptyValueLeavesACopyrightOfCountOne) {
    testing::Exif exif;
    exif.ifd0_extra = {TiffField::ascii(0x8298, "CODE=ab12,cd34")};
    auto written = cut::write_codes(testing::make_jpeg({.exif = exif}), prefix, "");
    ASSERT_TRUE(written);
    auto copyright = photo::ifd0::copyright_value(*written);
    ASSERT_TRUE(copyright && *copyright);
    EXPECT_EQ((*copyright)->bytes, Bytes{0});
    auto walked = photo::ifd0::header_segments(*written);
    // says_prefix gives an optional, and comparing it with false demands that the header was
    // readable and does not spell the prefix; an empty optional would fail.
    EXPECT_EQ(photo::carried::says_prefix(zev::Bytes(*written).first(walked->header_length), prefix), false);
}

// ---- PNG ----

std::vector<photo::png_chunks::Chunk> chunks_of(const Bytes& png) { return photo::png_chunks::chunks(png).value(); }

std::vector<std::string> types_of(const Bytes& png) {
    std::vector<std::string> out;
    for (const auto& c : chunks_of(png)) out.emplace_back(c.type.begin(), c.type.end());
    return out;
}

// Returns the data of the first chunk of that type. An empty result can mean an absent chunk as
// well as one without data.
Bytes chunk_data(const Bytes& png, std::string_view type) {
    for (const auto& c : chunks_of(png)) {
        if (c.is(type))
            return Bytes(png.begin() + static_cast<std::ptrdiff_t>(c.data.start),
                         png.begin() + static_cast<std::ptrdiff_t>(c.data.end));
    }
    return {};
}

TEST(PngWriteCodes, PlacesTheExifChunkBeforeTheImageData) {
    // No eXIf: a bare little-endian TIFF with one Copyright entry, before IDAT.
    const Bytes bare = testing::make_png({});
    auto written = png::write_codes(bare, prefix, "CODE=a1");
    ASSERT_TRUE(written) << message(written.error());
    auto types = types_of(*written);
    auto exif_at = std::ranges::find(types, "eXIf");
    ASSERT_NE(exif_at, types.end());
    EXPECT_EQ(*(exif_at + 1), "IDAT");
    const Bytes tiff = chunk_data(*written, "eXIf");
    // Little-endian mark, the number 42, IFD0 at offset 8 and an entry count of 1. A PNG chunk
    // holds the TIFF directly, with no "Exif" identifier in front when the writer makes it.
    EXPECT_EQ(Bytes(tiff.begin(), tiff.begin() + 10), (Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0}));

    // An eXIf after the image data moves before it; the late one is gone.
    testing::Exif exif;
    exif.ifd0_extra = {TiffField::ascii(0x8298, "CODE=old1")};
    Bytes late_body = testing::tiff_block(exif);
    // The old code sits in a chunk behind the image data, so the writer has to look past IDAT to
    // find it; otherwise two eXIf chunks would remain.
    const Bytes late = testing::make_png({.after_idat = {testing::png_chunk("eXIf", late_body)}});
    written = png::write_codes(late, prefix, "CODE=a1");
    ASSERT_TRUE(written) << message(written.error());
    types = types_of(*written);
    EXPECT_EQ(std::ranges::count(types, "eXIf"), 1);
    EXPECT_LT(std::ranges::find(types, "eXIf"), std::ranges::find(types, "IDAT"));
    EXPECT_EQ(read_back(*written), photo::Carried::of({"a1"}));

    // The "Exif\0\0" marker stays.
    written = png::write_codes(testing::make_png({.exif = exif, .exif_with_identifier = true}), prefix, "CODE=a1");
    ASSERT_TRUE(written);
    EXPECT_EQ(text(chunk_data(*written, "eXIf")).substr(0, 6), std::string("Exif\0\0", 6));
}

TEST(PngWriteCodes, CompressedXmpIsWrittenBackPlainKeepingItsLanguage) {
    const std::string packet = testing::xmp_packet("CODE=old1", 32);
    // Keyword and NUL take 18 bytes, then come the compression flag 1, the method 0, the language
    // "en" and the translated keyword "Rechte", both ended by a NUL: 30 bytes in all before the
    // packed data.
    Bytes body = bytes_of(std::string_view("XML:com.adobe.xmp\0\x01\0en\0Rechte\0", 30));
    const Bytes packed = testing::zlib_compress(bytes_of(packet));
    body.insert(body.end(), packed.begin(), packed.end());
    const Bytes file = testing::make_png({.before_idat = {testing::png_chunk("iTXt", body)}});
    auto written = png::write_codes(file, prefix, "CODE=a1");
    ASSERT_TRUE(written) << message(written.error());
    const Bytes itxt = chunk_data(*written, "iTXt");
    // Same 30 bytes as the input but for the compression flag, now 0. The language and the
    // translated keyword must survive the rewrite.
    const std::string head("XML:com.adobe.xmp\0\0\0en\0Rechte\0", 30);
    EXPECT_EQ(text(itxt).substr(0, head.size()), head);
    EXPECT_EQ(photo::mirrors::packet_rights(zev::Bytes(itxt).subspan(head.size())), "CODE=a1");
    EXPECT_EQ(read_back(*written), photo::Carried::of({"a1"}));
}

TEST(PngWriteCodes, RefusesPngsItCannotWriteSafely) {
    // A signature, a 13-byte IHDR and an IEND with no IDAT between them: without image data there
    // is no place to put the eXIf in front of.
    Bytes png(photo::png::signature, photo::png::signature + 8);
    Bytes ihdr = testing::png_chunk("IHDR", Bytes(13, 1));
    Bytes iend = testing::png_chunk("IEND", {});
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    png.insert(png.end(), iend.begin(), iend.end());
    auto written = png::write_codes(png, prefix, "CODE=a1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), photo::EmbedRefusal::MalformedPng);

    // The code stands in a tEXt chunk, which the writer does not clean, so it refuses instead of
    // leaving an old code beside the new one.
    const Bytes text_chunk = testing::png_chunk("tEXt", bytes_of(std::string_view("Comment\0CODE=zz1", 16)));
    written = png::write_codes(testing::make_png({.before_idat = {text_chunk}}), prefix, "CODE=a1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), photo::EmbedRefusal::CodeUncut);

    // A late eXIf between the image data and a further IDAT: dropping it
    // would change the image data.
    const Bytes late_exif = testing::png_chunk("eXIf", testing::tiff_block({}));
    const Bytes idat = testing::png_chunk("IDAT", bytes_of("late"));
    written = png::write_codes(testing::make_png({.after_idat = {late_exif, idat}}), prefix, "CODE=a1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), photo::EmbedRefusal::MalformedPng);
}

}  // namespace
}  // namespace zev::embed
