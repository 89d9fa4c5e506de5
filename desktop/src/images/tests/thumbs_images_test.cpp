/*
 * Builds small pictures in memory, runs them through decoding, shrinking, turning, resampling,
 * encoding and writing, and compares the pixels, sizes, error kinds or file bytes with values
 * worked out by hand or by a plainer route. PNG fixtures go from a PngPicture through write_png to
 * libpng, while JPEGs and odd PNGs come from the testing helpers. Images written to disk land in a
 * FixtureDir made within the test and are read back with read_all, then inspected through decode,
 * size_of or quantisation_tables. Results hold either a value or an error, so the tests check
 * which one is there before they read it.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <fstream>
#include <iterator>

#include "desktop/src/images/cache.hpp"
#include "desktop/src/images/decode.hpp"
#include "desktop/src/images/encode.hpp"
#include "desktop/src/images/make.hpp"
#include "desktop/src/images/resample.hpp"
#include "desktop/tests/support/bounded_run.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::images {
namespace ZEV_TEST_FILE {

using testing::Bytes;
using testing::FixtureDir;

// --- Fixtures ------------------------------------------------------------------

// A PNG written with libpng from rows already packed in the colour type and
// bit depth given.
struct PngPicture {
    // Sets the five header values, so the member defaults below give way to the arguments. Rows,
    // palette and transparency start empty and have to be filled in before write_png is called.
    PngPicture(std::uint32_t w, std::uint32_t h, int type, int depth = 8, bool adam7 = false)
        : width(w), height(h), colour_type(type), bit_depth(depth), interlaced(adam7) {}
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colour_type = PNG_COLOR_TYPE_RGBA;
    int bit_depth = 8;
    bool interlaced = false;
    // One entry for each of the height rows, top to bottom, because png_write_image reads that
    // many row pointers. A row needs width x channels x depth / 8 bytes, rounded up: 3 RGBA pixels
    // at 16 bits take 24. Interlaced pictures use the same full rows.
    std::vector<Bytes> rows;
    // A pixel byte in an 8-bit palette picture is an index into this list, and the transparency
    // entry at the same index is its alpha.
    std::vector<png_color> palette;
    Bytes transparency;  // tRNS entries for a palette
};

// libpng calls this many times for one picture, with pieces of any length, so it appends. The io
// pointer is the Bytes passed to png_set_write_fn.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Holds nothing but plain pointers, because a libpng error jumps back to the setjmp below and
// skips C++ destructors. The vectors therefore belong to write_png and come in by pointer. Returns
// false after an error, when out may hold part of a file.
bool write_png_into(Bytes* out, const PngPicture* p, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in a later call lands here with a non-zero value. Both pointers are set
    // before setjmp and left alone until the structs are destroyed, so they are still valid for
    // the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_png_bytes, nullptr);
    // The header is set first because libpng checks a palette's length against the colour type and
    // bit depth: a palette picture of depth 8 may have up to 256 entries.
    png_set_IHDR(png, info, p->width, p->height, p->bit_depth, p->colour_type,
                 p->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p->palette.empty()) png_set_PLTE(png, info, p->palette.data(), static_cast<int>(p->palette.size()));
    // The null last argument is the single transparent colour that grey and RGB pictures would
    // use, so transparency works here for palettes alone. A list shorter than the palette leaves
    // the remaining entries opaque.
    if (!p->transparency.empty())
        png_set_tRNS(png, info, p->transparency.data(), static_cast<int>(p->transparency.size()), nullptr);
    // Writes the chunks that go ahead of the image data, so the palette and transparency must be
    // set by now.
    png_write_info(png, info);
    // Makes the seven Adam7 passes itself from the full rows when the picture is interlaced.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Takes its own copy since libpng wants pointers to non-const rows. The pointers collected here
// refer to that copy and stay valid until the function returns.
Bytes write_png(PngPicture picture) {
    Bytes out;
    std::vector<png_bytep> rows;
    for (auto& row : picture.rows) rows.push_back(row.data());
    EXPECT_TRUE(write_png_into(&out, &picture, rows.data()));
    return out;
}

// Pixels are in reading order, so pixel (x, y) is at y * width + x and the list must hold width *
// height entries.
Bytes rgba_png(std::uint32_t width, std::uint32_t height, const std::vector<std::array<std::uint8_t, 4>>& pixels) {
    PngPicture picture{width, height, PNG_COLOR_TYPE_RGBA};
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row;
        for (std::uint32_t x = 0; x < width; ++x)
            row.insert(row.end(), pixels[y * width + x].begin(), pixels[y * width + x].end());
        picture.rows.push_back(row);
    }
    return write_png(picture);
}

// A file that can't be opened gives empty bytes instead of an error, so a missing image shows up
// as a failed comparison in the caller.
Bytes read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The size a JPEG's or PNG's header declares.
std::pair<std::uint32_t, std::uint32_t> size_of(const Bytes& bytes) {
    // The scale of 1/8 keeps the decode small; full_width and full_height are the photo's own size
    // whatever the scale.
    auto decoded = decode(bytes, 1, 8, format_rgb);
    // The message after an assertion is built only when the assertion fails, so error() is not
    // asked of a result that holds a value. EXPECT carries on after a failure, hence the 0 x 0
    // returned below, which matches no real picture.
    EXPECT_TRUE(decoded.has_value()) << decoded.error().debug_text();
    if (!decoded) return {0, 0};
    return {decoded->full_width, decoded->full_height};
}

// A JPEG's quantisation tables: unchanged by a lossless transform, those of
// the new quality after a re-encode.
Bytes quantisation_tables(const Bytes& jpeg) {
    Bytes tables;
    // Skips the two bytes of the start marker; the segments follow from there.
    std::size_t at = 2;
    // Walks from segment to segment and stops at 0xDA, the start of scan, because the compressed
    // data after it has no length to step over. The size check keeps the marker and both length
    // bytes within the file.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker, hence the step
        // of 2 + length. A segment with one 8-bit table has length 2 + 1 + 64 = 67 and takes 69
        // bytes in all.
        const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        if (jpeg[at + 1] == 0xDB) tables.insert(tables.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
        at += 2 + length;
    }
    return tables;
}

std::string failure(const ThumbError& e) { return e.debug_text(); }

// --- Decoding ----------------------------------------------------------------------

TEST(ThumbDecode, NearTargetUsesTheSmallestScaleThatCoversIt) {
    struct Case {
        int width, height;
        std::uint32_t target;
        std::uint32_t decoded_width, decoded_height;
    };
    // Sides are rounded up after scaling, and the longer one must reach the target. 1000 at 1/8 is
    // 125, short of 160, so 1/4 is used. 6000 for 2048 takes 1/2, as 1/4 gives only 1500, and
    // full_size takes the photo unscaled.
    const Case cases[] = {
        {6000, 4000, 160, 750, 500},  // 1/8
        {1000, 800, 160, 250, 200},   // 1/4
        {300, 200, 160, 300, 200},    // ceil(300 / 2) = 150 < 160: 1/1
        {1281, 64, 160, 161, 8},      // ceil(1281 / 8) = 161: 1/8
        {1279, 64, 160, 160, 8},      // ceil gives 160: still 1/8
        {1272, 64, 160, 318, 16},     // 159 < 160: 1/4
        {64, 1281, 160, 8, 161},      // the longer side counts, whichever it is
        {6000, 4000, 2048, 3000, 2000}, {1000, 800, full_size, 1000, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " for " << c.target);
        auto decoded = decode_near(testing::encode_jpeg(c.width, c.height), c.target);
        ASSERT_TRUE(decoded.has_value()) << failure(decoded.error());
        EXPECT_EQ(decoded->width, c.decoded_width);
        EXPECT_EQ(decoded->height, c.decoded_height);
        // The full size must stay that of the photo at any scale, since callers work out the
        // output's proportions from it.
        EXPECT_EQ(decoded->full_width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(decoded->full_height, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(decoded->format, format_rgb);
        // Three bytes a pixel and no padding at the end of a row.
        EXPECT_EQ(decoded->pixels.size(), std::size_t{3} * c.decoded_width * c.decoded_height);
    }
}

TEST(ThumbDecode, OnlyTurboJpegsScalesAreOffered) {
    const Bytes jpeg = testing::encode_jpeg(101, 77);
    auto third = decode(jpeg, 3, 8, format_gray);
    ASSERT_TRUE(third.has_value()) << failure(third.error());
    EXPECT_EQ(third->width, 38u);  // ceil(101 x 3 / 8)
    // 77 x 3 / 8 = 28.875, rounded up like the width.
    EXPECT_EQ(third->height, 29u);
    EXPECT_EQ(third->pixels.size(), 38u * 29u);

    // 1/3 is a proper fraction that TurboJPEG doesn't offer; the zero denominator and the zero
    // numerator must come back as errors, not reach a division or give an empty picture.
    for (auto [numerator, denominator] : {std::pair{1u, 3u}, {3u, 0u}, {0u, 8u}}) {
        auto refused = decode(jpeg, numerator, denominator, format_rgb);
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(std::holds_alternative<ThumbError::Undecodable>(refused.error().arm));
    }
}

TEST(ThumbDecode, BrokenJpegsAreUndecodable) {
    Bytes jpeg = testing::encode_jpeg(64, 48);
    // Keeps the start of the file and loses the end of the image data. libjpeg itself takes an
    // early end as a warning and fills in the rest, so the decoder has to turn that into an error.
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    for (const Bytes& bytes : {testing::bytes_of("not a picture"), Bytes{}, cut}) {
        auto decoded = decode(bytes, 1, 1, format_rgb);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_TRUE(std::holds_alternative<ThumbError::Undecodable>(decoded.error().arm)) << failure(decoded.error());
    }
}

TEST(ThumbShrink, ColoursAreWeightedByAlpha) {
    // Colour from the only opaque pixel, alpha (255 + 2) / 4.
    const Bytes png = rgba_png(4, 1, {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 0}});
    // At 1/4 the four pixels fall into one. A plain mean of red would be 255 / 4, about 64;
    // weighted by alpha it is 255 x 255 / 255 = 255, so colours hidden under clear pixels don't
    // darken or tint the result.
    auto decoded = decode(png, 1, 4, format_rgba);
    ASSERT_TRUE(decoded.has_value()) << failure(decoded.error());
    EXPECT_EQ(decoded->pixels, (Bytes{255, 0, 0, 64}));
    EXPECT_EQ(decoded->full_width, 4u);

    // With four clear pixels the alpha sum is zero and there is no weight to divide by; the result
    // must be zero in all channels, with none of the hidden colours coming through.
    auto clear = decode(rgba_png(2, 2, {{9, 9, 9, 0}, {200, 1, 1, 0}, {3, 3, 3, 0}, {0, 80, 0, 0}}), 1, 2, format_rgba);
    ASSERT_TRUE(clear.has_value());
    EXPECT_EQ(clear->pixels, (Bytes{0, 0, 0, 0}));

    // Fed directly, rows past the height are ignored and a short feed is cut short.
    Shrinking shrinking = Shrinking::make(2, 2, 1, 1);
    // Two opaque pixels whose means are (10 + 30) / 2 = 20, then 30 and 40. The same row is fed
    // three times to a picture of height 2, so the third must change nothing.
    const Bytes row = {10, 20, 30, 255, 30, 40, 50, 255};
    for (int i = 0; i < 3; ++i) shrinking.row(row, PNG_COLOR_TYPE_RGB_ALPHA);
    // finish is called on an rvalue: the Shrinking is used up by it and takes no more rows.
    auto shrunk = std::move(shrinking).finish();
    ASSERT_TRUE(shrunk.has_value());
    EXPECT_EQ(shrunk->image.pixels, (Bytes{20, 30, 40, 255}));
    EXPECT_FALSE(shrunk->translucent);

    Shrinking short_feed = Shrinking::make(2, 2, 1, 1);
    // One row of the two declared: finish must report the gap, not average half a box.
    short_feed.row(row, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(std::move(short_feed).finish().error(), ThumbError::undecodable("the image data is cut short"));
}

TEST(ThumbShrink, GreyPngsKeepTheirLevels) {
    PngPicture grey{4, 1, PNG_COLOR_TYPE_GRAY};
    grey.rows = {{0, 37, 200, 255}};
    const Bytes png = write_png(grey);

    auto rgb = decode(png, 1, 1, format_rgb);
    ASSERT_TRUE(rgb.has_value()) << failure(rgb.error());
    // A grey level is repeated in the three channels. Asked for as grey below, it must come back
    // exact: 37 may not turn into 36 or 38 through a conversion by way of RGB.
    EXPECT_EQ(rgb->pixels, (Bytes{0, 0, 0, 37, 37, 37, 200, 200, 200, 255, 255, 255}));
    auto levels = decode(png, 1, 1, format_gray);
    ASSERT_TRUE(levels.has_value());
    EXPECT_EQ(levels->pixels, (Bytes{0, 37, 200, 255}));
}

TEST(ThumbShrink, EveryPngLayoutComesOutAsEightBitRgba) {
    // The same 3 x 2 picture as RGBA, 16-bit RGBA, interlaced and as a palette with transparency.
    const std::vector<std::array<std::uint8_t, 4>> pixels = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255},
                                                             {9, 9, 9, 0},     {255, 0, 0, 255}, {0, 0, 255, 255}};
    // Four bytes a pixel in reading order, so the clear fourth pixel takes bytes 12 to 15 and its
    // colour is the first three of them.
    Bytes expected;
    for (const auto& p : pixels) expected.insert(expected.end(), p.begin(), p.end());
    // Colour is weighted by alpha, so a fully transparent pixel comes out black.
    expected[12] = expected[13] = expected[14] = 0;

    // The 16-bit samples have the wanted value as their high byte and 0x5A as their low byte. The
    // low byte must be dropped, not rounded in: 0xFF5A scaled by 1/257 is about 254.4 and would
    // give 254 where 255 is expected.
    PngPicture deep{3, 2, PNG_COLOR_TYPE_RGBA, 16};
    for (int y = 0; y < 2; ++y) {
        Bytes row;
        for (int x = 0; x < 3; ++x)
            for (std::uint8_t sample : pixels[y * 3 + x]) row.insert(row.end(), {sample, 0x5A});
        deep.rows.push_back(row);
    }
    PngPicture interlaced{3, 2, PNG_COLOR_TYPE_RGBA, 8, true};
    for (int y = 0; y < 2; ++y) {
        Bytes row;
        for (int x = 0; x < 3; ++x) row.insert(row.end(), pixels[y * 3 + x].begin(), pixels[y * 3 + x].end());
        interlaced.rows.push_back(row);
    }
    // Index 1 is green at alpha 128 and index 3 is the clear 9, 9, 9, so the two rows of indices
    // spell out the same six pixels as the list above.
    PngPicture indexed{3, 2, PNG_COLOR_TYPE_PALETTE, 8};
    indexed.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    indexed.transparency = {255, 128, 255, 0};
    indexed.rows = {{0, 1, 2}, {3, 0, 2}};

    for (const Bytes& png : {rgba_png(3, 2, pixels), write_png(deep), write_png(interlaced), write_png(indexed)}) {
        auto decoded = decode(png, 1, 1, format_rgba);
        ASSERT_TRUE(decoded.has_value()) << failure(decoded.error());
        EXPECT_EQ(decoded->width, 3u);
        EXPECT_EQ(decoded->height, 2u);
        EXPECT_EQ(decoded->pixels, expected);
    }
}

TEST(ThumbShrink, BrokenPngsAreUndecodable) {
    PngPicture picture{64, 64, PNG_COLOR_TYPE_RGB};
    for (int y = 0; y < 64; ++y) {
        Bytes row(64 * 3);
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + y * 13);
        picture.rows.push_back(row);
    }
    const Bytes png = write_png(picture);
    const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    Bytes bad_header = png;
    // Byte 20 is the top byte of the height: 8 bytes of signature, 8 of chunk length and name and
    // 4 of width come ahead of it.
    bad_header[20] ^= 0xFF;  // inside IHDR: its CRC no longer holds
    // The last one is the bare signature: enough to be taken for a PNG, with no header after it.
    for (const Bytes& bytes : {cut, bad_header, Bytes(png.begin(), png.begin() + 8)}) {
        auto decoded = decode(bytes, 1, 1, format_rgb);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_TRUE(std::holds_alternative<ThumbError::Undecodable>(decoded.error().arm)) << failure(decoded.error());
    }
}

TEST(ThumbShrink, PixelLimitIsCheckedFromTheHeader) {
    // A grey 1-bit picture: 20,000 x 10,000 is exactly the limit.
    auto grey_png = [](std::uint32_t width, std::uint32_t height, bool with_pixels) {
        // Width and height are big-endian in the first eight bytes. The bytes left at zero mean
        // grey, the standard compression and filtering, and no interlacing.
        Bytes ihdr(13);
        for (int i = 0; i < 4; ++i) {
            ihdr[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
            ihdr[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
        }
        ihdr[8] = 1;  // bit depth
        // One filter byte, then eight pixels to a byte: 20,000 pixels take 1 + 2500 = 2501 bytes,
        // so the full picture is about 25 MB of zeros ahead of compression.
        const std::size_t row = 1 + (width + 7) / 8;
        const Bytes raw(with_pixels ? row * height : row, 0);
        Bytes png(std::begin(png_signature), std::end(png_signature));
        for (const Bytes& chunk :
             {testing::png_chunk("IHDR", ihdr), testing::png_chunk("IDAT", testing::zlib_compress(raw)),
              testing::png_chunk("IEND", {})})
            png.insert(png.end(), chunk.begin(), chunk.end());
        return png;
    };
    // 200,020,000 pixels, one row over the limit. The file holds the data of a single row, so a
    // decoder that went for the pixels first would report them cut short instead of TooLarge.
    EXPECT_EQ(decode(grey_png(20'000, 10'001, false), 1, 8, format_rgb).error(), ThumbError::too_large());
    auto largest = decode(grey_png(20'000, 10'000, true), 1, 8, format_gray);
    ASSERT_TRUE(largest.has_value()) << failure(largest.error());
    // 20,000 / 8; a picture exactly at the limit is still decoded.
    EXPECT_EQ(largest->width, 2500u);
    EXPECT_EQ(largest->height, 1250u);
}

TEST(ThumbShrink, HostilePngsAreRefusedOrMadeWithinAGibibyte) {
    // Each ran to gigabytes before: sizes trusted before the limits applied,
    // text chunks allocated at their declared length, zTXt inflated whole.
    struct Case {
        std::string name;
        Bytes png;
        bool too_large;  // else: refused as undecodable or made, either is fine
    };
    // The second and third pass the limit on pixels, with 200,000,000 and 14,142 x 14,142 =
    // 199,996,164. At four bytes a pixel, though, the one row or the interlaced picture held whole
    // takes 800 MB, so they must be refused for their bytes.
    const Case cases[] = {
        {"2147483647 x 1", testing::declared_png(2'147'483'647, 1), true},
        {"200,000,000 x 1 RGBA", testing::declared_png(200'000'000, 1), true},
        {"interlaced 14142 x 14142 RGBA", testing::declared_png(14'142, 14'142, true), true},
        {"tEXt of 2 GB", testing::overlong_chunk_png("tEXt", 0x7FFF'FFF0), false},
        {"iTXt of 1.5 GB", testing::overlong_chunk_png("iTXt", 1'500'000'000), false},
        {"eXIf of 0.5 GB", testing::overlong_chunk_png("eXIf", 500'000'000), false},
        {"200 zTXt of 16 MiB", testing::text_bomb_png(200), false},
    };
    FixtureDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input itself stays small, so growth in memory during the run comes from handling it
        // and not from holding the file.
        EXPECT_EQ(c.png.size() < 4'000'000, true);
        const auto run = testing::run_bounded(std::uint64_t{1} << 30, [&] {
            auto made = make(c.png, 1, dir / "hostile.jpg", Kind::thumbnail);
            // Sizes over a limit must give exactly TooLarge. The text chunks have two allowed
            // outcomes, because a decoder may skip them or refuse the file.
            if (c.too_large) return !made && made.error() == ThumbError::too_large();
            return made.has_value() || std::holds_alternative<ThumbError::Undecodable>(made.error().arm);
        });
        EXPECT_TRUE(run.finished);
        EXPECT_TRUE(run.answered);
        // A quarter of the gibibyte that the run is given, so coming in just under that bound
        // isn't enough.
        EXPECT_LT(run.peak_growth, std::uint64_t{256} << 20);
    }
}

TEST(ThumbShrink, EveryInterlacedSizeDecodesAsItsPlainTwin) {
    // The decoder stops once the last pass's last row is in: every pass must
    // still be counted, the empty ones of narrow and short pictures too.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 1}, {1, 2},  {3, 2},  {4, 5},
                                                             {5, 4}, {8, 8}, {9, 17}, {33, 1}, {1, 33}};
    // Which pass comes last depends on the size: 1 x 1 has pixels in pass 1 alone, 2 x 1 has its
    // second pixel in pass 6, and 1 x 2 has its lower one in pass 7. Stopping too early or waiting
    // for an empty pass would show in these.
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        PngPicture plain{width, height, PNG_COLOR_TYPE_RGBA};
        for (std::uint32_t y = 0; y < height; ++y) {
            Bytes row(std::size_t{width} * 4);
            // The steps of 29 and 61 give neighbouring pixels and rows different bytes, so a pixel
            // put in the wrong place changes the comparison.
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 29 + y * 61 + 1);
            // Opaque alpha keeps the weighting by alpha from changing the colours.
            for (std::size_t i = 3; i < row.size(); i += 4) row[i] = 255;
            plain.rows.push_back(row);
        }
        PngPicture interlaced = plain;
        interlaced.interlaced = true;
        auto expected = decode(write_png(plain), 1, 1, format_rgba);
        auto decoded = decode(write_png(interlaced), 1, 1, format_rgba);
        ASSERT_TRUE(expected.has_value()) << failure(expected.error());
        ASSERT_TRUE(decoded.has_value()) << failure(decoded.error());
        EXPECT_EQ(decoded->pixels, expected->pixels);
    }
}

TEST(ThumbShrink, ImageDataBeyondThePicturesRowsIsNeitherReadNorInflated) {
    // A 64 x 64 picture whose compressed stream goes on with 64 MiB of zeros:
    // each kind inflated all of them before, once per image made.
    const Bytes png = testing::zero_png(64, 64, false, std::uint64_t{64} << 20);
    // Deflate shrinks zeros about a thousandfold, which leaves 64 MiB at over 60,000 bytes. The
    // file must be well above the 16,384 bytes allowed below, or reading all of it would pass too.
    ASSERT_GT(png.size(), 60'000u);
    FixtureDir dir;
    const Wanted wanted[] = {
        {Kind::tile, dir / "z.tile.jpg"}, {Kind::thumbnail, dir / "z.jpg"}, {Kind::large_preview, dir / "z.large.jpg"}};
    Work work;
    auto made = make_set(png, 1, wanted, &work);
    ASSERT_TRUE(made.has_value()) << failure(made.error());
    EXPECT_EQ(*made, (Made{64, 64}));
    EXPECT_EQ(work.decodes, 1u);
    // The header, the first IDAT's opening and one read of the decoder's
    // input buffer: the picture's 16 KiB of rows come from the first bytes.
    EXPECT_LT(work.bytes_read, 16'384u);
    for (const Wanted& one : wanted) {
        SCOPED_TRACE(one.path.string());
        EXPECT_EQ(size_of(read_all(one.path)), (std::pair<std::uint32_t, std::uint32_t>{64, 64}));
    }
}

TEST(ThumbShrink, AnInterlacedPictureTooLargeToHoldIsRefusedBeforeDecoding) {
    // 14142 x 14142 interlaced, its rows all there in 777 KB: under the pixel
    // limit, but held whole it took 800 MB and 7 s for each kind.
    const Bytes png = testing::zero_png(14'142, 14'142, true);
    ASSERT_LT(png.size(), 1'000'000u);
    FixtureDir dir;
    const Wanted wanted[] = {{Kind::tile, dir / "i.tile.jpg"}, {Kind::large_preview, dir / "i.large.jpg"}};
    Work work;
    auto made = make_set(png, 1, wanted, &work);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), ThumbError::too_large());
    EXPECT_EQ(made.error().debug_text(), "TooLarge");
    // The refusal has to come from the header's size and interlacing, with no decode started.
    EXPECT_EQ(work.decodes, 0u);
    // Asking for 1/8 in grey doesn't help: the rows of an interlaced picture are complete only
    // after the last pass, so the full size counts.
    EXPECT_EQ(decode(png, 1, 8, format_gray).error(), ThumbError::too_large());
}

// --- Making images ------------------------------------------------------------------

TEST(ThumbMake, OneDecodeMakesEveryKindAsMakeWould) {
    // Interlaced and turned by orientation 6, so the shared decode has to serve both. Its longer
    // side of 600 is over the tile's 160 and the thumbnail's 512 but under the preview's 2048, so
    // two kinds are shrunk and one keeps its size.
    PngPicture picture{600, 400, PNG_COLOR_TYPE_RGB, 8, true};
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        Bytes row(picture.width * 3);
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 5 + y * 3);
        picture.rows.push_back(row);
    }
    const Bytes png = write_png(picture);
    FixtureDir dir;
    const Wanted wanted[] = {{Kind::tile, dir / "set.tile.jpg"},
                             {Kind::thumbnail, dir / "set.jpg"},
                             {Kind::large_preview, dir / "set.large.jpg"}};
    auto made = make_set(png, 6, wanted);
    ASSERT_TRUE(made.has_value()) << failure(made.error());
    // Made holds the photo's size after turning, not that of the written image: 600 x 400 becomes
    // 400 x 600.
    EXPECT_EQ(*made, (Made{400, 600}));
    for (const Wanted& one : wanted) {
        SCOPED_TRACE(one.path.string());
        const auto alone = dir / "alone.jpg";
        ASSERT_TRUE(make(png, 6, alone, one.kind).has_value());
        // Compared byte for byte, so sharing a decode may not change even the rounding.
        EXPECT_EQ(read_all(one.path), read_all(alone));
    }
    EXPECT_EQ(make_set(png, 1, {}).error(), ThumbError::undecodable("no image was asked for"));
}

TEST(ThumbMake, APngLargerThanTheLargePreviewIsDecodedOnceForAllItsImages) {
    // A smooth picture, so an image shrunk again from the kept one stays
    // close to one shrunk straight from the photo.
    PngPicture picture{2400, 800, PNG_COLOR_TYPE_RGB, 8, false};
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        Bytes row(picture.width * 3);
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // The divisors keep the three channels in range, at most 239, 199 and 246, so nothing
            // wraps from 255 to 0 and makes a hard edge in the smooth picture.
            row[x * 3] = static_cast<std::uint8_t>(x / 10);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y / 4);
            row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 13);
        }
        picture.rows.push_back(row);
    }
    const Bytes png = write_png(picture);
    const auto flat = [](std::uint32_t width, std::uint32_t height) {
        PngPicture p{width, height, PNG_COLOR_TYPE_RGB};
        p.rows.assign(height, Bytes(std::size_t{width} * 3, 90));
        return write_png(p);
    };
    // Used at orientation 1, it has the same upright size, 800 x 2400, as the first photo at
    // orientation 6. The size alone can't tell the two apart.
    const Bytes other = flat(800, 2400);
    FixtureDir dir;
    struct Case {
        Kind kind;
        const char* name;
        std::pair<std::uint32_t, std::uint32_t> written;
    };
    // Sizes ahead of turning: 800 x 160 / 2400 = 53.3, 800 x 512 / 2400 = 170.7 and 800 x 2048 /
    // 2400 = 682.7, rounded. The check below swaps the two sides because orientation 6 is a
    // quarter turn.
    const Case cases[] = {{Kind::tile, "p.tile.jpg", {160, 53}},
                          {Kind::thumbnail, "p.jpg", {512, 171}},
                          {Kind::large_preview, "p.large.jpg", {2048, 683}}};
    // Lives across the loop, so the picture kept from one image can serve the next.
    OneDecode one(1);
    Work work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = one.make(png, 6, dir / c.name, c.kind, &work);
        ASSERT_TRUE(made.has_value()) << failure(made.error());
        EXPECT_EQ(*made, (Made{800, 2400}));
        const Bytes written = read_all(dir / c.name);
        EXPECT_EQ(size_of(written), (std::pair{c.written.second, c.written.first}));
        // Beside the same image made on its own from the photo.
        const auto alone = dir / "alone.jpg";
        ASSERT_TRUE(make(png, 6, alone, c.kind).has_value());
        // The large preview must match to the byte. The tile and thumbnail may be shrunk a second
        // time from the kept picture, and rounding twice moves a few values, so they are held to
        // the tolerance below.
        if (c.kind == Kind::large_preview) {
            EXPECT_EQ(written, read_all(alone));
        }
        const auto ours = decode(written, 1, 1, format_rgb);
        const auto theirs = decode(read_all(alone), 1, 1, format_rgb);
        ASSERT_TRUE(ours && theirs);
        // The largest difference in a single channel byte, in either direction.
        int most = 0;
        for (std::size_t i = 0; i < ours->pixels.size(); ++i)
            most = std::max({most, ours->pixels[i] - theirs->pixels[i], theirs->pixels[i] - ours->pixels[i]});
        EXPECT_LE(most, 12);
    }
    EXPECT_EQ(work.decodes, 1u);

    // Kept for one photo only: another photo is decoded, and the first
    // again after it.
    ASSERT_TRUE(one.make(other, 1, dir / "q.jpg", Kind::thumbnail, &work).has_value());
    // The count goes from 1 to 2 for the other photo and to 3 here, since that photo took the
    // first one's place.
    ASSERT_TRUE(one.make(png, 1, dir / "p.jpg", Kind::thumbnail, &work).has_value());
    EXPECT_EQ(work.decodes, 3u);
    // A picture within the large preview is made as ever, one decode an image.
    const Bytes small = flat(300, 200);
    for (const Case& c : cases) ASSERT_TRUE(one.make(small, 1, dir / c.name, c.kind, &work).has_value());
    // Three images of the small photo add three decodes to the three counted so far.
    EXPECT_EQ(work.decodes, 6u);
}

TEST(ThumbMake, KindsAreFittedToTheirLongerSide) {
    FixtureDir dir;
    const Bytes large_photo = testing::encode_jpeg(6000, 4000);
    struct Case {
        const Bytes* photo;
        Kind kind;
        std::pair<std::uint32_t, std::uint32_t> written;
    };
    const Bytes small_photo = testing::encode_jpeg(100, 50);
    // The shorter side follows the longer and is rounded: 2048 / 6000 x 4000 = 1365.3 and 512 /
    // 6000 x 4000 = 341.3.
    const Case cases[] = {
        {&large_photo, Kind::tile, {160, 107}},  // 160 / 6000 x 4000 = 106.67
        {&large_photo, Kind::large_preview, {2048, 1365}},
        {&large_photo, Kind::thumbnail, {512, 341}},
        {&small_photo, Kind::thumbnail, {100, 50}},  // never enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto path = dir / ("k" + std::string(suffix_of(c.kind)));
        auto made = make(*c.photo, 1, path, c.kind);
        ASSERT_TRUE(made.has_value()) << failure(made.error());
        // The size reported is the photo's, even where the written image is smaller.
        EXPECT_EQ(*made, (Made{size_of(*c.photo).first, size_of(*c.photo).second}));
        const Bytes written = read_all(path);
        EXPECT_EQ(size_of(written), c.written);
        // A JPEG starts with 0xFF and a PNG with 0x89, so this tells which format was written.
        EXPECT_EQ(written[0], 0xFF);
    }
}

TEST(ThumbMake, OrientationTurnsThePixels) {
    // A 3 x 2 grey picture with pixel values 0..5 in reading order.
    const Decoded image{{0, 1, 2, 3, 4, 5}, format_gray, 3, 2, 3, 2};
    // Height isn't listed: with six pixels it is 6 / width.
    struct Case {
        std::uint8_t orientation;
        std::uint32_t width;
        Bytes pixels;
    };
    // For 6, a clockwise quarter turn, output pixel (x, y) comes from source (y, 1 - x). The first
    // output row is then source (0, 1) and (0, 0), the values 3 and 0. Orientations 0, 1 and 9
    // leave the picture alone, and 5 to 8 swap its sides.
    const Case cases[] = {
        {0, 3, {0, 1, 2, 3, 4, 5}}, {1, 3, {0, 1, 2, 3, 4, 5}}, {9, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}},
        {3, 3, {5, 4, 3, 2, 1, 0}}, {4, 3, {3, 4, 5, 0, 1, 2}}, {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}},
        {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        const Decoded turned = orient(image, c.orientation);
        EXPECT_EQ(turned.width, c.width);
        EXPECT_EQ(turned.height, 6 / c.width);
        EXPECT_EQ(turned.pixels, c.pixels);
    }

    FixtureDir dir;
    const Bytes photo = testing::encode_jpeg(3, 2);
    auto upright = make(photo, 1, dir / "a.jpg", Kind::thumbnail);
    ASSERT_TRUE(upright.has_value());
    EXPECT_EQ(*upright, (Made{3, 2}));
    // The same turn through the whole path: the reported size and the file's header must both have
    // their sides swapped.
    auto turned = make(photo, 6, dir / "b.jpg", Kind::thumbnail);
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(*turned, (Made{2, 3}));
    EXPECT_EQ(size_of(read_all(dir / "b.jpg")), (std::pair{2u, 3u}));
}

TEST(ThumbMake, OnlyTranslucentPngsStayPng) {
    FixtureDir dir;
    std::vector<std::array<std::uint8_t, 4>> pixels(600 * 400, {30, 60, 90, 255});
    auto opaque = make(rgba_png(600, 400, pixels), 6, dir / "opaque.jpg", Kind::thumbnail);
    ASSERT_TRUE(opaque.has_value()) << failure(opaque.error());
    EXPECT_EQ(*opaque, (Made{400, 600}));
    const Bytes jpeg = read_all(dir / "opaque.jpg");
    EXPECT_FALSE(is_png(jpeg));
    EXPECT_EQ(size_of(jpeg), (std::pair{341u, 512u}));

    // One pixel of 240,000, in row 2 and column 34, and a single step short of opaque. Averaged
    // with the dozen or so around it in the tile it would round back to 255, so translucency must
    // be judged on the photo's own pixels.
    pixels[1234][3] = 254;
    auto translucent = make(rgba_png(600, 400, pixels), 1, dir / "translucent.jpg", Kind::tile);
    ASSERT_TRUE(translucent.has_value()) << failure(translucent.error());
    EXPECT_EQ(*translucent, (Made{600, 400}));
    const Bytes png = read_all(dir / "translucent.jpg");
    // The file keeps the .jpg name it was asked for, so readers have to tell the format from the
    // content.
    ASSERT_TRUE(is_png(png));
    auto back = decode(png, 1, 1, format_rgba);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->width, 160u);
    EXPECT_EQ(back->height, 107u);
    // The tile's first pixel lies away from the changed one, so its colour and alpha must come
    // back exactly.
    EXPECT_EQ(std::vector<std::uint8_t>(back->pixels.begin(), back->pixels.begin() + 4), (Bytes{30, 60, 90, 255}));
}

TEST(ThumbResample, EachPixelIsTheRoundedMeanOfItsBox) {
    struct Case {
        std::uint32_t width, height, out_width, out_height;
        std::uint32_t format;
    };
    const Case cases[] = {
        {13, 9, 9, 6, format_rgb},  // under 1.5x, boxes of one and two
        {7, 5, 3, 2, format_rgb},  {64, 48, 5, 4, format_gray},
        {5, 3, 1, 1, format_rgba}, {3, 2, 5, 4, format_rgb},  // more output than source pixels
        {6, 4, 6, 4, format_rgb},  {1, 1, 1, 1, format_gray},
    };
    // A fixed seed gives the same pixels in each run. The generator relies on unsigned
    // wrap-around, and the top byte is used because the low bits of such a sequence repeat
    // quickly.
    std::uint32_t state = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " to " << c.out_width << "x" << c.out_height);
        const std::size_t bpp = bytes_per_pixel(c.format);
        Decoded image{{}, c.format, c.width, c.height, c.width, c.height};
        image.pixels.resize(std::size_t{c.width} * c.height * bpp);
        for (auto& p : image.pixels) {
            state = state * 1103515245 + 12345;
            p = static_cast<std::uint8_t>(state >> 24);
        }
        const Decoded out = resample(image, c.out_width, c.out_height);
        ASSERT_EQ(out.pixels.size(), std::size_t{c.out_width} * c.out_height * bpp);
        for (std::uint32_t y = 0; y < c.out_height; ++y) {
            // Boxes run from one rounded-down edge to the next. From 13 to 9 columns the first
            // boxes are 0 to 1, 1 to 2 and 2 to 4, so they cover one or two columns.
            const std::uint32_t y0 = y * c.height / c.out_height;
            // At least one source row, which matters when enlarging: from 2 rows to 4, the first
            // output row has both edges at 0 and is widened to row 0. Without this the area would
            // be zero and the division below would fail.
            const std::uint32_t y1 = std::min(std::max((y + 1) * c.height / c.out_height, y0 + 1), c.height);
            for (std::uint32_t x = 0; x < c.out_width; ++x) {
                const std::uint32_t x0 = x * c.width / c.out_width;
                const std::uint32_t x1 = std::min(std::max((x + 1) * c.width / c.out_width, x0 + 1), c.width);
                for (std::size_t ch = 0; ch < bpp; ++ch) {
                    std::uint32_t sum = 0;
                    for (std::uint32_t sy = y0; sy < y1; ++sy)
                        for (std::uint32_t sx = x0; sx < x1; ++sx)
                            sum += image.pixels[(std::size_t{sy} * c.width + sx) * bpp + ch];
                    const std::uint32_t area = (y1 - y0) * (x1 - x0);
                    // Adding half the area rounds to the nearest value, halves upwards: a sum of 5
                    // over 2 pixels gives (5 + 1) / 2 = 3.
                    ASSERT_EQ(out.pixels[(std::size_t{y} * c.out_width + x) * bpp + ch], (sum + area / 2) / area)
                        << "at " << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

TEST(ThumbMake, ReusedBuffersGiveTheSameImagesAsFreshOnes) {
    // The images a worker makes from its kept buffers are byte for byte those
    // of the plain decode, resample, turn and encode, whatever the buffers
    // held before (a larger photo made in between).
    FixtureDir dir;
    const Bytes small = testing::encode_camera_jpeg(900, 600, 90, true, 7);
    const Bytes large = testing::encode_camera_jpeg(1400, 1000, 90, false, 8);
    // One upright case, one with the sides swapped and one half turn that keeps them.
    for (std::uint8_t orientation : {1, 6, 3}) {
        for (Kind kind : {Kind::tile, Kind::thumbnail}) {
            SCOPED_TRACE(::testing::Message() << int{orientation} << " " << suffix_of(kind));
            const std::uint32_t target = target_of(kind);
            auto decoded = decode_near(small, target);
            ASSERT_TRUE(decoded.has_value());
            const auto longer = std::max(decoded->full_width, decoded->full_height);
            // The size is worked out from the photo's full size, not from the scaled decode: 900 x
            // 600 gives 160 x 107 for a tile and 512 x 341 for a thumbnail.
            const std::uint32_t w =
                static_cast<std::uint32_t>(std::llround(static_cast<double>(decoded->full_width) * target / longer));
            const std::uint32_t h =
                static_cast<std::uint32_t>(std::llround(static_cast<double>(decoded->full_height) * target / longer));
            // Resampled first and turned afterwards, so w and h are those of the photo as stored.
            // Turning first would need them swapped.
            auto expected = encode(orient(resample(*decoded, w, h), orientation), quality_of(kind));
            ASSERT_TRUE(expected.has_value());

            ASSERT_TRUE(make(small, orientation, dir / "first.jpg", kind).has_value());
            // Larger in both sides and turned another way, so that sizes or pixels left over from
            // it would show in again.jpg.
            ASSERT_TRUE(make(large, 8, dir / "between.jpg", Kind::thumbnail).has_value());
            ASSERT_TRUE(make(small, orientation, dir / "again.jpg", kind).has_value());
            EXPECT_EQ(read_all(dir / "first.jpg"), *expected);
            EXPECT_EQ(read_all(dir / "again.jpg"), *expected);
        }
    }
}

TEST(ThumbMake, PhotosThatDoNotDecodeWriteNothing) {
    FixtureDir dir;
    auto made = make(testing::bytes_of("nothing"), 1, dir / "k.jpg", Kind::tile);
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(std::holds_alternative<ThumbError::Undecodable>(made.error().arm));
    // Empty means that neither the image nor a temporary file was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --- Tiles from embedded thumbnails -------------------------------------------------

TEST(ThumbTile, UprightThumbnailsAreCopiedByteForByte) {
    FixtureDir dir;
    const Bytes thumbnail = testing::encode_jpeg(161, 121, 95);
    // Three values that ask for no turn, one of them outside the EXIF range. Encoding again would
    // change the bytes, so equality shows a plain copy.
    for (std::uint8_t orientation : {0, 1, 9}) {
        ASSERT_TRUE(write_tile(thumbnail, orientation, dir / "k.tile.jpg").has_value());
        EXPECT_EQ(read_all(dir / "k.tile.jpg"), thumbnail);
    }
    // Even a copy needs a look at the bytes first, or anything at all would be stored as a tile.
    auto refused = write_tile(testing::bytes_of("no JPEG"), 1, dir / "x.tile.jpg");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<ThumbError::Undecodable>(refused.error().arm));
}

TEST(ThumbTile, TurnedThumbnailsAreTransformedLosslesslyWhenTheBlocksAllow) {
    FixtureDir dir;
    // A re-encode leaves these tables in the file, so finding them or not tells which route was
    // taken.
    const Bytes quality_80_tables = quantisation_tables(testing::encode_jpeg(16, 16, 80));

    // Whole 16 x 16 blocks: turned in the DCT domain, keeping the quality-95
    // tables (transposed along with the blocks, so compared as sorted values).
    const auto sorted = [](Bytes b) {
        std::ranges::sort(b);
        return b;
    };
    const Bytes whole = testing::encode_jpeg(160, 112, 95);
    ASSERT_TRUE(write_tile(whole, 6, dir / "whole.tile.jpg").has_value());
    const Bytes turned = read_all(dir / "whole.tile.jpg");
    // 160 x 112 is 10 by 7 whole blocks, and the quarter turn swaps the sides.
    EXPECT_EQ(size_of(turned), (std::pair{112u, 160u}));
    EXPECT_EQ(sorted(quantisation_tables(turned)), sorted(quantisation_tables(whole)));
    EXPECT_NE(quantisation_tables(turned), quality_80_tables);

    // Partial edge blocks: decoded, turned and encoded again at quality 80.
    const Bytes partial = testing::encode_jpeg(161, 121, 95);
    // 161 and 121 leave 1 and 9 pixels over after blocks of 16. Turned as blocks, the padding of
    // such an edge would move to a side where it can't be cut off.
    ASSERT_TRUE(write_tile(partial, 6, dir / "partial.tile.jpg").has_value());
    const Bytes reencoded = read_all(dir / "partial.tile.jpg");
    EXPECT_EQ(size_of(reencoded), (std::pair{121u, 161u}));
    EXPECT_EQ(quantisation_tables(reencoded), quality_80_tables);

    // The re-encode turns the same way as the transform: the picture's top-left corner ends up top-right.
    auto original = decode(partial, 1, 1, format_rgb);
    auto result = decode(reencoded, 1, 1, format_rgb);
    ASSERT_TRUE(original && result);
    const auto pixel = [](const Decoded& d, std::uint32_t x, std::uint32_t y) {
        return static_cast<int>(d.pixels[(std::size_t{y} * d.width + x) * 3]);
    };
    // The output pixel (x, y) comes from (y, 120 - x) in the original, so (120, 0) is its (0, 0)
    // and (0, 160) its (160, 120). The tolerance of 12 allows for the loss in encoding again.
    EXPECT_NEAR(pixel(*result, 120, 0), pixel(*original, 0, 0), 12);
    EXPECT_NEAR(pixel(*result, 0, 160), pixel(*original, 160, 120), 12);
}

// --- Writing ---------------------------------------------------------------------------

TEST(ThumbWrite, WritesWholeFilesOrNothing) {
    FixtureDir dir;
    const Bytes first = {1, 2, 3}, second = {4, 5};
    ASSERT_TRUE(write_atomically(dir / "k.jpg", first).has_value());
    // Shorter than the first content, so a write over the old file without replacing it would
    // leave the 3 at the end.
    ASSERT_TRUE(write_atomically(dir / "k.jpg", second).has_value());
    EXPECT_EQ(read_all(dir / "k.jpg"), second);

    EXPECT_EQ(write_atomically("k.jpg", first).error(), ThumbError::io("no directory"));
    // The path ends in a separator and so names no file; it gets the same error as a bare name
    // with no directory ahead of it.
    EXPECT_EQ(write_atomically(dir.path() / "thumbs" / "", first).error(), ThumbError::io("no directory"));
    // The missing directory isn't created, and the error carries the system's own text.
    EXPECT_EQ(write_atomically(dir / "thumbs/k.jpg", first).error(), ThumbError::io("No such file or directory"));

    // No temporary is left behind, whatever happened.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"k.jpg"});
}

TEST(ThumbCache, AnEmptyOrCutImageIsMadeAgain) {
    FixtureDir dir;
    const Bytes photo = testing::encode_jpeg(400, 300);
    // Alpha 100 makes this one's tile a PNG while the photo's is a JPEG, so a missing end has to
    // be noticed in both formats.
    const Bytes translucent = rgba_png(40, 30, std::vector<std::array<std::uint8_t, 4>>(1200, {9, 9, 9, 100}));
    for (const Bytes* source : {&photo, &translucent}) {
        const auto path = dir / "k.tile.jpg";
        ASSERT_TRUE(make(*source, 1, path, Kind::tile).has_value());
        const Bytes whole = read_all(path);
        EXPECT_EQ(cached(path), whole);

        // What a crash after the unsynced rename may leave.
        for (const Bytes& left : {Bytes{}, Bytes(whole.begin(), whole.begin() + whole.size() / 2)}) {
            SCOPED_TRACE(left.size());
            testing::write_file(path, left);
            // The half file still begins like a proper image, so checking its first bytes wouldn't
            // be enough to turn it down.
            EXPECT_FALSE(cached(path));
            // The new image has to replace the damaged file that already sits at this path.
            ASSERT_TRUE(make(*source, 1, path, Kind::tile).has_value());
            EXPECT_EQ(cached(path), whole);
        }
    }
    // A file that isn't there is an ordinary miss, answered like a damaged one.
    EXPECT_FALSE(cached(dir / "missing.tile.jpg"));
}

}  // namespace
}  // namespace zev::images
