/*
 * Reads a clock screen's code back out of generated photos and checks which rung found it. Clean,
 * grainy and noisy fixtures go through decode_cheap, decode_ladder or both, and a read must give
 * the screen code as well as the rung. plain_finds runs the bare detection at one scale, which
 * shows that a fixture is as hard or as easy as its case needs.
 */
#include "desktop/src/photo/qr.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "desktop/src/images/make.hpp"
#include "desktop/tests/support/clock_photos.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::photo::qr {
namespace ZEV_TEST_FILE {

using testing::clock_photo;

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The code that the fixtures show unless a case passes its own text, so a successful read here has
// to equal it.
const clock::ScreenCode shown{"0042", 1712345678901, 64, 1};

// The plain detection on the photo decoded to grey at a scale.
bool plain_finds(std::span<const std::uint8_t> photo, std::uint32_t numerator, std::uint32_t denominator) {
    auto grey = images::decode(photo, numerator, denominator, images::format_gray);
    // A failed decode is recorded here, and the next line then returns false instead of reading an
    // absent picture.
    EXPECT_TRUE(grey.has_value());
    return grey && single_read(grey->pixels, grey->width, grey->height).has_value();
}

TEST(ClockCodeReading, ACleanScreenIsReadAtFullSize) {
    const auto photo = clock_photo(testing::clean_clock_photo());
    EXPECT_EQ(decode_cheap(photo), (Decoded{shown, Rung::native}));
    EXPECT_EQ(decode_ladder(photo), (Decoded{shown, Rung::ladder}));
}

TEST(ClockCodeReading, AGrainyScreenIsReadAtThreeEighths) {
    const auto photo = clock_photo(testing::grainy_clock_photo());
    // Stops a fixture that has become too easy from looking like a fault in the choice of rung.
    ASSERT_FALSE(plain_finds(photo, 1, 1)) << "the fixture should defeat the full-size read";
    EXPECT_EQ(decode_cheap(photo), (Decoded{shown, Rung::third}));
}

TEST(ClockCodeReading, ANoisyScreenIsReadOnlyByTheLadder) {
    const auto photo = clock_photo(testing::noisy_clock_photo());
    EXPECT_EQ(decode_cheap(photo), std::nullopt);
    EXPECT_EQ(decode_ladder(photo), (Decoded{shown, Rung::ladder}));
}

TEST(ClockCodeReading, ATextThatIsNotACodeEndsTheCheapRead) {
    // Found at full size with 19 digits: none, whatever a smaller scale would find.
    auto fixture = testing::clean_clock_photo("1171234567890100426");
    const auto photo = clock_photo(fixture);
    // The detection does find this text, so the empty results below mean that it was refused as a
    // code, not overlooked.
    ASSERT_TRUE(plain_finds(photo, 1, 1));
    EXPECT_EQ(decode_cheap(photo), std::nullopt);
    EXPECT_EQ(decode_ladder(photo), std::nullopt);
    EXPECT_EQ(decode_cheap(clock_photo(testing::clean_clock_photo("https://example.com"))), std::nullopt);
}

TEST(ClockCodeReading, UnreadableOrTinyPicturesGiveNone) {
    EXPECT_EQ(decode_cheap(testing::bytes_of("neither a JPEG nor a PNG")), std::nullopt);
    EXPECT_EQ(decode_ladder(testing::bytes_of("neither a JPEG nor a PNG")), std::nullopt);
    // 2 x 2 decodes to 1 x 1 at 3/8.
    EXPECT_EQ(decode_cheap(testing::encode_jpeg(2, 2)), std::nullopt);
    // An empty span of 0 x 0 must give none before a pixel is touched.
    EXPECT_EQ(single_read({}, 0, 0), std::nullopt);
}

TEST(ClockCodeReading, ALargePreviewOfTheScreenIsReadByTheLadder) {
    // Trying a photo as a calibration photo reads its large preview.
    auto fixture = testing::clean_clock_photo();
    fixture.width = 3000;
    fixture.height = 2000;
    fixture.module_px = 14;
    const auto photo = clock_photo(fixture);
    testing::FixtureDir dir;
    ASSERT_TRUE(images::make(photo, 1, dir / "k.large.jpg", images::Kind::large_preview).has_value());
    // The reader gets the bytes of the derived picture on disk, not the photo it was made from.
    const auto preview = read_all(dir / "k.large.jpg");
    EXPECT_EQ(decode_ladder(preview), (Decoded{shown, Rung::ladder}));
}

TEST(ClockCodeReading, RungsHaveTheirStoredNames) {
    EXPECT_EQ(rung_name(Rung::native), "native");
    EXPECT_EQ(rung_name(Rung::third), "third");
    EXPECT_EQ(rung_name(Rung::ladder), "ladder");
}

}  // namespace
}  // namespace zev::photo::qr
