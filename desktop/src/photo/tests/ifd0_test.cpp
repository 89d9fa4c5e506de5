#include "desktop/src/photo/ifd0.hpp"

#include <gtest/gtest.h>

#include "desktop/src/photo/png.hpp"
#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

// Fixtures name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zev::photo::ifd0 {
namespace ZEV_TEST_FILE {

using testing::Bytes;
using testing::bytes_of;
using testing::TiffField;

TEST(EmbedRefusalText, OneSentencePerArm) {
    EXPECT_EQ(message(EmbedRefusal::NotJpeg), "not a JPEG");
    EXPECT_EQ(message(EmbedRefusal::TruncatedJpeg), "the JPEG ends before its scan");
    EXPECT_EQ(message(EmbedRefusal::MalformedExif), "the metadata would not parse");
    EXPECT_EQ(message(EmbedRefusal::SegmentTooLarge), "the EXIF segment would be too large");
    EXPECT_EQ(message(EmbedRefusal::ValueNotAscii), "the value is not ASCII");
    EXPECT_EQ(message(EmbedRefusal::ValueHoldsNul), "the value holds a NUL");
    EXPECT_EQ(message(EmbedRefusal::FieldUnknown), "no writer for this field");
    EXPECT_EQ(message(EmbedRefusal::CodeUncut), "the header carries a code the writer cannot cut");
    EXPECT_EQ(message(EmbedRefusal::Unchecked), "the header could not be read to check for a code");
    EXPECT_EQ(message(EmbedRefusal::MalformedPng), "the PNG would not parse");
}

TEST(HeaderSegments, WalksToTheScanOrRefuses) {
    struct Case {
        std::string_view name;
        Bytes bytes;
        // Empty means the walk must succeed and give the single segment checked below.
        std::optional<EmbedRefusal> refusal;
    };
    // A segment's two-byte length counts itself, so 0x0003 covers one payload byte and anything
    // below 2 is impossible. In the chaining case the byte after 'x' is 0x00 where a marker's 0xFF
    // must stand, so the scan marker behind it does not help.
    const Case cases[] = {
        {"not a jpeg", {0x89, 'P'}, EmbedRefusal::NotJpeg},
        {"too short", {0xFF, 0xD8, 0xFF}, EmbedRefusal::TruncatedJpeg},
        {"end of image first", {0xFF, 0xD8, 0xFF, 0xD9}, EmbedRefusal::TruncatedJpeg},
        {"markers do not chain",
         {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x03, 'x', 0x00, 0xFF, 0xDA},
         EmbedRefusal::TruncatedJpeg},
        {"length below 2", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xDA}, EmbedRefusal::TruncatedJpeg},
        {"segment past the end", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x09, 'x'}, EmbedRefusal::TruncatedJpeg},
        {"fill bytes and restart markers",
         {0xFF, 0xD8, 0xFF, 0xFF, 0xD0, 0xFF, 0xFE, 0x00, 0x03, 'x', 0xFF, 0xDA},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto walked = header_segments(c.bytes);
        if (c.refusal) {
            EXPECT_EQ(walked.error(), *c.refusal);
        } else {
            ASSERT_TRUE(walked);
            // The fill byte and the restart marker 0xD0 take up offsets 2 to 4 and yield no
            // segment. The comment segment runs from its marker at 5 to 10, where the scan marker
            // starts, so the header length is 10.
            EXPECT_EQ(walked->header_length, 10u);
            EXPECT_EQ(walked->segments, (std::vector<Segment>{{5, 10, 0xFE}}));
        }
    }
}

// Ends a bare header with a scan marker, since the walk refuses a header in which it meets no
// scan.
Bytes with_sos(Bytes header) {
    header.insert(header.end(), {0xFF, 0xDA});
    return header;
}

TEST(TagFieldsOfJpeg, FirstExifBlockDecides) {
    testing::Exif first;
    first.ifd0_extra = {TiffField::ascii(0x8298, "old"), TiffField::ascii(0x2043, "t0"),
                        TiffField::ascii(0x8298, "CODE=a1")};
    first.exif_extra = {TiffField::ascii(0x2043, "t1"), TiffField::raw(0x927C, 7, 8, bytes_of("MAKERNOT")),
                        TiffField::raw(0x9286, 7, 8, bytes_of(std::string_view("ASCII\0\0\0", 8)))};
    testing::Exif second;
    second.ifd0_extra = {TiffField::ascii(0x8298, "never read")};
    const Bytes header =
        with_sos(testing::header_of(testing::make_jpeg({.first = {testing::xmp_segment(testing::xmp_packet("x"))},
                                                        .exif = first,
                                                        .extra = {testing::exif_segment(second)},
                                                        .image = testing::encode_jpeg(8, 8)})));

    EXPECT_EQ(read_field(header).value(), std::optional<std::string>("CODE=a1"));
    auto fields = tag_fields(header);
    ASSERT_TRUE(fields && *fields);
    const TagFields& f = **fields;
    ASSERT_TRUE(f.copyright);
    EXPECT_EQ(f.copyright->bytes, bytes_of(std::string_view("CODE=a1\0", 8)));
    // Ranges are half-open and count from the start of the header, not of the TIFF block, so they
    // can index the header directly. This one includes the closing NUL.
    ASSERT_TRUE(f.copyright->range);
    EXPECT_EQ(Bytes(header.begin() + static_cast<std::ptrdiff_t>(f.copyright->range->start),
                    header.begin() + static_cast<std::ptrdiff_t>(f.copyright->range->end)),
              f.copyright->bytes);
    // Values from IFD0 come before those from the Exif IFD.
    ASSERT_EQ(f.tagger.size(), 2u);
    EXPECT_EQ(f.tagger[0].bytes, bytes_of(std::string_view("t0\0", 3)));
    EXPECT_EQ(f.tagger[1].bytes, bytes_of(std::string_view("t1\0", 3)));
    ASSERT_TRUE(f.maker_note);
    EXPECT_EQ(Bytes(header.begin() + static_cast<std::ptrdiff_t>(f.maker_note->start),
                    header.begin() + static_cast<std::ptrdiff_t>(f.maker_note->end)),
              bytes_of("MAKERNOT"));
    // The eight-byte character code alone, with no text after it, still counts as a comment.
    ASSERT_TRUE(f.user_comment);

    EXPECT_EQ(
        tag_fields(with_sos(testing::header_of(testing::make_jpeg({.image = testing::encode_jpeg(8, 8)})))).value(),
        std::optional<TagFields>{});
}

