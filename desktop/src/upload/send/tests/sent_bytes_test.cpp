/*
 * Checks what becomes of a photo's bytes before an upload. sent_bytes() works in memory and
 * returns either the complete bytes to send or an error kind, where code_remains_kind is kept
 * apart from the kinds for data that is no readable picture. read_frame() does the same for a file
 * on disk, adds its digests and keeps bytes in memory only if they were changed. The last tests
 * cover the file stamp and the reading of the upload record. Photos are built in memory, and the
 * tests that need files write them to a temporary directory that is removed after each test.
 */
#include "desktop/src/upload/send/sent_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text/crc32.hpp"
#include "desktop/src/photo/png_chunks.hpp"
#include "desktop/src/upload/send/tests/support/send_run.hpp"
#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

using zev::testing::Bytes;

// Searches the raw bytes of the whole file, so it also finds text in places that a metadata parser
// would skip.
bool holds(const std::vector<std::uint8_t>& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

Bytes jpeg_with_copyright(std::string text) {
    zev::testing::Exif exif;
    exif.make = "Camera";
    exif.ifd0_extra.push_back(zev::testing::TiffField::ascii(0x8298, std::move(text)));
    return zev::testing::make_jpeg({.exif = exif});
}

const embed::CodeCut& cut = embed::embed_cut();

TEST(SentBytes, AJpegWithoutACodeIsSentAsItIs) {
    Bytes plain = jpeg_with_copyright("Studio Ltd");
    auto sent = sent_bytes(plain, "CODE=", cut);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, plain);
}

TEST(SentBytes, AJpegCodeIsCutFromEveryPlaceItIsCarried) {
    zev::testing::Exif exif;
    exif.ifd0_extra.push_back(zev::testing::TiffField::ascii(0x8298, "CODE=ab12"));
    Bytes coded = zev::testing::make_jpeg({.exif = exif, .xmp = zev::testing::xmp_packet("CODE=ab12")});
    auto sent = sent_bytes(coded, "CODE=", cut);
    ASSERT_TRUE(sent);
    EXPECT_NE(*sent, coded);
    EXPECT_FALSE(holds(*sent, "CODE="));
}

TEST(SentBytes, RefusesWhatCannotBeJudgedOrCut) {
    // A cut that leaves the code where it was.
    struct Keeping final : embed::CodeCut {
        // Reports success but returns its input unchanged, so the refusal can only come from
        // sent_bytes() looking at the result of the cut rather than relying on it.
        std::expected<std::vector<std::uint8_t>, std::uint8_t> cut_fields(zev::Bytes b,
                                                                          std::string_view) const override {
            return std::vector<std::uint8_t>(b.begin(), b.end());
        }
        std::optional<std::string> without_codes(std::string_view t, std::string_view, int) const override {
            return std::string(t);
        }
    } keeping;
    Bytes coded = jpeg_with_copyright("CODE=ab12");
    EXPECT_EQ(sent_bytes(coded, "CODE=", keeping), std::unexpected(embed::code_remains_kind));
    EXPECT_EQ(sent_bytes(coded, "", cut), std::unexpected(embed::code_remains_kind));  // no prefix: nothing is sent

    // Metadata that will not parse but spells the prefix: refused without cutting.
    Bytes broken_exif = zev::testing::bytes_of(std::string_view("Exif\0\0II*\0\xFF\xFF\0\0 CODE=ab12 ", 25));
    // The EXIF block is 25 bytes with zeros inside, hence the explicit length. "II" means
    // little-endian, so FF FF 00 00 puts the first directory at offset 65,535, far beyond the end
    // of the block. No field can be located, yet the prefix is plainly there.
    Bytes broken = zev::testing::make_jpeg({.first = {zev::testing::jpeg_segment(0xE1, broken_exif)}});
    EXPECT_EQ(sent_bytes(broken, "CODE=", cut), std::unexpected(embed::code_remains_kind));

    // Not a picture at all.
    auto garbage = sent_bytes(zev::testing::bytes_of("hello"), "CODE=", cut);
    ASSERT_FALSE(garbage);
    // Data that is no picture gets another kind, so a caller can tell an unreadable file from a
    // code that could not be removed.
    EXPECT_NE(garbage.error(), embed::code_remains_kind);
}

TEST(SentBytes, APngCodeInXmpReplacesOnlyThatChunk) {
    Bytes png = zev::testing::make_png({.xmp = zev::testing::xmp_packet("Studio CODE=ab12")});
    auto sent = sent_bytes(png, "CODE=", cut);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(holds(*sent, "CODE="));
    auto before = photo::png_chunks::chunks(png);
    auto after = photo::png_chunks::chunks(*sent);
    ASSERT_TRUE(before && after);
    // With equal counts, the chunks before and after can be compared index by index.
    ASSERT_EQ(before->size(), after->size());
    int changed = 0;
    for (std::size_t i = 0; i < before->size(); ++i) {
        auto whole = [](const Bytes& b, const photo::png_chunks::Chunk& c) {
            return Bytes(b.begin() + static_cast<std::ptrdiff_t>(c.whole.start),
                         b.begin() + static_cast<std::ptrdiff_t>(c.whole.end));
        };
        Bytes old_chunk = whole(png, (*before)[i]);
        Bytes new_chunk = whole(*sent, (*after)[i]);
        if (old_chunk == new_chunk) continue;
        ++changed;
        EXPECT_TRUE((*after)[i].is("iTXt"));
        // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so dropping 8
        // bytes in front and 4 behind leaves the data. Building the chunk again from that data and
        // getting the same bytes shows that length and CRC were both brought up to date.
        Bytes data(new_chunk.begin() + 8, new_chunk.end() - 4);
        EXPECT_EQ(photo::png_chunks::chunk_bytes(std::array<std::uint8_t, 4>{'i', 'T', 'X', 't'}, data), new_chunk);
    }
    EXPECT_EQ(changed, 1);
    // Only the code goes; the text in front of it in the same field is kept.
    EXPECT_TRUE(holds(*sent, "Studio"));
}

