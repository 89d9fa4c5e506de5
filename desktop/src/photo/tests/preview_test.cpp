/*
 * Digs previews, thumbnails and raw tag fields out of TIFF, CR3, JPEG and PNG containers that the
 * cases assemble byte by byte. Most cases wrap a byte vector in a Source, name the container kind
 * and compare the result with the very bytes that were embedded. Failures are compared as text:
 * outcome() turns a result into "ok" or the error's debug string, so the wording of the messages
 * is pinned too. Cases about opening, shrinking or missing files go through a FixtureDir on disk
 * instead.
 */
#include "desktop/src/photo/preview.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "desktop/src/images/decode.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::photo::preview {
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

// A lossless (SOF3) JPEG-shaped strip: SOI, SOF3, SOS.
Bytes lossless_strip() {
    // The segments carry zeroed payloads, so the strip can be classified by its markers but not
    // decoded. The CR2 case uses it as a strip that must be passed over.
    Bytes out{0xFF, 0xD8};
    auto sof3 = jpeg_segment(0xC3, Bytes(15, 0));
    out.insert(out.end(), sof3.begin(), sof3.end());
    auto sos = jpeg_segment(0xDA, Bytes(10, 0));
    out.insert(out.end(), sos.begin(), sos.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Tag 254 is NewSubfileType. Here 1 marks a reduced-resolution image and 0 the full-resolution
// one, which decides whether a directory's JPEG is a candidate.
TiffField subfile(std::uint32_t kind) { return TiffField::longs(254, {kind}); }

std::string error_of(const PreviewError& error) { return error.debug(); }

template <class T>
std::string outcome(const Result<T>& result) {
    // A success collapses to "ok", so a case that expects an error but gets a value fails with a
    // readable mismatch instead of reading an error that is not there.
    return result ? std::string("ok") : error_of(result.error());
}

// The source lives just for this call while the result owns its bytes, so callers may pass a
// temporary such as write_tiff(...) and keep what comes back.
Result<Bytes> preview_of(const Bytes& file, Container container) {
    auto source = Source::over(file);
    return preview_bytes_in(source, container);
}

TEST(ByteSource, EveryReadIsBounded) {
    Bytes data(100, 7);
    auto source = Source::over(data);
    // 90 + 10 ends exactly at the last of the 100 bytes, and an empty read at 100 is still inside.
    // Both edges must stay allowed.
    EXPECT_EQ(source.bytes(90, 10)->size(), 10u);
    EXPECT_EQ(source.bytes(100, 0)->size(), 0u);
    EXPECT_EQ(outcome(source.bytes(95, 10)), "Container(\"10 bytes at 95 run past the file\")");
    // UINT64_MAX + 2 wraps round to 1, which is below 100, so a bounds check that simply adds
    // offset and length would accept this read.
    EXPECT_EQ(outcome(source.bytes(UINT64_MAX, 2)), "Container(\"2 bytes at 18446744073709551615 run past the file\")");

    FixtureDir dir;
    // One byte more than max_read lets the refused read lie wholly inside the file, so the size
    // limit alone rejects it. The read of max_read bytes at 1 then ends exactly at the file's end.
    Bytes big(max_read + 1, 0);
    write_file(dir / "big", big);
    auto file = Source::open(dir / "big");
    ASSERT_TRUE(file);
    EXPECT_EQ(outcome(file->bytes(0, max_read + 1)), "Container(\"67108865 bytes at 0 is too large\")");
    EXPECT_EQ(file->bytes(1, max_read)->size(), max_read);
    EXPECT_EQ(Source::open(dir / "none").error().arm(), PreviewError::Arm::Io);
}

TEST(ByteSource, FileShrunkAfterOpenFailsToFill) {
    FixtureDir dir;
    write_file(dir / "f", Bytes(64, 1));
    auto source = Source::open(dir / "f");
    ASSERT_TRUE(source);
    // The file has 64 bytes when opened and 10 when read. The expected error is of the Io kind,
    // not "run past the file": the bounds are those seen at opening, and the short read itself has
    // to be noticed.
    write_file(dir / "f", Bytes(10, 1));
    EXPECT_EQ(outcome(source->bytes(0, 64)), "Io(\"failed to fill whole buffer\")");
}

TEST(PreviewError, DebugRendering) {
    EXPECT_EQ(PreviewError::no_embedded_jpeg().debug(), "NoEmbeddedJpeg");
    // Quotes, backslashes and newlines inside the message come out as backslash sequences, so a
    // rendered error stays on one line. The expected literal is escaped once more for C++.
    EXPECT_EQ(PreviewError::container("a \"q\" \\ x\n").debug(), "Container(\"a \\\"q\\\" \\\\ x\\n\")");
    EXPECT_EQ(PreviewError::io("No such file or directory").debug(), "Io(\"No such file or directory\")");
}

// A JPEG split the way TIFF writers store it: the quantisation and Huffman
// tables as a stream of their own (SOI, DQT and DHT segments, EOI), and the
// strip without them.
std::pair<Bytes, Bytes> tables_apart(const Bytes& jpeg) {
    // Each stream gets an SOI of its own, so the walk starts at 2, behind the SOI of the input.
    Bytes tables{0xFF, 0xD8};
    Bytes strip{0xFF, 0xD8};
    std::size_t at = 2;
    // The walk has to stop at SOS (0xDA): the entropy-coded data after it carries no length to
    // step over. The + 4 keeps the marker and its length field inside the input.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // A segment's length counts its own two bytes but not the marker. A DQT with length 00 43
        // (67) at offset 20 therefore ends at 20 + 2 + 67 = 89.
        const std::size_t end = at + 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
        Bytes& into = jpeg[at + 1] == 0xDB || jpeg[at + 1] == 0xC4 ? tables : strip;
        into.insert(into.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                    jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    // Everything from SOS on goes to the strip, including the input's EOI, which is why just the
    // tables need one appended.
    strip.insert(strip.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    tables.insert(tables.end(), {0xFF, 0xD9});
    return {tables, strip};
}

TEST(TiffPreview, JpegTablesKeptApartAreJoinedToTheStrip) {
    const Bytes jpeg = encode_jpeg(64, 48);
    const auto [tables, strip] = tables_apart(jpeg);
    // Shows that the tables really were taken out. With a complete strip the case would pass
    // without anything being joined.
    ASSERT_LT(strip.size(), jpeg.size());
    TiffFile file;
    file.blobs = {strip};
    // Compression 7 is JPEG, 0x111 and 0x117 are the strip's offset and byte count, and 0x15B is
    // JPEGTables, stored as type 7 (UNDEFINED) with its count in bytes. The second argument of
    // blob_offset and blob_length is an index into file.blobs.
    file.chain = {{subfile(1), TiffField::shorts(259, {7}), TiffField::blob_offset(0x111, 0),
                   TiffField::blob_length(0x117, 0),
                   TiffField::raw(0x15B, 7, static_cast<std::uint32_t>(tables.size()), tables)}};
    auto preview = preview_of(write_tiff(file), Container::tiff);
    ASSERT_TRUE(preview) << error_of(preview.error());
    // The joined stream need not equal the original byte for byte, so it is judged by decoding it,
    // which cannot work without the tables.
    auto decoded = images::decode(*preview, 1, 1, images::format_rgb);
    ASSERT_TRUE(decoded) << decoded.error().debug_text();
    EXPECT_EQ(decoded->width, 64u);
    EXPECT_EQ(decoded->height, 48u);
}

TEST(TiffPreview, Cr2StripThenFallbacks) {
    Bytes strip_jpeg = encode_jpeg(64, 48);
    Bytes named_jpeg = encode_jpeg(32, 24);
    // A CR2-like IFD0 without NewSubfileType whose single strip is a baseline JPEG.
    TiffFile cr2;
    cr2.blobs = {strip_jpeg, named_jpeg};
    // 0x201 and 0x202 are JPEGInterchangeFormat and its length. Both JPEGs are within reach here,
    // so getting strip_jpeg back shows that the strip is tried first.
    cr2.chain = {{TiffField::blob_offset(0x111, 0), TiffField::blob_length(0x117, 0), TiffField::blob_offset(0x201, 1),
                  TiffField::blob_length(0x202, 1)}};
    EXPECT_EQ(*preview_of(write_tiff(cr2), Container::tiff), strip_jpeg);

    // The same with a lossless strip falls on to JPEGInterchangeFormat.
    cr2.blobs[0] = lossless_strip();
    EXPECT_EQ(*preview_of(write_tiff(cr2), Container::tiff), named_jpeg);

    // A full-resolution IFD0's strip is never tried.
    TiffFile full;
    full.blobs = {strip_jpeg};
    // The strip is the same usable JPEG as above, so the missing result comes from NewSubfileType
    // 0 alone.
    full.chain = {{subfile(0), TiffField::blob_offset(0x111, 0), TiffField::blob_length(0x117, 0)}};
    EXPECT_EQ(outcome(preview_of(write_tiff(full), Container::tiff)), "NoEmbeddedJpeg");
    // Two strip offsets: no strip JPEG.
    TiffFile two;
    two.blobs = {strip_jpeg};
    // Several strips are not an error: the directory just offers no strip JPEG, and the search
    // ends in NoEmbeddedJpeg rather than a Container error.
    two.chain = {{TiffField::longs(0x111, {0, 0}), TiffField::longs(0x117, {4, 4})}};
    EXPECT_EQ(outcome(preview_of(write_tiff(two), Container::tiff)), "NoEmbeddedJpeg");
    // Finally IFD1's JPEG.
    TiffFile ifd1;
    ifd1.blobs = {named_jpeg};
    // The chain now has two directories. The first has nothing to offer, so the search must go on
    // to the second, which carries no NewSubfileType.
    ifd1.chain = {{subfile(0)}, {TiffField::blob_offset(0x201, 0), TiffField::blob_length(0x202, 0)}};
    EXPECT_EQ(*preview_of(write_tiff(ifd1), Container::tiff), named_jpeg);
}

TEST(TiffPreview, DngSubIfdsLargestReducedResolutionWins) {
    Bytes small = encode_jpeg(32, 24);
    Bytes large = encode_jpeg(256, 192);
    TiffFile dng;
    // Three index spaces meet here: blob_offset and blob_length count into blobs, dir_offsets (tag
    // 330, SubIFDs) counts into sub_dirs, and chain lists the main directories.
    dng.blobs = {small, large, small};
    dng.sub_dirs = {
        {subfile(1), TiffField::blob_offset(0x201, 0), TiffField::blob_length(0x202, 0)},
        {subfile(0), TiffField::blob_offset(0x201, 1), TiffField::blob_length(0x202, 1)},  // full resolution
        {subfile(1), TiffField::blob_offset(0x111, 2), TiffField::blob_length(0x117, 2)},  // strip
    };
    dng.chain = {{subfile(1), TiffField::dir_offsets(330, {0, 1, 2})}};
    // The full-resolution SubIFD holds the largest JPEG but is no candidate.
    auto got = preview_of(write_tiff(dng), Container::tiff);
    ASSERT_TRUE(got) << outcome(got);
    // The candidates left are blobs 0 and 2, two copies of the same JPEG, so it does not matter
    // which one wins. The size is enough to tell them from the large one.
    EXPECT_EQ(got->size(), small.size());

    // Turning the middle SubIFD into a reduced-resolution one makes its 256 x 192 JPEG a
    // candidate. It wins by length, being neither first nor last in the list.
    dng.sub_dirs[1][0] = subfile(1);
    EXPECT_EQ(*preview_of(write_tiff(dng), Container::tiff), large);

    // SubIFDs stored with type 13 are not followed.
    dng.chain = {{subfile(1), TiffField::dir_offsets(330, {1}, tiff_type::ifd)}};
    // SubIFD 1 has just won above, so finding nothing now is due to the type of the offset field
    // and not to the directory's contents.
    EXPECT_EQ(outcome(preview_of(write_tiff(dng), Container::tiff)), "NoEmbeddedJpeg");
}

TEST(TiffPreview, EqualLengthKeepsTheFirst) {
    Bytes first = encode_jpeg(32, 24, 80);
    Bytes second = first;
    // The changed byte sits just before the two-byte EOI, so the segments at the head, by which a
    // JPEG is classified, are the same in both.
    second[second.size() - 3] ^= 1;  // same length, different bytes
    TiffFile dng;
    dng.blobs = {first, second};
    dng.sub_dirs = {{subfile(1), TiffField::blob_offset(0x201, 0), TiffField::blob_length(0x202, 0)},
                    {subfile(1), TiffField::blob_offset(0x201, 1), TiffField::blob_length(0x202, 1)}};
    dng.chain = {{TiffField::dir_offsets(330, {0, 1})}};
    // A later candidate has to be strictly longer to replace the one already held. A "longer or
    // equal" comparison would return second.
    EXPECT_EQ(*preview_of(write_tiff(dng), Container::tiff), first);
}

TEST(TiffPreview, ErrorsDoNotFallThrough) {
    TiffFile past_end;
    past_end.chain = {{TiffField::longs(0x201, {5000}), TiffField::longs(0x202, {100})}};
    Bytes file = write_tiff(past_end);
    // A pointer outside the file ends the search with an error. Treating it as "no JPEG here"
    // would report NoEmbeddedJpeg and hide the damage.
    EXPECT_EQ(outcome(preview_of(file, Container::tiff)), "Container(\"100 bytes at 5000 run past the file\")");
    EXPECT_EQ(outcome(preview_of(bytes_of("not a tiff at all"), Container::tiff)), "Container(\"not a TIFF\")");
    // "II" is a valid byte-order mark, yet the 8-byte header is read as one piece, so the bounds
    // error comes before any judgement on the format.
    EXPECT_EQ(outcome(preview_of(Bytes{'I', 'I'}, Container::tiff)), "Container(\"8 bytes at 0 run past the file\")");
}

TEST(LossyJpeg, FrameKinds) {
    EXPECT_TRUE(is_lossy_jpeg(encode_jpeg(16, 16)));
    EXPECT_FALSE(is_lossy_jpeg(lossless_strip()));
    // The input ends after the FF of a marker. The answer is false, without reading the byte that
    // would follow.
    EXPECT_FALSE(is_lossy_jpeg(Bytes{0xFF, 0xD8, 0xFF}));
    // FF FF D0 is a fill byte and then RST0, a marker without a length. If a length were read
    // there, FF C2 would be taken for it and the progressive frame behind it missed. Progressive
    // counts as lossy.
    EXPECT_TRUE(is_lossy_jpeg(Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xD0, 0xFF, 0xC2, 0, 0}));
    // After SOI comes 00 where a marker must begin. The walk gives up instead of scanning ahead to
    // the SOF0 that follows.
    EXPECT_FALSE(is_lossy_jpeg(Bytes{0xFF, 0xD8, 0x00, 0xFF, 0xC0, 0, 0, 0}));
}

TEST(EmbeddedThumbnail, JpegExifIfd1) {
    Bytes thumb = encode_jpeg(160, 120);
    Exif with_thumb;
    with_thumb.model = "M";
    with_thumb.thumbnail = thumb;
    Exif without;
    without.model = "M";
    Exif not_jpeg;
    not_jpeg.thumbnail = bytes_of("not a jpeg");
    // The result has two layers: the outer one tells failure, the inner one absence. One star
    // gives the inner optional, two give the bytes, so a JPEG without a thumbnail is a success
    // that holds nothing.
    auto thumbnail = [](const Bytes& file) {
        auto source = Source::over(file);
        return embedded_thumbnail_in(source, Container::jpeg);
    };
    EXPECT_EQ(**thumbnail(make_jpeg({.exif = with_thumb})), thumb);
    EXPECT_FALSE(*thumbnail(make_jpeg({.exif = without})));
    // IFD1 is there but its bytes are no JPEG. That counts as having no thumbnail, not as an
    // error.
    EXPECT_FALSE(*thumbnail(make_jpeg({.exif = not_jpeg})));
    // XMP first, Exif second: found in the second.
    EXPECT_EQ(**thumbnail(make_jpeg({.first = {xmp_segment("<x/>")}, .exif = with_thumb})), thumb);
    // DQT first: the search ends before the Exif APP1.
    EXPECT_FALSE(*thumbnail(make_jpeg({.first = {jpeg_segment(0xDB, Bytes(65, 0))}, .exif = with_thumb})));
    EXPECT_EQ(outcome(thumbnail(bytes_of("GIF89a"))), "Container(\"not a JPEG\")");
    // The length field counts its own two bytes, so 2 is the smallest legal value and 1 cannot be
    // stepped over.
    EXPECT_EQ(outcome(thumbnail(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01})),
              "Container(\"a segment shorter than its own length\")");
    // Marker and length are fetched together as four bytes at offset 2, of which the file has two.
    EXPECT_EQ(outcome(thumbnail(Bytes{0xFF, 0xD8, 0xFF, 0xE1})), "Container(\"4 bytes at 2 run past the file\")");
}

TEST(EmbeddedThumbnail, TiffCr3AndPng) {
    Bytes thumb = encode_jpeg(160, 120);
    Exif exif;
    exif.model = "M";
    exif.thumbnail = thumb;
    auto tiff = tiff_block(exif);
    auto source = Source::over(tiff);
    EXPECT_EQ(**embedded_thumbnail_in(source, Container::tiff), thumb);

    Bytes other = encode_jpeg(80, 60);
    Bytes cr3 = make_cr3({.exif = exif, .thumbnail = other});
    // A second THMB box replaces the first.
    Bytes meta = bmff_box("CMT1", cmt1_block(exif));
    // Both THMB boxes go into the same Canon box, the wanted one last. Swapping the two inserts
    // below would turn the expected result into other.
    auto first = thmb_box(other), second = thmb_box(thumb);
    meta.insert(meta.end(), first.begin(), first.end());
    meta.insert(meta.end(), second.begin(), second.end());
    // The explicit length of 8 is needed because the text holds NUL bytes: the brand "crx " and
    // then a four-byte minor version of 1.
    Bytes two = bmff_box("ftyp", bytes_of(std::string_view("crx \0\0\0\1", 8)));
    auto moov = bmff_box("moov", bmff_uuid_box(canon_meta_uuid, meta));
    two.insert(two.end(), moov.begin(), moov.end());
    auto two_source = Source::over(two);
    EXPECT_EQ(**embedded_thumbnail_in(two_source, Container::cr3), thumb);

    Bytes png = make_png({});
    auto png_source = Source::over(png);
    // A plain PNG is a success in all three calls: no thumbnail, the whole file as its own
    // preview, and no raw tag fields.
    EXPECT_FALSE(*embedded_thumbnail_in(png_source, Container::png));
    EXPECT_EQ(*preview_bytes_in(png_source, Container::png), png);
    EXPECT_FALSE(*raw_tag_fields_in(png_source, Container::png));
}

TEST(Cr3Walk, PreviewThumbnailAndBoxBounds) {
    Bytes prvw = encode_jpeg(320, 240);
    Bytes thmb = encode_jpeg(160, 120);
    Exif exif;
    exif.model = "Canon EOS R6";
    Bytes cr3 = make_cr3({.exif = exif, .thumbnail = thmb, .preview = prvw});
    auto source = Source::over(cr3);
    auto boxes = walk_cr3(source, true);
    ASSERT_TRUE(boxes) << outcome(boxes);
    EXPECT_EQ(boxes->preview, prvw);
    EXPECT_EQ(boxes->thumbnail, thmb);
    EXPECT_EQ(boxes->cmt1, cmt1_block(exif));
    // The file does hold a PRVW. The flag decides whether the walk brings it back, so callers that
    // need the preview must pass true.
    EXPECT_FALSE(walk_cr3(source, false)->preview);
    EXPECT_EQ(*preview_of(cr3, Container::cr3), prvw);
    EXPECT_EQ(outcome(preview_of(make_cr3({.exif = exif}), Container::cr3)), "NoEmbeddedJpeg");
    // The brand in ftyp decides whether a file is taken for a CR3 at all, and it is judged before
    // a missing preview is reported.
    EXPECT_EQ(outcome(preview_of(make_cr3({.brand = "mp42"}), Container::cr3)), "Container(\"not a CR3\")");

    // A box of size 4 fails; a box of size 0 runs to its parent's end.
    Bytes tiny = bmff_box("ftyp", bytes_of("crx "));
    // A box's size includes its 8-byte header, so 4 is impossible. The ftyp box before it takes 8
    // + 4 bytes, which puts this one at offset 12, as the message says.
    tiny.insert(tiny.end(), {0, 0, 0, 4, 'f', 'r', 'e', 'e'});
    EXPECT_EQ(outcome(preview_of(tiny, Container::cr3)), "Container(\"box free at 12 runs past its parent\")");
    Bytes open_ended = bmff_box("ftyp", bytes_of("crx "));
    // The ftyp box takes 12 bytes and this one 8 + 3, so its end must come out as 23, the length
    // of the whole buffer.
    open_ended.insert(open_ended.end(), {0, 0, 0, 0, 'm', 'd', 'a', 't', 1, 2, 3});
    auto open_source = Source::over(open_ended);
    auto top = bmff_children(open_source, 0, open_ended.size());
    ASSERT_TRUE(top);
    ASSERT_EQ(top->size(), 2u);
    EXPECT_EQ((*top)[1].end, open_ended.size());

    // A PRVW whose declared JPEG runs past its box.
    Bytes bad_prvw = prvw_box(prvw);
    // The index skips the box header (8) and the fields before the length (12), then takes the
    // last byte of that big-endian length. Flipping 0x40 adds 64 while that bit is clear. A change
    // to the encoded picture can set the bit, and the flip would then shorten the length.
    bad_prvw[8 + 12 + 3] ^= 0x40;  // enlarge the JPEG length
    // Eight bytes come before the PRVW box in this uuid box's content, and the walk has to step
    // over them.
    Bytes preview_content(8, 0);
    preview_content.insert(preview_content.end(), bad_prvw.begin(), bad_prvw.end());
    Bytes bad = bmff_box("ftyp", bytes_of("crx "));
    auto uuid = bmff_uuid_box(canon_preview_uuid, preview_content);
    bad.insert(bad.end(), uuid.begin(), uuid.end());
    EXPECT_EQ(outcome(preview_of(bad, Container::cr3)), "Container(\"PRVW runs past its box\")");
}

TEST(RawTagFields, TiffIfd0AndExifIfd) {
    Exif exif;
    exif.model = "M";
    exif.ifd0_extra = {TiffField::ascii(0x8298, "first"), TiffField::ascii(0x2043, "tag-a"),
                       TiffField::ascii(0x8298, "CODE=abc")};
    exif.exif_extra = {
        TiffField::ascii(0x2043, "tag-b"),
        TiffField::raw(0x9286, tiff_type::undefined, 12, bytes_of(std::string_view("ASCII\0\0\0CODE", 12)))};
    Bytes tiff = tiff_block(exif);
    auto source = Source::over(tiff);
    auto fields = raw_tag_fields_in(source, Container::tiff);
    ASSERT_TRUE(fields && *fields) << outcome(fields);
    ASSERT_TRUE((*fields)->copyright);
    // Values are kept raw, with the closing NUL that an ASCII field carries: 8 characters and one
    // NUL make 9 bytes. Code that compares the text has to allow for it.
    EXPECT_EQ((*fields)->copyright->bytes, bytes_of(std::string_view("CODE=abc\0", 9)));
    EXPECT_EQ((*fields)->copyright->type, tiff_type::ascii);
    ASSERT_EQ((*fields)->tagger.size(), 2u);
    EXPECT_EQ((*fields)->tagger[1].bytes, bytes_of(std::string_view("tag-b\0", 6)));
    ASSERT_TRUE((*fields)->user_comment);
    EXPECT_EQ((*fields)->user_comment->bytes.size(), 12u);
    EXPECT_FALSE((*fields)->copyright->range);

    // A type outside 1 to 13 fails only where the entry is read.
    Exif odd;
    // 0x1234 is not a tag the reader wants, so its unknown type 14 does no harm. The same type on
    // 0x2043 below is an error, because that entry's value is needed.
    odd.ifd0_extra = {TiffField::raw(0x1234, 14, 1, Bytes(4, 0))};
    Bytes odd_file = tiff_block(odd);
    auto odd_source = Source::over(odd_file);
    EXPECT_TRUE(raw_tag_fields_in(odd_source, Container::tiff));
    odd.ifd0_extra = {TiffField::raw(0x2043, 14, 1, Bytes(4, 0))};
    odd_file = tiff_block(odd);
    // odd_file holds new bytes by now, so a new source is made over it instead of using odd_source
    // again.
    auto bad_source = Source::over(odd_file);
    EXPECT_EQ(outcome(raw_tag_fields_in(bad_source, Container::tiff)),
              "Container(\"an entry of type 14, which TIFF does not define\")");
    // A value over 65,536 bytes.
    Exif huge;
    // 16385 values of 4 bytes make 65540, just above the cap of 65536. The file holds nowhere near
    // that much, so the size is judged from the declared count before the value is fetched.
    huge.ifd0_extra = {TiffField::raw(0x8298, tiff_type::long_, 16385, Bytes(4, 0))};
    Bytes huge_file = tiff_block(huge);
    auto huge_source = Source::over(huge_file);
    EXPECT_EQ(outcome(raw_tag_fields_in(huge_source, Container::tiff)), "Container(\"a 65540-byte text field\")");
}

TEST(RawTagFields, Cr3BlocksAndFiles) {
    Exif exif;
    exif.ifd0_extra = {TiffField::ascii(0x8298, "CODE=x")};
    exif.exif_extra = {TiffField::raw(0x9286, tiff_type::undefined, 8, bytes_of(std::string_view("ASCII\0\0\0", 8)))};
    exif.date_time_original = "2024:05:01 10:00:00";
    FixtureDir dir;
    write_file(dir / "a.cr3", make_cr3({.exif = exif}));
    write_file(dir / "b.cr3", make_cr3({.exif = exif, .with_cmt1 = false, .with_cmt2 = false}));
    auto fields = raw_tag_fields(dir / "a.cr3", Container::cr3);
    ASSERT_TRUE(fields && *fields);
    EXPECT_TRUE((*fields)->copyright);
    EXPECT_TRUE((*fields)->user_comment);
    EXPECT_FALSE(*raw_tag_fields(dir / "b.cr3", Container::cr3));
    // No a.jpg was ever written, and the answer is still a success with nothing in it. The missing
    // CR3 below, which has to be opened, gives an Io error.
    EXPECT_FALSE(*raw_tag_fields(dir / "a.jpg", Container::jpeg));  // not even opened
    EXPECT_EQ(raw_tag_fields(dir / "none.cr3", Container::cr3).error().arm(), PreviewError::Arm::Io);
}

TEST(PreviewBytes, WholeFileForJpegAndDecodableForRaw) {
    FixtureDir dir;
    Bytes jpeg = make_jpeg({.width = 64, .height = 48});
    write_file(dir / "a.jpg", jpeg);
    EXPECT_EQ(*preview_bytes(dir / "a.jpg", Container::jpeg), jpeg);
    EXPECT_EQ(preview_bytes(dir / "none.jpg", Container::jpeg).error().arm(), PreviewError::Arm::Io);

    Bytes inner = encode_jpeg(200, 100);
    TiffFile nef;
    nef.blobs = {inner};
    nef.chain = {{subfile(1), TiffField::blob_offset(0x201, 0), TiffField::blob_length(0x202, 0)}};
    write_file(dir / "b.nef", write_tiff(nef));
    auto got = preview_bytes(dir / "b.nef", Container::tiff);
    ASSERT_TRUE(got);
    // libjpeg-turbo is asked directly, so the check does not lean on this program's own decoder.
    // The handle must be destroyed by hand, and EXPECT rather than ASSERT lets the code reach
    // tjDestroy after a failed check.
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sub = 0, colour = 0;
    EXPECT_EQ(tjDecompressHeader3(handle, got->data(), got->size(), &width, &height, &sub, &colour), 0);
    tjDestroy(handle);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
}

}  // namespace
}  // namespace zev::photo::preview
