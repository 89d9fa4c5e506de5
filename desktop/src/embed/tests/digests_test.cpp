/*
 * Pins down the digests taken of photos and the split they rest on. Fixed hex values guard the
 * recipes against silent change, while sample_by_hand builds one recipe a second time so that the
 * two can be compared at the window edges. The split by Cut::of is checked first in memory, and
 * its head size then serves as the offset for sampling the same photo from disk. The remaining
 * cases cover file fingerprints and photo keys.
 */
#include "desktop/src/embed/digests.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/src/photo/png.hpp"
#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

// Fixtures name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zev::embed {
namespace ZEV_TEST_FILE {

using testing::Bytes;
using testing::bytes_of;

// SHA-256 of no bytes at all. carried_digest gives it for an empty set of codes, whereas
// codes_digest gives an empty string for a photo without codes.
constexpr std::string_view empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

zev::Bytes view(std::string_view text) {
    return zev::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The sample recipe spelled out: length, first window, last window.
std::string sample_by_hand(const Bytes& data) {
    // Both windows are m bytes long and overlap in short data: 100 bytes are fed twice, making 208
    // with the length. For 200000 bytes, 131080 are fed and the middle is left out.
    const std::size_t m = std::min<std::size_t>(data.size(), 65536);
    Bytes fed;
    // The length goes in as eight bytes, highest first: 65537 becomes 00 00 00 00 00 01 00 01.
    for (int shift = 56; shift >= 0; shift -= 8) fed.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    fed.insert(fed.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(m));
    fed.insert(fed.end(), data.end() - static_cast<std::ptrdiff_t>(m), data.end());
    return hex_sha256_of({fed});
}

TEST(HexSha256, PiecesJoinAndTextIsLowerHex) {
    EXPECT_EQ(hex_sha256_of({view("ab"), view("c")}), hex_sha256_of({view("abc")}));
    EXPECT_EQ(hex_sha256_of(std::span<const zev::Bytes>{}), empty_digest);
    EXPECT_EQ(hex_sha256_of({view("abc")}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SampleDigest, WindowsAtTheEdges) {
    for (std::size_t length :
         {std::size_t{0}, std::size_t{100}, std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
        SCOPED_TRACE(length);
        Bytes data(length);
        // i * 7 alone would repeat every 256 bytes; the i / 251 part breaks that up, so a window
        // starting at the wrong place gives another digest.
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        EXPECT_EQ(sample_digest(data), sample_by_hand(data));
    }
    // Not empty_digest, because the eight zero bytes of the length are still hashed.
    EXPECT_EQ(sample_digest({}), "af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc");
}

TEST(CutOf, SplitsJpegAndPngAndBacksUpTheHeader) {
    const Bytes jpeg = testing::make_jpeg({});
    auto cut = Cut::of(jpeg);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->png);
    EXPECT_EQ(cut->head.size(), testing::header_of(jpeg).size());
    EXPECT_EQ(cut->head.size() + cut->data.size(), jpeg.size());
    EXPECT_TRUE(cut->tail.empty());
    EXPECT_EQ(Cut::backup(*cut), testing::header_of(jpeg));
    const auto proof = Cut::proof_with(*cut, cut->head);
    EXPECT_EQ(proof.header_sha256, hex_sha256_of({cut->head}));
    EXPECT_EQ(proof.sample_sha256, sample_digest(cut->data));

    // IDAT runs interrupted by another chunk: only the first run is data.
    const Bytes idat = testing::png_chunk("IDAT", bytes_of("late"));
    // The order is the first IDAT run, tEXt, then the late IDAT, so the late one must land in the
    // tail.
    const Bytes png = testing::make_png({.after_idat = {testing::png_chunk("tEXt", bytes_of("k\0v")), idat}});
    cut = Cut::of(png);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->png);
    EXPECT_EQ(cut->head.size() + cut->data.size() + cut->tail.size(), png.size());
    EXPECT_NE(std::search(cut->tail.begin(), cut->tail.end(), idat.begin(), idat.end()), cut->tail.end());
    const Bytes backup = Cut::backup(*cut);
    // A PNG backup is an eight-byte head length, the head, then the tail. Byte 7 is the lowest
    // byte of that length: a head of 300 bytes would show 44 there.
    ASSERT_EQ(backup.size(), 8 + cut->head.size() + cut->tail.size());
    EXPECT_EQ(backup[7], static_cast<std::uint8_t>(cut->head.size()));
    EXPECT_TRUE(
        std::equal(cut->tail.begin(), cut->tail.end(), backup.end() - static_cast<std::ptrdiff_t>(cut->tail.size())));
    // A PNG gets the empty proof, unlike the JPEG above, whose proof carries both digests.
    EXPECT_EQ(Cut::proof_with(*cut, cut->head), Cut::Proof{});

    EXPECT_EQ(Cut::of(bytes_of("plain text")).error(), photo::EmbedRefusal::NotJpeg);
    // A signature and an IEND chunk alone: recognised as a PNG, but refused for having no image
    // data.
    Bytes no_idat(photo::png::signature, photo::png::signature + 8);
    const Bytes iend = testing::png_chunk("IEND", {});
    no_idat.insert(no_idat.end(), iend.begin(), iend.end());
    EXPECT_EQ(Cut::of(no_idat).error(), photo::EmbedRefusal::MalformedPng);
}

TEST(CodesDigest, EmptyForNoCodesAndTheRecipeForCodes) {
    testing::Exif exif;
    exif.ifd0_extra = {testing::TiffField::ascii(0x8298, "CODE=A1")};
    EXPECT_EQ(codes_digest(testing::make_jpeg({.exif = exif}), "CODE="),
              "b268ea1c4e74c35ee86ceda0a1a62feb9e32782ab0eead0d951b274021d6c72f");
    // The same digest as for the JPEG, since it depends on the codes and not on the container.
    EXPECT_EQ(codes_digest(testing::make_png({.exif = exif}), "CODE="),
              "b268ea1c4e74c35ee86ceda0a1a62feb9e32782ab0eead0d951b274021d6c72f");
    EXPECT_EQ(codes_digest(testing::make_jpeg({}), "CODE="), "");
    // No result means the codes could not be judged, which callers must keep apart from the empty
    // string for "no codes".
    EXPECT_EQ(codes_digest(bytes_of("not a photo"), "CODE="), std::nullopt);
    // Two fields that disagree read unclear: no digest.
    Bytes unclear = testing::make_jpeg({.exif = exif, .xmp = testing::xmp_packet("CODE=b2")});
    EXPECT_EQ(codes_digest(unclear, "CODE="), std::nullopt);

    EXPECT_EQ(carried_digest(photo::Carried::of({})), empty_digest);
    // The codes are hashed in sorted order, each after its length in eight bytes, so "b", "a"
    // feeds 2 * (8 + 1) = 18 bytes. The explicit 18 is needed because the literal holds NULs.
    EXPECT_EQ(carried_digest(photo::Carried::of({"b", "a"})),
              hex_sha256_of({view(std::string_view("\0\0\0\0\0\0\0\1a\0\0\0\0\0\0\0\1b", 18))}));
    EXPECT_EQ(carried_digest(photo::Carried::nothing()), std::nullopt);
}

TEST(ScanSampleIn, ReadsTheWindowsOfTheFile) {
    testing::FixtureDir dir;
    const auto path = dir.path() / "A.JPG";
    const Bytes jpeg = testing::make_jpeg({.width = 320, .height = 240});
    testing::write_file(path, jpeg);
    auto cut = Cut::of(jpeg);
    ASSERT_TRUE(cut);
    EXPECT_EQ(scan_sample_in(path, cut->head.size()), Cut::proof_with(*cut, cut->head).sample_sha256);
    // An offset equal to the file size leaves an empty sample, which is valid; one byte further is
    // past the end and gives no result.
    EXPECT_EQ(scan_sample_in(path, jpeg.size()), sample_digest({}));
    EXPECT_EQ(scan_sample_in(path, jpeg.size() + 1), std::nullopt);
    EXPECT_EQ(scan_sample_in(dir.path() / "missing.jpg", 0), std::nullopt);
}

TEST(Fingerprint, DigestSizeAndModificationTime) {
    testing::FixtureDir dir;
    const auto path = dir.path() / "A.JPG";
    const Bytes bytes = bytes_of("photo bytes");
    testing::write_file(path, bytes);
    // Nanoseconds count forward even before the epoch: -2 s plus 0.5 s is -1.5 s, hence -1500 ms.
    // UTIME_OMIT leaves the access time alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {-2, 500'000'000}};  // 1.5 s before the epoch
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto print = fingerprint(path, bytes);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->sha256, hex_sha256_of({bytes}));
    EXPECT_EQ(print->size, bytes.size());
    EXPECT_EQ(print->mtime_ms, -1500);

    const struct timespec later[2] = {{0, UTIME_OMIT}, {1'700'000'000, 999'999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    // Milliseconds are rounded down: 999,999,999 ns give 999 and do not carry into the next
    // second.
    EXPECT_EQ(fingerprint(path, bytes)->mtime_ms, 1'700'000'000'999);
    EXPECT_FALSE(fingerprint(dir.path() / "missing", bytes));
}

TEST(PhotoKey, InvalidUtf8IsReplaced) {
    // The byte 0xFF can never occur in UTF-8, so it becomes U+FFFD, while the valid two-byte é
    // below passes unchanged.
    EXPECT_EQ(photo_key("/day/A\xFF.JPG"), "/day/A\xEF\xBF\xBD.JPG");
    EXPECT_EQ(photo_key("/day/caf\xC3\xA9.jpg"), "/day/caf\xC3\xA9.jpg");
}

}  // namespace
}  // namespace zev::embed
