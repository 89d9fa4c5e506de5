/*
 * Builds the corpus in one pass: a few Exif values are derived from one another by copying, then
 * two lambdas wrap them in JPEG or PNG containers and append the results with flags. The flags are
 * passed by hand beside each fixture, so a change to a fixture's XMP or IPTC needs the matching
 * change in its flag.
 */
#include "desktop/tests/support/code_corpus.hpp"

#include "desktop/tests/support/embed_fixtures.hpp"

// Fixtures name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zev::testing {

std::vector<CorpusFile> code_corpus() {
    const Bytes picture = encode_jpeg(64, 48);
    const std::string rights_packet = xmp_packet("Studio Nord CODE=old1,old2", 64);
    // Exactly 32 characters, since extended_xmp_segment throws on any other length.
    const std::string guid(32, 'A');

    Exif plain;
    plain.make = "Zev";
    plain.model = "Generated";
    plain.date_time_original = "2024:05:01 10:00:00";
    plain.thumbnail = encode_jpeg(16, 12);

    Exif coded_le = plain;
    coded_le.ifd0_extra = {TiffField::ascii(0x8298, "CODE=old1,old2")};

    Exif coded_be = coded_le;
    coded_be.order = ByteOrder::big;

    Exif studio = plain;
    studio.ifd0_extra = {TiffField::ascii(0x8298, "Studio Nord")};

    Exif maker = coded_le;
    // The count is given by hand and must equal the text's length, 24 bytes.
    maker.exif_extra = {TiffField::raw(0x927C, tiff_type::undefined, 24, bytes_of("ZEVMAKER notes, no codes"))};

    Exif comment = plain;
    // Little-endian with a byte order mark: 8 prefix bytes, 2 for the mark and 16 for the eight
    // characters make 26, which is also the entry's count.
    const Bytes unicode = user_comment_unicode(u"CODE=zz9", false, true);
    comment.exif_extra = {
        TiffField::raw(0x9286, tiff_type::undefined, static_cast<std::uint32_t>(unicode.size()), unicode)};
    comment.ifd0_extra = {TiffField::ascii(0x2043, "tagged CODE=tt1")};

    const std::vector<IptcDataset> iptc = {{2, 5, "Title"}, {2, 116, "CODE=old1,old2"}};

    std::vector<CorpusFile> out;
    auto jpeg = [&](std::string name, JpegFixture fixture, bool xmp, bool with_iptc) {
        // Replaces whatever image the fixture had, so the JPEGs share one encoded picture and
        // differ only in their metadata.
        fixture.image = picture;
        out.push_back({std::move(name), make_jpeg(fixture), false, xmp, with_iptc});
    };
    jpeg("no-exif", {}, false, false);
    jpeg("exif-no-copyright", {.exif = plain}, false, false);
    jpeg("exif-little-endian", {.exif = coded_le}, false, false);
    jpeg("exif-big-endian", {.exif = coded_be}, false, false);
    jpeg("studio-copyright", {.exif = studio}, false, false);
    jpeg("xmp-and-iptc", {.exif = coded_le, .xmp = rights_packet, .iptc = iptc}, true, true);
    jpeg("xmp-only", {.xmp = rights_packet}, true, false);
    jpeg("extended-xmp",
         {.exif = coded_be,
          .xmp = rights_packet,
          .extra = {extended_xmp_segment(guid, 40, 0, "<x:xmpmeta>extended, no codes</x:xmpmeta>")}},
         true, false);
    jpeg("maker-note", {.exif = maker, .iptc = iptc}, false, true);
    jpeg("utf16-comment", {.exif = comment}, false, false);

    auto png = [&](std::string name, PngFixture fixture, bool xmp) {
        // The fixed flags say PNG and no IPTC; the picture comes from the fixture's own defaults.
        out.push_back({std::move(name), make_png(fixture), true, xmp, false});
    };
    png("png-bare", {}, false);
    png("png-exif", {.exif = coded_le}, false);
    png("png-exif-marked-big-endian", {.exif = coded_be, .exif_with_identifier = true}, false);
    png("png-xmp", {.exif = plain, .xmp = rights_packet}, true);
    png("png-compressed-xmp", {.xmp = rights_packet, .xmp_compressed = true}, true);
    return out;
}

}  // namespace zev::testing
