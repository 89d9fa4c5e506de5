/*
 * Checks what leaves the program when a photo is sent: text fields lose their codes but keep the
 * words in front of them, and the image data stays as it was. The cases call without_codes on
 * single strings and bytes_to_send on whole JPEG and PNG files built by the fixtures. The result
 * of bytes_to_send is a variant, so a test first takes the PhotoBytes out of it, or compares the
 * whole variant when a CodeRemains or a refusal is expected. Results are then read back through
 * the photo readers as well as searched as raw bytes.
 */
#include "desktop/src/embed/send_cut.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

// Looks twice: a raw byte search, then the reader's own spells_prefix. Or-ing with 0x20 folds
// capitals, so 'C' (0x43) becomes 'c' (0x63), while '=' (0x3D) already has that bit and stays
// itself. The needle therefore has to be lower case.
bool holds_code_text(const Bytes& bytes) {
    const std::string_view needle = "code=";
    auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(),
                          [](std::uint8_t a, char b) { return (a | 0x20) == static_cast<std::uint8_t>(b); });
    return at != bytes.end() || photo::carried::spells_prefix(bytes, prefix);
}

TEST(WithoutCodes, KeepsWhatStandsBeforeTheCode) {
    struct Case {
        std::optional<std::string> text;
        bool xmp;
        std::optional<std::string> cut;
    };
    // A missing result means there was no code to cut, which differs from an empty string, where
    // nothing is left after the cut. Blanks before the code go too, including the three-byte
    // ideographic space. Non-ASCII text in front survives only with the xmp flag set, and a
    // replacement character (EF BF BD) empties the result even then. That literal is split because
    // the 'd' of "dio" would otherwise be read as another hex digit of \xBD.
    const Case cases[] = {
        {std::nullopt, false, std::nullopt},
        {"Studio Nord", false, std::nullopt},
        {"CODE=ab12,cd34", false, ""},
        {"Studio Nord CODE=ab12", false, "Studio Nord"},
        {"Studio Nord\xE3\x80\x80\t code=ab12", false, "Studio Nord"},
        {"\xC2\xA9 Studio CODE=ab12", false, ""},
        {"\xC2\xA9 Studio CODE=ab12", true, "\xC2\xA9 Studio"},
        {"Stu\xEF\xBF\xBD"
         "dio CODE=ab12",
         true, ""},
        {"XCODE=ab12", false, std::nullopt},  // not at a word start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(without_codes(c.text, prefix, c.xmp), c.cut);
    }
}

TEST(BytesToSend, WrittenCorpusGoesOutWithoutCodeText) {
    for (const auto& file : testing::code_corpus()) {
        SCOPED_TRACE(file.name);
        auto written = Cut::write(file.png, file.bytes, prefix, "CODE=ab12,cd34");
        ASSERT_TRUE(written) << message(written.error());
        const ToSend sent = bytes_to_send(*written, prefix);
        const auto* bytes = std::get_if<PhotoBytes>(&sent);
        ASSERT_NE(bytes, nullptr);
        EXPECT_FALSE(holds_code_text(*bytes));
        auto before = Cut::of(*written);
        // Cutting the written file into head and data again shows that the removal touched the
        // head alone. The head is also what the JPEG reader below is given.
        auto after = Cut::of(*bytes);
        ASSERT_TRUE(before && after);
        EXPECT_TRUE(std::ranges::equal(before->data, after->data));
        EXPECT_EQ(
            file.png ? photo::carried::in_png(*bytes, prefix) : photo::carried::in_jpeg_header(after->head, prefix),
            photo::Carried::nothing());
    }
}

TEST(BytesToSend, FieldsKeepTheirTextBeforeTheCode) {
    testing::Exif exif;
    exif.ifd0_extra = {TiffField::ascii(0x8298, "Studio Nord CODE=ab12")};
    const Bytes file =
        testing::make_jpeg({.exif = exif, .xmp = testing::xmp_packet("CODE=ab12"), .iptc = {{2, 116, "CODE=ab12"}}});
    const ToSend sent = bytes_to_send(file, prefix);
    const auto* bytes = std::get_if<PhotoBytes>(&sent);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(photo::ifd0::read_field(*bytes).value(), "Studio Nord");
    auto read = photo::mirrors::read_mirrors(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->iptc, "");
    EXPECT_EQ(read->xmp, "");
}

TEST(BytesToSend, OutcomesOfTheRoad) {
    testing::Exif plain;
    plain.model = "Cam";
    const Bytes uncoded_jpeg = testing::make_jpeg({.exif = plain});
    Bytes uncoded_png = testing::make_png({});
    const Bytes png_end = uncoded_png;
    // Two stray bytes after the last chunk; the expected output is png_end, the file without them.
    uncoded_png.insert(uncoded_png.end(), {'x', 'y'});
    // "XX" is no TIFF byte order, so this EXIF block cannot be parsed although it spells the
    // prefix. The explicit length of 22 keeps the embedded NULs, at which a plain literal would
    // stop.
    const Bytes broken_exif = bytes_of(std::string_view("Exif\0\0XX*\0\x08\0\0\0 CODE=a1", 22));
    const Bytes text_chunk = testing::png_chunk("tEXt", bytes_of(std::string_view("Comment\0CODE=zz1", 16)));

    EXPECT_EQ(bytes_to_send(uncoded_jpeg, prefix), ToSend(uncoded_jpeg));
    EXPECT_EQ(bytes_to_send(uncoded_png, prefix), ToSend(png_end));
    // With an empty prefix there is nothing to search for, so even a file without codes is
    // answered with CodeRemains.
    EXPECT_EQ(bytes_to_send(uncoded_jpeg, ""), ToSend(CodeRemains{}));
    EXPECT_EQ(bytes_to_send(testing::make_jpeg({.extra = {testing::comment_segment("CODE=zz9")}}), prefix),
              ToSend(CodeRemains{}));
    EXPECT_EQ(bytes_to_send(testing::make_jpeg({.first = {testing::jpeg_segment(0xE1, broken_exif)}}), prefix),
              ToSend(CodeRemains{}));
    EXPECT_EQ(bytes_to_send(testing::make_png({.before_idat = {text_chunk}}), prefix), ToSend(CodeRemains{}));
    EXPECT_EQ(bytes_to_send(bytes_of("plain"), prefix), ToSend(photo::EmbedRefusal::NotJpeg));
}

TEST(BytesToSend, CompressedXmpGoesOutPlain) {
    const Bytes file = testing::make_png({.xmp = testing::xmp_packet("Studio CODE=ab12"), .xmp_compressed = true});
    const ToSend sent = bytes_to_send(file, prefix);
    const auto* bytes = std::get_if<PhotoBytes>(&sent);
    ASSERT_NE(bytes, nullptr);
    auto listed = photo::png_chunks::chunks(*bytes);
    ASSERT_TRUE(listed);
    auto itxt = std::ranges::find_if(*listed, [](const auto& c) { return c.is("iTXt"); });
    ASSERT_NE(itxt, listed->end());
    // The qualified zev::Bytes is the view type with subspan; the unqualified name in this
    // namespace is the fixtures' owning buffer.
    auto parsed =
        photo::png_chunks::itxt(zev::Bytes(*bytes).subspan(itxt->data.start, itxt->data.end - itxt->data.start));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->compressed);
    EXPECT_EQ(photo::mirrors::packet_rights(*parsed->text()), "Studio");
}

}  // namespace
}  // namespace zev::embed