TEST(TagFieldsOfJpeg, BrokenExifIfdFailsButCopyrightStillReads) {
    // IFD0: Copyright inline "ab\0" and an Exif pointer to offset 0xFFF0.
    Bytes tiff = bytes_of(std::string_view("II*\0\x08\0\0\0", 8));
    // Little-endian: the entry count 2, two 12-byte entries and a zero next-IFD offset make 30
    // bytes. Three bytes of text fit the four-byte value slot, so they sit inline. Offset 0xFFF0
    // lies far past the 38-byte block.
    const std::uint8_t ifd[] = {2,    0, 0x98, 0x82, 2, 0, 3, 0,    0,    0, 'a', 'b', 0, 0, 0x69,
                                0x87, 4, 0,    1,    0, 0, 0, 0xF0, 0xFF, 0, 0,   0,   0, 0, 0};
    tiff.insert(tiff.end(), std::begin(ifd), std::end(ifd));
    Bytes app1 = bytes_of(std::string_view("Exif\0\0", 6));
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    Bytes header = {0xFF, 0xD8};
    const Bytes segment = testing::jpeg_segment(0xE1, app1);
    header.insert(header.end(), segment.begin(), segment.end());
    header = with_sos(header);
    EXPECT_EQ(tag_fields(header).error(), EmbedRefusal::MalformedExif);
    auto copyright = copyright_value(header);
    ASSERT_TRUE(copyright && *copyright);
    EXPECT_EQ((*copyright)->bytes, bytes_of(std::string_view("ab\0", 3)));
}

TEST(PngStructure, SplitsAtTheImageDataAndWrapsExif) {
    const Bytes text = testing::png_chunk("tEXt", bytes_of(std::string_view("k\0v", 3)));
    const Bytes png = testing::make_png({.after_idat = {text}});
    auto split = png::split_at_idat(png);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->header.start, 0u);
    EXPECT_EQ(split->header.end, split->image.start);
    EXPECT_EQ(split->tail.end, png.size());
    // The tail starts right after the image data, so the text chunk comes first in it.
    EXPECT_EQ(Bytes(png.begin() + static_cast<std::ptrdiff_t>(split->tail.start),
                    png.begin() + static_cast<std::ptrdiff_t>(split->tail.start + text.size())),
              text);
    // 8 signature bytes plus 25 for IHDR: length, type, 13 data bytes and CRC.
    Bytes no_idat(png.begin(), png.begin() + 33);  // signature and IHDR
    const Bytes iend = testing::png_chunk("IEND", {});
    no_idat.insert(no_idat.end(), iend.begin(), iend.end());
    EXPECT_EQ(png::split_at_idat(no_idat).error(), EmbedRefusal::MalformedPng);

    // Without Exif the result is still a walkable JPEG: start of image, an empty scan, end of
    // image.
    EXPECT_EQ(png::exif_header(std::nullopt), (Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}));
    // 0xFFF8 data bytes, 6 of identifier and 2 of length make 65536, one more than a 16-bit
    // segment length can state.
    const Bytes big(0xFFF8, 0);
    EXPECT_EQ(png::exif_header(big).error(), EmbedRefusal::SegmentTooLarge);
    const Bytes tiff = testing::tiff_block({});
    EXPECT_EQ(png::tiff_of_header(*png::exif_header(tiff)), tiff);

    testing::Exif exif;
    exif.ifd0_extra = {TiffField::ascii(0x8298, "CODE=a1")};
    EXPECT_EQ(png::read_field(testing::make_png({.exif = exif, .exif_with_identifier = true})).value(),
              std::optional<std::string>("CODE=a1"));
    EXPECT_EQ(png::read_field(testing::make_png({})).value(), std::optional<std::string>{});
}

}  // namespace
}  // namespace zev::photo::ifd0