TEST(SentBytes, APngCodeInExifIsCut) {
    zev::testing::Exif exif;
    exif.ifd0_extra.push_back(zev::testing::TiffField::ascii(0x8298, "CODE=ab12"));
    // Covers an EXIF chunk both with and without the leading identifier.
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        Bytes png = zev::testing::make_png({.exif = exif, .exif_with_identifier = marked});
        auto sent = sent_bytes(png, "CODE=", cut);
        ASSERT_TRUE(sent);
        EXPECT_FALSE(holds(*sent, "CODE="));
        // The cut leaves the file's length as it was, so the EXIF data around the code need not
        // move.
        EXPECT_EQ(sent->size(), png.size());
    }
}

// Appended bytes are dropped even though they hold no code: what is sent ends with the last chunk
// and so equals the picture before the junk was added.
TEST(SentBytes, APngKeepsNothingAfterItsLastChunk) {
    Bytes png = zev::testing::make_png({});
    Bytes trailing = png;
    for (char c : std::string_view("trailing junk")) trailing.push_back(static_cast<std::uint8_t>(c));
    auto sent = sent_bytes(trailing, "CODE=", cut);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, png);

    // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes stop 7 bytes into the second
    // chunk. A broken chunk is refused as unreadable, not as a remaining code.
    Bytes cut_short(png.begin(), png.begin() + 40);
    auto refused = sent_bytes(cut_short, "CODE=", cut);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error(), embed::code_remains_kind);
}

class FrameReading : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("zev-sent-bytes-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        zev::testing::write_file(dir / name, bytes);
        return dir / name;
    }
    std::filesystem::path dir;
};

TEST_F(FrameReading, GivesDigestsAndKeepsOnlyChangedBytesInMemory) {
    Bytes plain = jpeg_with_copyright("Studio Ltd");
    auto path = write("plain.jpg", plain);
    auto reading = read_frame(path, "CODE=", cut);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->original, (ledger::SizeCrc{plain.size(), text::crc::of(plain)}));
    // A SHA-256 digest written as hex has 64 digits.
    EXPECT_EQ(reading->sha256.size(), 64u);
    // std::get throws if the frame was refused, so getting past this line already shows that there
    // is something to send.
    const auto& sending = std::get<Reading::Sending>(reading->outcome);
    EXPECT_EQ(sending.sent, reading->original);
    EXPECT_FALSE(sending.bytes);  // streamed from disk
    EXPECT_FALSE(reading->now().cut());

    Bytes coded = jpeg_with_copyright("CODE=ab12");
    auto coded_reading = read_frame(write("coded.jpg", coded), "CODE=", cut);
    ASSERT_TRUE(coded_reading);
    const auto& cut_sending = std::get<Reading::Sending>(coded_reading->outcome);
    ASSERT_TRUE(cut_sending.bytes);
    EXPECT_FALSE(holds(*cut_sending.bytes, "CODE="));
    // The size and checksum must describe the cut copy, because that is what goes out.
    EXPECT_EQ(cut_sending.sent, (ledger::SizeCrc{cut_sending.bytes->size(), text::crc::of(*cut_sending.bytes)}));
    EXPECT_TRUE(coded_reading->now().cut());

    // With no prefix at all there is nothing to look for and the file goes as it is. An empty
    // prefix given to sent_bytes(), by contrast, is refused.
    auto without_prefix = read_frame(path, std::nullopt, cut);
    ASSERT_TRUE(without_prefix);
    EXPECT_EQ(without_prefix->now().sent, naming::Sent{without_prefix->original});

    auto refused = read_frame(write("x.jpg", zev::testing::bytes_of("not a photo")), "CODE=", cut);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->now().sent, naming::Sent{ledger::Refusal::unreadable});
    // A refused file still gets a reading with its original size; "not a photo" is 11 bytes.
    EXPECT_EQ(refused->now().original.size, 11u);

    // A missing file gives no reading at all, which differs from a reading that holds a refusal.
    EXPECT_FALSE(read_frame(dir / "missing.jpg", "CODE=", cut));
}

TEST_F(FrameReading, StampOfGivesSizeAndModificationTime) {
    // Five arbitrary bytes are enough, since a stamp does not depend on the file being a picture.
    auto path = write("a.jpg", Bytes(5, 1));
    auto stamp = confirm::stamp_of(path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_TRUE(stamp->modified);
    EXPECT_FALSE(confirm::stamp_of(dir / "missing.jpg"));
}

TEST_F(FrameReading, SentRecordReadsTheUploadRecordOrSaysWhy) {
    ledger::UploadLedger ledger(dir);
    // No record has been written yet, and that counts as an empty record rather than an error.
    auto empty = sent_record(ledger);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->frames.empty());
    // The event is a Failed one, whatever the variable's name suggests; a single event makes a
    // single row.
    ledger::Event answered = ledger::Event::Failed{"a.jpg"};
    ASSERT_TRUE(ledger.append(std::span(&answered, 1), 5));
    auto one = sent_record(ledger);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->rows, 1u);
    std::filesystem::remove(ledger.file());
    // The path now exists but cannot be read as a file, so the result must be an error with a text
    // and not the empty record that a missing file gives.
    std::filesystem::create_directories(ledger.file());  // a directory where the record goes
    auto unreadable = sent_record(ledger);
    ASSERT_FALSE(unreadable);
    EXPECT_FALSE(unreadable.error().empty());
}

}  // namespace
}  // namespace zev::upload::send
