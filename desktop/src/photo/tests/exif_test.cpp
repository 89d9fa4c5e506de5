/*
 * Checks what the photo metadata readers return for JPEG, TIFF, HEIF, CR3, PNG and WebP input, and
 * which reason and detail text they give when they refuse it. Fixture builders turn an Exif
 * description into file bytes, which go to read_meta_in from memory, to read_meta through a
 * temporary file, or to png_meta as ready blocks. A Reading holds either a PhotoMeta or an
 * Unreadable, and why_of, must and refused unpack it so that one line can state one expectation.
 * Many failure cases take a valid file and cut or overwrite it at a fixed offset, so a change to a
 * fixture's layout moves those offsets.
 */
#include "desktop/src/photo/exif.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <nlohmann/json.hpp>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::photo::exif {
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

// Milliseconds since the Unix epoch. Expected values elsewhere are built on it, so a fraction of
// .25 is written as may_first_10h + 250.
constexpr std::int64_t may_first_10h = 1714557600000;  // 2024-05-01T10:00:00Z

// Sets just the model, serial and date, which leaves orientation, sub-second and pixel size absent
// until a test fills them in.
Exif dated(std::string date_time) {
    Exif exif;
    exif.model = "Canon EOS R5";
    exif.serial = "012345";
    exif.date_time_original = std::move(date_time);
    return exif;
}

// Wraps the fields in a 16 by 16 JPEG and reads it from memory, with no file involved. The
// picture's own size plays no part in the expected width and height.
Reading jpeg_reading(const Exif& exif) {
    Bytes file = make_jpeg({.width = 16, .height = 16, .exif = exif});
    return read_meta_in(file, Container::jpeg);
}

// The reason is taken from the JSON that write_json makes, so these tests also hold that output's
// "why" key and its strings in place. A success gives "ok", which lets a test compare any Reading
// with a plain string.
std::string why_of(const Reading& reading) {
    if (reading) return "ok";
    return std::string(write_json(reading.error())["why"].get<std::string>());
}

// The reading, or a recorded failure and an empty reading.
PhotoMeta must(const Reading& reading) {
    // ADD_FAILURE does not end the test, unlike ASSERT. The caller goes on with a default
    // PhotoMeta, so the expectations on the same line may fail as well; the first message is the
    // one that tells why.
    if (reading) return *reading;
    ADD_FAILURE() << "no reading: " << why_of(reading) << " " << reading.error().detail;
    return {};
}

// The refusal, or a recorded failure.
Unreadable refused(const Reading& reading) {
    if (!reading) return reading.error();
    ADD_FAILURE() << "unexpected reading";
    return {};
}

TEST(PhotoMetaReader, DateTimeOriginalReadsAsUtcWallTime) {
    struct Case {
        std::string date;
        std::optional<std::string> sub_sec;
        std::int64_t shot_at_ms;
        bool subsecond;
    };
    // The sub-second text is read as decimal digits after the point: "5" is .5 and adds 500 ms,
    // while "05" is .05 and adds 50. Digits beyond the third are dropped, not rounded. Trailing
    // blanks are accepted, but a leading blank, a letter or an empty text voids the fraction and
    // leaves the date usable with subsecond false. A day of 30 in February 2023 gives 2 March.
    const Case cases[] = {
        {"2024:05:01 10:00:00", std::nullopt, may_first_10h, false},
        {"2024:05:01 10:00:00+02:00", std::nullopt, may_first_10h, false},  // offset never applied
        {"2023:02:30 10:00:00", std::nullopt, 1677751200000, false},        // runs on into March
        {"2024:05:01 10:00:00", "5", may_first_10h + 500, true},
        {"2024:05:01 10:00:00", "05", may_first_10h + 50, true},
        {"2024:05:01 10:00:00", "12 ", may_first_10h + 120, true},
        {"2024:05:01 10:00:00", "123456789012", may_first_10h + 123, true},
        {"2024:05:01 10:00:00", "1a", may_first_10h, false},
        {"2024:05:01 10:00:00", " 5", may_first_10h, false},
        {"2024:05:01 10:00:00", "", may_first_10h, false},
        {"0000:01:01 00:00:00", std::nullopt, -62167219200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date + " / " + c.sub_sec.value_or("(none)"));
        Exif exif = dated(c.date);
        exif.sub_sec = c.sub_sec;
        auto reading = jpeg_reading(exif);
        // Has to be ASSERT: the next lines dereference the reading, which holds no value after a
        // failure.
        ASSERT_TRUE(reading) << why_of(reading);
        EXPECT_EQ(reading->shot_at_ms, c.shot_at_ms);
        EXPECT_EQ(reading->subsecond, c.subsecond);
    }
}

TEST(PhotoMetaReader, StampThatIsNoDateIsUndecodable) {
    // Each text breaks the fixed form "YYYY:MM:DD HH:MM:SS" or one range: month 13, hour 24,
    // minute 60, day 0, wrong separators, a one-digit second, or blanks in place of digits. Day 30
    // in February is not in this list, because the day is not checked against the month's length.
    for (const std::string& date :
         std::vector<std::string>{"2024:13:01 10:00:00", "2024:05:01 24:00:00", "2024-05-01 10:00:00",
                                  std::string(19, ' '), "    :  :     :  :  ", "2024:05:00 10:00:00",
                                  "2024:05:01 10:60:00", "2024:05:01 10:00:6", "2024:05:01T10:00:00"}) {
        SCOPED_TRACE(date);
        EXPECT_EQ(why_of(jpeg_reading(dated(date))), "undecodable-stamp");
    }
    // A missing date field has its own reason, distinct from a field that is present but cannot be
    // decoded.
    Exif none;
    none.model = "X";
    EXPECT_EQ(why_of(jpeg_reading(none)), "no-date-time-original");
}

TEST(PhotoMetaReader, ModelAndBodyFallBack) {
    struct Case {
        std::optional<std::string> model;
        std::optional<std::string> serial;
        std::string want_model;
        std::string want_body;
    };
    // An absent model becomes "unknown camera", but a model of blanks counts as present and trims
    // to an empty string, so its body is " (no serial)" with the leading space. A serial of blanks
    // is treated like a missing one.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "unknown camera", "unknown camera (no serial)"},
        {"Canon EOS R5", "   ", "Canon EOS R5", "Canon EOS R5 (no serial)"},
        {"   ", std::nullopt, "", " (no serial)"},
        {"  NIKON Z 9 \t", " 3001234\xC2\xA0", "NIKON Z 9", "3001234"},  // Unicode white space trimmed
        {"Caf\xE9", "42", "Caf\xEF\xBF\xBD", "42"},                      // invalid UTF-8 replaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want_body);
        Exif exif;
        exif.date_time_original = "2024:05:01 10:00:00";
        exif.model = c.model;
        exif.serial = c.serial;
        auto reading = jpeg_reading(exif);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->model, c.want_model);
        EXPECT_EQ(reading->body, c.want_body);
    }
}

TEST(PhotoMetaReader, FirstAcceptedFieldWinsAndThumbnailImageIsIgnored) {
    Exif exif = dated("2024:05:01 10:00:00");
    exif.model.reset();
    // Tag 0x0110 is the camera model. The three fields show the order of choice: an entry of the
    // wrong type is passed over, the first ASCII entry is taken, and a later duplicate cannot
    // replace it.
    exif.ifd0_extra = {TiffField::raw(0x0110, tiff_type::byte, 4, bytes_of("Nope")),  // not ASCII: slot stays open
                       TiffField::ascii(0x0110, "Second"), TiffField::ascii(0x0110, "Third")};
    // The serial tag is placed in the thumbnail's directory alone. If that directory were
    // searched, the body would be "thumb-serial" instead of the fallback made from the model.
    exif.ifd1_extra = {TiffField::ascii(0xA431, "thumb-serial")};
    exif.serial.reset();
    exif.thumbnail = encode_jpeg(8, 8);
    auto reading = jpeg_reading(exif);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->model, "Second");
    EXPECT_EQ(reading->body, "Second (no serial)");

    Exif only_in_ifd1 = dated("2024:05:01 10:00:00");
    only_in_ifd1.model.reset();
    only_in_ifd1.ifd1_extra = {TiffField::ascii(0x0110, "Thumb Model")};
    EXPECT_EQ(must(jpeg_reading(only_in_ifd1)).model, "unknown camera");
}

TEST(PhotoMetaReader, OrientationAndSize) {
    struct Case {
        std::optional<std::uint16_t> orientation;
        std::uint8_t want;
    };
    // Valid orientations run from 1 to 8. Values outside that range, here 0 and 9, and a missing
    // field all end as 1, so callers never see an orientation they cannot apply.
    for (auto c : {Case{6, 6}, Case{9, 1}, Case{0, 1}, Case{std::nullopt, 1}, Case{8, 8}}) {
        Exif exif = dated("2024:05:01 10:00:00");
        exif.orientation = c.orientation;
        exif.pixel_width = 6000;
        exif.pixel_height = 4000;
        auto reading = jpeg_reading(exif);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->orientation, c.want);
        EXPECT_EQ(reading->width, 6000u);
        EXPECT_EQ(reading->height, 4000u);
    }
    // No pixel size is set here, so width is expected to be empty although the JPEG itself is 16
    // pixels wide: the size comes from the EXIF fields, not from the JPEG frame. The big-endian
    // order also shows that a 16-bit value such as 3 is not read with its bytes swapped.
    Exif big_endian = dated("2024:05:01 10:00:00");
    big_endian.order = ByteOrder::big;
    big_endian.orientation = 3;
    auto reading = jpeg_reading(big_endian);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->orientation, 3);
    EXPECT_EQ(reading->width, std::nullopt);
}

TEST(PhotoMetaReader, JpegContainerFailures) {
    Bytes good = make_jpeg({.exif = dated("2024:05:01 10:00:00")});
    Bytes no_exif = make_jpeg({});
    Bytes cut = no_exif;
    cut.resize(cut.size() - 10);  // no end-of-image marker
    Bytes second_soi{0xFF, 0xD8, 0xFF, 0xD8};
    // A segment's length field counts its own two bytes, so the smallest valid value is 2 and a
    // length of 1 is refused.
    Bytes short_length{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};
    Bytes exif_cut = good;
    exif_cut.resize(40);  // inside the Exif segment
    // After the start marker come a stray 0x12, a fill byte 0xFF, the restart marker FF D0, which
    // carries no length, and the end marker FF D9. The walk must step over the first three; taking
    // a length after FF D0 would misread the end marker.
    Bytes fill_and_stray{0xFF, 0xD8, 0x12, 0xFF, 0xFF, 0xD0, 0xFF, 0xD9};
    struct Case {
        const char* name;
        Bytes file;
        std::string why;
        std::string detail;
    };
    // In the last case the TIFF header is valid but points to a directory at offset 255 in an
    // 8-byte block. The explicit length of 14 keeps the zero bytes, which would otherwise end the
    // string early.
    const Case cases[] = {
        {"no exif", no_exif, "no-exif", ""},
        {"cut short", cut, "container", "Broken JPEG file"},
        {"exif cut", exif_cut, "container", "Broken JPEG file"},
        {"second SOI", second_soi, "container", "Unexpected SOI"},
        {"length 1", short_length, "container", "Invalid segment length"},
        {"fill bytes, stray byte, RST, EOI", fill_and_stray, "no-exif", ""},
        {"unknown", bytes_of("GIF89a......"), "container", "Unknown image format"},
        {"empty", {}, "container", "Unknown image format"},
        {"bad tiff",
         make_jpeg({.first = {jpeg_segment(0xE1, bytes_of(std::string_view("Exif\0\0II*\0\xff\0\0\0", 14)))}}),
         "container", "Truncated IFD count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly instead of through jpeg_reading, because these cases hand over raw bytes
        // that no Exif description could produce.
        auto reading = read_meta_in(c.file, Container::jpeg);
        ASSERT_FALSE(reading);
        EXPECT_EQ(why_of(reading), c.why);
        EXPECT_EQ(reading.error().detail, c.detail);
    }
}

TEST(PhotoMetaReader, ExifFoundAfterOtherSegmentsAndAcrossContainers) {
    Exif exif = dated("2024:05:01 10:00:00");
    // An XMP APP1 and a comment before the Exif APP1.
    Bytes jpeg = make_jpeg({.first = {xmp_segment("<x/>"), jpeg_segment(0xFE, bytes_of("hi"))}, .exif = exif});
    EXPECT_EQ(must(read_meta_in(jpeg, Container::jpeg)).body, "012345");
    // A file named as TIFF that holds a JPEG reads as a JPEG.
    EXPECT_EQ(must(read_meta_in(jpeg, Container::tiff)).shot_at_ms, may_first_10h);
    // A whole TIFF file.
    Bytes tiff = tiff_block(exif);
    EXPECT_EQ(must(read_meta_in(tiff, Container::tiff)).model, "Canon EOS R5");
    // A PNG named as TIFF: its first eXIf.
    Bytes png = make_png({.exif = exif});
    EXPECT_EQ(must(read_meta_in(png, Container::tiff)).shot_at_ms, may_first_10h);
    // A WebP named as TIFF.
    Bytes webp_chunk = bytes_of("EXIF");
    Bytes block = tiff_block(exif);
    // Appends the chunk size as four bytes, lowest first, as RIFF requires. A size of 300 (0x012C)
    // becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) webp_chunk.push_back(static_cast<std::uint8_t>(block.size() >> shift));
    webp_chunk.insert(webp_chunk.end(), block.begin(), block.end());
    // The RIFF size field stays zero, so the expected result also shows that the reader does not
    // need the outer size to find the EXIF chunk.
    Bytes webp = bytes_of(std::string_view("RIFF\0\0\0\0WEBP", 12));
    webp.insert(webp.end(), webp_chunk.begin(), webp_chunk.end());
    EXPECT_EQ(must(read_meta_in(webp, Container::tiff)).model, "Canon EOS R5");
}

// Where a box's four-letter type sits in a file (its size field is the four
// bytes before).
std::size_t type_at(const Bytes& file, std::string_view type) {
    // Finds the first match, so a type whose letters also occur earlier in the file would give the
    // wrong place. When nothing matches, the failure is recorded and the file's size is returned,
    // which is no valid index.
    auto at = std::search(file.begin(), file.end(), type.begin(), type.end());
    EXPECT_NE(at, file.end()) << type;
    return static_cast<std::size_t>(at - file.begin());
}

// Overwrites four bytes with the highest first, the order HEIF boxes use: 0x7FFFFFFF is written as
// 7F FF FF FF. The file keeps its size, so the four bytes at that place must already exist.
void put_be32_at(Bytes& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

TEST(PhotoMetaReader, HeifExifItemReadsLikeJpeg) {
    Exif exif = dated("2024:05:01 10:00:00");
    exif.sub_sec = "5";
    Bytes heif = make_heif(tiff_block(exif));
    // Both container names must give the same answer, since the content decides and a HEIF photo
    // may carry another type's name.
    for (Container container : {Container::jpeg, Container::tiff}) {
        auto reading = must(read_meta_in(heif, container));
        EXPECT_EQ(reading.model, "Canon EOS R5");
        EXPECT_EQ(reading.body, "012345");
        EXPECT_EQ(reading.shot_at_ms, may_first_10h + 500);
    }
    // The offset before the TIFF header is honoured (here over an "Exif\0\0"
    // identifier), in either byte order.
    Exif big_endian = exif;
    big_endian.order = ByteOrder::big;
    EXPECT_EQ(
        must(read_meta_in(make_heif(tiff_block(big_endian), "Exif", std::string_view("Exif\0\0", 6)), Container::tiff))
            .body,
        "012345");
    // A HEIF brand among the compatible brands is enough.
    Bytes compatible_only = heif;
    // In ftyp, bytes 0 to 3 are the size, 4 to 7 the type, 8 to 11 the major brand, 12 to 15 the
    // minor version, and the compatible brands start at 16. This replaces just the major brand.
    std::copy_n("isom", 4, compatible_only.begin() + 8);
    EXPECT_EQ(must(read_meta_in(compatible_only, Container::tiff)).model, "Canon EOS R5");
    // Neither the major nor a compatible brand is a HEIF one.
    Bytes not_heif = compatible_only;
    // Starts from the copy whose major brand is already "isom" and overwrites two compatible
    // brands, eight bytes in all, so no HEIF brand remains.
    std::copy_n("isomisom", 8, not_heif.begin() + 16);
    EXPECT_EQ(refused(read_meta_in(not_heif, Container::tiff)).detail, "Unknown image format");
    // No item typed "Exif": a recognised file without EXIF.
    EXPECT_EQ(why_of(read_meta_in(make_heif(tiff_block(exif), "mime"), Container::tiff)), "no-exif");
}

TEST(PhotoMetaReader, BrokenHeifStructuresAreContainerFailures) {
    const Bytes good = make_heif(tiff_block(dated("2024:05:01 10:00:00")));
    // A box starts at its size field, four bytes before its type, and the offsets below are
    // counted from that start.
    const std::size_t meta = type_at(good, "meta") - 4;
    const std::size_t iloc = type_at(good, "iloc") - 4;
    // The 22 bytes in front of the extent offset are size and type (8), version and flags (4),
    // field sizes (2), item count (2), item ID (2), data reference (2) and extent count (2). This
    // holds for iloc version 0 with one item and no base offset; the 4-byte extent length follows
    // at 26.
    const std::size_t extent_offset = iloc + 22, extent_length = iloc + 26;
    // Each call patches a fresh copy of the good file, so a case carries just its own damage.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes file = good;
        put_be32_at(file, at, value);
        return file;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::string detail;
    };
    Bytes iloc_version_3 = good;
    iloc_version_3[iloc + 8] = 3;
    Bytes odd_offset_size = good;
    // The high half of this byte is the width of offsets and the low half the width of lengths, so
    // 0x24 means 2-byte offsets and 4-byte lengths. The format allows widths of 0, 4 and 8.
    odd_offset_size[iloc + 12] = 0x24;
    // A box size of 1 says that the real size is a 64-bit number after the type. Filling its upper
    // half at meta + 8 gives a size far past the end of the file.
    Bytes huge_largesize = patched(meta, 1);
    put_be32_at(huge_largesize, meta + 8, 0xFFFFFFFF);
    // An Exif item starts with a 4-byte distance to the TIFF header. It sits right after the
    // letters "mdat", hence the + 4, and the value written there points far past the item.
    Bytes header_offset_past_item = good;
    put_be32_at(header_offset_past_item, type_at(good, "mdat") + 4, 0x7FFFFFFF);
    // The length 0xFFFFFFF0 guards against overflow: added to the item's offset in 32 bits it
    // would wrap to a small number and pass a bounds check. With extent offset 0 the item starts
    // at ftyp, whose size is then taken as the distance to the TIFF header. That leads to the
    // letters "meta", which are neither II nor MM.
    const Case cases[] = {
        {"meta longer than the file", patched(meta, 0x7FFFFFFF), "Broken HEIF file"},
        {"meta shorter than its header", patched(meta, 4), "Broken HEIF file"},
        {"64-bit size past the end", huge_largesize, "Broken HEIF file"},
        {"iloc version 3", iloc_version_3, "Broken HEIF file"},
        {"offset size 2", odd_offset_size, "Broken HEIF file"},
        {"extent past the end", patched(extent_offset, static_cast<std::uint32_t>(good.size())), "Broken HEIF file"},
        {"extent longer than the file", patched(extent_length, 0xFFFFFFF0), "Broken HEIF file"},
        {"TIFF header past the item", header_offset_past_item, "Broken HEIF file"},
        {"item too short for its offset", patched(extent_length, 3), "Broken HEIF file"},
        {"item that is no TIFF", patched(extent_offset, 0), "Invalid TIFF byte order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused(read_meta_in(c.file, Container::tiff)).detail, c.detail);
    }
    // Every cut of the file fails cleanly: a box or the item runs past the
    // end, except the cut right after ftyp, which leaves a file without meta.
    for (std::size_t size = 16; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        auto reading = read_meta_in(cut, Container::tiff);
        ASSERT_FALSE(reading);
        EXPECT_EQ(reading.error().detail, size == meta ? "" : "Broken HEIF file");
        if (size == meta) {
            EXPECT_EQ(why_of(reading), "no-exif");
        }
    }
}

TEST(PhotoMetaReader, MalformedTiffStructuresAreContainerFailures) {
    Exif exif = dated("2024:05:01 10:00:00");
    Bytes block = tiff_block(exif);
    Bytes value_past_end = block;
    value_past_end.resize(value_past_end.size() - 4);  // the out-of-line model text runs past the end
    Bytes bad_order = block;
    bad_order[0] = 'X';
    // The second input has a directory at offset 8 that announces 5 entries and then ends, so the
    // count can be read but the entries cannot.
    for (const auto& [file, detail] : {std::pair{value_past_end, "Truncated field value"},
                                       std::pair{Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0, 5, 0}, "Truncated IFD"}}) {
        auto reading = read_meta_in(file, Container::tiff);
        ASSERT_FALSE(reading);
        EXPECT_EQ(reading.error().detail, detail);
    }
    // In a whole file the byte-order mark is also what identifies TIFF, so a bad one makes the
    // format unknown. Inside HEIF or CR3 the container is already known, and the same damage is
    // reported as "Invalid TIFF byte order".
    EXPECT_EQ(refused(read_meta_in(bad_order, Container::tiff)).detail, "Unknown image format");
}

TEST(PhotoMetaReader, Cr3TakesModelFromCmt1AndDateFromCmt2) {
    Exif exif = dated("2024:05:01 10:00:00");
    exif.sub_sec = "25";
    Bytes cr3 = make_cr3({.exif = exif, .thumbnail = encode_jpeg(16, 16), .preview = encode_jpeg(32, 32)});
    auto reading = read_meta_in(cr3, Container::cr3);
    ASSERT_TRUE(reading) << why_of(reading);
    EXPECT_EQ(reading->model, "Canon EOS R5");
    EXPECT_EQ(reading->body, "012345");
    EXPECT_EQ(reading->shot_at_ms, may_first_10h + 250);

    // The date lives in CMT2, so a CR3 without that block counts as having no EXIF even though
    // CMT1 still supplies a model.
    EXPECT_EQ(why_of(read_meta_in(make_cr3({.exif = exif, .with_cmt2 = false}), Container::cr3)), "no-exif");
    auto mp4 = read_meta_in(make_cr3({.brand = "isom", .exif = exif}), Container::cr3);
    EXPECT_EQ(mp4.error().detail, "not a CR3");
    // A CMT1 that is no TIFF block.
    Bytes broken = make_cr3({.exif = exif});
    auto at = std::search(broken.begin(), broken.end(), std::begin("CMT1II"), std::begin("CMT1II") + 6);
    ASSERT_NE(at, broken.end());
    // Index 4 is the first byte after the letters "CMT1", the first "I" of the block's byte-order
    // mark.
    at[4] = 'X';
    EXPECT_EQ(refused(read_meta_in(broken, Container::cr3)).detail, "Invalid TIFF byte order");
}

TEST(PhotoMetaReader, ReadsFilesAndReportsIo) {
    FixtureDir dir;
    Exif exif = dated("2024:05:01 10:00:00");
    write_file(dir / "a.jpg", make_jpeg({.exif = exif}));
    write_file(dir / "b.cr3", make_cr3({.exif = exif}));
    write_file(dir / "c.png", make_png({.width = 40, .height = 30, .exif = exif}));
    write_file(dir / "d.tif", tiff_block(exif));
    EXPECT_EQ(must(read_meta(dir / "a.jpg", Container::jpeg)).shot_at_ms, may_first_10h);
    EXPECT_EQ(must(read_meta(dir / "b.cr3", Container::cr3)).shot_at_ms, may_first_10h);
    // The EXIF fields hold no pixel size here, so the width of 40 comes from the PNG itself.
    EXPECT_EQ(must(read_meta(dir / "c.png", Container::png)).width, 40u);
    EXPECT_EQ(must(read_meta(dir / "d.tif", Container::tiff)).model, "Canon EOS R5");
    // Files larger than the part read first: EXIF behind big segments, a big
    // TIFF, a big HEIF, a big JPEG without EXIF and one cut short.
    std::vector<Bytes> padding(3, jpeg_segment(0xE2, Bytes(60000, 7)));
    write_file(dir / "late.jpg", make_jpeg({.first = padding, .exif = exif}));
    EXPECT_EQ(must(read_meta(dir / "late.jpg", Container::jpeg)).shot_at_ms, may_first_10h);
    TiffFile big = exif_tiff(exif);
    big.blobs.push_back(Bytes(300000, 1));
    write_file(dir / "big.tif", write_tiff(big));
    EXPECT_EQ(must(read_meta(dir / "big.tif", Container::tiff)).model, "Canon EOS R5");
    write_file(dir / "big.heic", make_heif(write_tiff(big)));  // the Exif item runs past the first part
    EXPECT_EQ(must(read_meta(dir / "big.heic", Container::jpeg)).shot_at_ms, may_first_10h);
    Bytes no_exif = make_jpeg({.first = padding});
    write_file(dir / "plain.jpg", no_exif);
    EXPECT_EQ(why_of(read_meta(dir / "plain.jpg", Container::jpeg)), "no-exif");
    // Drops the two bytes of the end-of-image marker. Without it the reader cannot say that the
    // file has no EXIF and must report it as broken.
    no_exif.resize(no_exif.size() - 2);
    write_file(dir / "cut.jpg", no_exif);
    EXPECT_EQ(refused(read_meta(dir / "cut.jpg", Container::jpeg)).detail, "Broken JPEG file");

    // A failure to open the file is reported as "io" with the system's own text, whichever
    // container was asked for, and is kept apart from damaged content.
    for (auto container : {Container::jpeg, Container::png, Container::tiff, Container::cr3}) {
        auto missing = read_meta(dir / "missing.jpg", container);
        ASSERT_FALSE(missing);
        EXPECT_EQ(why_of(missing), "io");
        EXPECT_EQ(missing.error().detail, "No such file or directory");
    }
}

// The file is read segment by segment; whatever the layout, the answer is the
// one the walk over the whole file gives.
TEST(PhotoMetaReader, FileReadSegmentBySegmentAnswersAsTheWholeFile) {
    FixtureDir dir;
    Exif small = dated("2024:05:01 10:00:00");
    Exif thumbed = small;
    // The bytes are filler, not a picture. Their number must stay below a segment's limit of 65533
    // payload bytes together with the other fields.
    thumbed.thumbnail = Bytes(30000, 9);  // an Exif segment longer than one read
    auto padded = [](std::size_t size) { return jpeg_segment(0xE2, Bytes(size, 7)); };
    Bytes cut_in_exif = make_jpeg({.exif = thumbed});
    cut_in_exif.resize(20000);
    Bytes bad_length = make_jpeg({.first = {padded(5000)}, .exif = small});
    // The start marker takes bytes 0 and 1 and the padding segment 5004 more, so the Exif marker
    // is at 5006 and its length at 5008. A different padding size must move both indexes.
    bad_length[5008] = 0x00;  // the Exif segment's length below 2
    bad_length[5009] = 0x01;
    struct Case {
        const char* name;
        Bytes file;
    };
    // The padding decides where the Exif segment starts: 4000 bytes put its marker at 2 + 4004 =
    // 4006, and 4090 bytes put it at 4096. Changing these numbers can move a case off the boundary
    // it is meant to test.
    const Case cases[] = {
        {"exif first", make_jpeg({.exif = small})},
        {"exif with a thumbnail", make_jpeg({.exif = thumbed})},
        {"exif across the first read's end", make_jpeg({.first = {padded(4000)}, .exif = small})},
        {"header across the first read's end", make_jpeg({.first = {padded(4090)}, .exif = thumbed})},
        {"xmp and a comment first",
         make_jpeg({.first = {xmp_segment("<x/>"), jpeg_segment(0xFE, bytes_of("hi"))}, .exif = small})},
        {"exif cut short", cut_in_exif},
        {"exif length below 2", bad_length},
        {"no exif", make_jpeg({.first = {padded(9000)}})},
        {"exif behind the scan",
         [&] {
             Bytes file = make_jpeg({});
             Bytes segment = jpeg_segment(0xE1, [&] {
                 Bytes body = bytes_of(std::string_view("Exif\0\0", 6));
                 Bytes block = tiff_block(small);
                 body.insert(body.end(), block.begin(), block.end());
                 return body;
             }());
             // Inserts the segment in front of the final two bytes, the end-of-image marker, so
             // that it follows the compressed picture data.
             file.insert(file.end() - 2, segment.begin(), segment.end());
             return file;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "photo.jpg", c.file);
        const Reading from_file = read_meta(dir / "photo.jpg", Container::jpeg);
        // The in-memory walk is the reference, so no expected values are listed; a mistake common
        // to both readers would not show here. The reasons are compared first with ASSERT, so
        // below it both readings hold a value or both hold an error.
        const Reading whole = read_meta_in(c.file, Container::jpeg);
        ASSERT_EQ(why_of(from_file), why_of(whole));
        if (whole) {
            EXPECT_EQ(from_file->shot_at_ms, whole->shot_at_ms);
            EXPECT_EQ(from_file->body, whole->body);
        } else {
            EXPECT_EQ(from_file.error().detail, whole.error().detail);
        }
    }
}

TEST(PhotoMetaReader, PhotosCutShortWhileReadAreErrorsNotCrashes) {
    // Another program truncates and rewrites the photos while they are read.
    // A mapping would fault on the lost pages and end the process; reads end
    // in an answer or an error.
    FixtureDir dir;
    Exif exif = dated("2024:05:01 10:00:00");
    TiffFile big = exif_tiff(exif);
    // The bulk makes each read and rewrite take longer, which gives the two threads more chances
    // to overlap.
    big.blobs.push_back(Bytes(2'000'000, 1));
    struct Photo {
        std::filesystem::path path;
        Bytes bytes;
        Container container;
    };
    const Photo photos[] = {
        {dir / "big.tif", write_tiff(big), Container::tiff},
        {dir / "late.jpg",
         make_jpeg({.first = std::vector<Bytes>(30, jpeg_segment(0xE2, Bytes(60000, 7))), .exif = exif}),
         Container::jpeg},
        {dir / "wide.png", make_png({.exif = exif, .after_idat = {png_chunk("tEXt", Bytes(2'000'000, 'x'))}}),
         Container::png},
    };
    for (const Photo& photo : photos) {
        SCOPED_TRACE(photo.path.string());
        write_file(photo.path, photo.bytes);
        std::atomic<bool> done{false};
        // Between starting this thread and joining it, use EXPECT and not ASSERT: an ASSERT
        // returns from the test, and destroying a thread that was not joined ends the process.
        std::thread cutter([&] {
            while (!done.load()) {
                std::filesystem::resize_file(photo.path, 100);
                // Rewriting is the last step of each round, so once the thread is joined the file
                // is whole again. The final read after the loop depends on that.
                write_file(photo.path, photo.bytes);
            }
        });
        for (int i = 0; i < 200; ++i) {
            const Reading reading = read_meta(photo.path, photo.container);
            // An error is an accepted outcome here, as the file may be short at that moment. A
            // reading that does succeed must still carry the right date.
            if (reading) {
                EXPECT_EQ(reading->shot_at_ms, may_first_10h);
            }
        }
        done = true;
        cutter.join();
        EXPECT_EQ(must(read_meta(photo.path, photo.container)).shot_at_ms, may_first_10h);
    }
    // Cut between the size taken at opening and the read.
    write_file(dir / "cut.tif", photos[0].bytes);
    // The size is taken when the file is opened. Cutting the file to 100 bytes afterwards makes
    // whole() run out of data, and it must report an io error instead of returning a short buffer.
    auto source = preview::Source::open(dir / "cut.tif");
    ASSERT_TRUE(source);
    std::filesystem::resize_file(dir / "cut.tif", 100);
    EXPECT_EQ(source->whole().error(), preview::PreviewError::io("failed to fill whole buffer"));
}

// ---- PNG metadata from eXIf and XMP ----

std::string xmp_packet(std::string_view properties) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
           "xmlns:exifEX=\"http://cipa.jp/exif/1.0/\" xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" " +
           std::string(properties) + "/></rdf:RDF></x:xmpmeta>";
}

// Goes straight to png_meta with prepared blocks and so skips the PNG chunk parsing. The fixed
// size of 320 by 240 stands for the image header, which lets tests tell it apart from EXIF's pixel
// size.
Reading png_reading(std::optional<Exif> exif, std::optional<std::string> xmp) {
    png_chunks::Blocks blocks;
    if (exif) blocks.exif = tiff_block(*exif);
    blocks.xmp = std::move(xmp);
    blocks.width = 320;
    blocks.height = 240;
    return png_meta(blocks);
}

TEST(PngMeta, XmpDateTimeConversion) {
    struct Case {
        std::string value;
        std::optional<std::int64_t> shot_at_ms;  // none: undecodable
        bool subsecond;
    };
    // A numeric offset is accepted and ignored: 10:00 at +02:00 stays 10:00. "Z", "z" and "-00:00"
    // are refused. Seconds may be left out, but a colon must be followed by two digits, and a bare
    // point after the seconds counts as no fraction.
    const Case cases[] = {
        {"2024-05-01T10:00:00.25+02:00", may_first_10h + 250, true},
        {"2024-05-01T10:00", may_first_10h, false},
        {"2024-05-01T10:00+02:00", may_first_10h, false},
        {"  2024-05-01T10:00:00  ", may_first_10h, false},
        {"2024-05-01T10:00:00.", may_first_10h, false},
        {"2024:05:01 10:00:00", may_first_10h, false},
        {"2024-05-01T10:00:00Z", std::nullopt, false},
        {"2024-05-01T10:00:00-00:00", std::nullopt, false},
        {"2024-05-01T10:00:00.5z", std::nullopt, false},
        {"2024-05-01", std::nullopt, false},
        {"2024-05-01T10:00:5", std::nullopt, false},
        {"2024-05-01T10:00:", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto reading = png_reading(std::nullopt, xmp_packet("exif:DateTimeOriginal=\"" + c.value + "\""));
        if (!c.shot_at_ms) {
            EXPECT_EQ(why_of(reading), "undecodable-stamp");
            continue;
        }
        ASSERT_TRUE(reading) << why_of(reading);
        EXPECT_EQ(reading->shot_at_ms, *c.shot_at_ms);
        EXPECT_EQ(reading->subsecond, c.subsecond);
        EXPECT_EQ(reading->width, 320u);
        EXPECT_EQ(reading->height, 240u);
    }
}

TEST(PngMeta, ExifWinsAndXmpFillsWhatItLacks) {
    Exif exif;
    exif.date_time_original = "2024:05:01 10:00:00";
    // An empty model is still a present one and beats XMP, while a serial of blanks counts as
    // missing and is filled from XMP. The two fields follow different rules.
    exif.model = "";
    exif.serial = "   ";
    exif.orientation = 9;
    exif.pixel_width = 100;
    auto reading = png_reading(exif, xmp_packet("exif:DateTimeOriginal=\"2024-06-01T00:00:00.5\" "
                                                "tiff:Model=\"XMP Model\" exifEX:BodySerialNumber=\"XMP-1\" "
                                                "tiff:Orientation=\"6\""));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->shot_at_ms, may_first_10h);
    EXPECT_FALSE(reading->subsecond);  // EXIF's date without SubSec: no fraction from XMP
    EXPECT_EQ(reading->model, "");
    EXPECT_EQ(reading->body, "XMP-1");
    EXPECT_EQ(reading->orientation, 1);  // EXIF's 9 beats XMP's 6 and ends as 1
    EXPECT_EQ(reading->width, 320u);     // always IHDR's

    // Without an EXIF date the XMP date is used together with its fraction, giving + 500 ms. The
    // model still comes from EXIF, as each field is chosen on its own.
    Exif no_date;
    no_date.model = "EXIF Model";
    reading = png_reading(no_date, xmp_packet("exif:DateTimeOriginal=\"2024-05-01T10:00:00.5\" "
                                              "aux:SerialNumber=\"AUX-9\" tiff:Orientation=\"+6\""));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->shot_at_ms, may_first_10h + 500);
    EXPECT_EQ(reading->model, "EXIF Model");
    EXPECT_EQ(reading->body, "AUX-9");
    EXPECT_EQ(reading->orientation, 6);

    // Text that is not a whole number in range, including one with too many digits, falls back to
    // orientation 1 and does not spoil the rest of the reading. A leading plus is allowed, as "+6"
    // above shows, but needs digits after it.
    for (std::string bad : {"-1", "6.0", "+", "", "99999999999"}) {
        SCOPED_TRACE(bad);
        reading = png_reading(
            std::nullopt, xmp_packet("exif:DateTimeOriginal=\"2024-05-01T10:00\" tiff:Orientation=\"" + bad + "\""));
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->orientation, 1);
    }
}

TEST(PngMeta, BrokenOrMissingBlocks) {
    EXPECT_EQ(why_of(png_reading(std::nullopt, std::nullopt)), "no-exif");
    png_chunks::Blocks broken;
    // The letters "garb" are taken as the directory offset, 0x62726167 in little-endian order, far
    // past the end of these 11 bytes.
    broken.exif = bytes_of(std::string_view("II*\0garbage", 11));
    auto alone = png_meta(broken);
    EXPECT_EQ(why_of(alone), "container");
    EXPECT_EQ(alone.error().detail, "Truncated IFD count");
    // Once XMP supplies a date, the damaged EXIF block no longer makes the reading fail. The
    // container error appears just when EXIF stands alone.
    broken.xmp = xmp_packet("exif:DateTimeOriginal=\"2024-05-01T10:00:00\"");
    EXPECT_EQ(must(png_meta(broken)).shot_at_ms, may_first_10h);

    // The "Exif\0\0" identifier in front of the body is dropped.
    Exif exif;
    exif.date_time_original = "2024:05:01 10:00:00";
    Bytes with_identifier = make_png({.exif = exif, .exif_with_identifier = true});
    EXPECT_EQ(must(read_meta_in(with_identifier, Container::png)).shot_at_ms, may_first_10h);
    EXPECT_EQ(why_of(read_meta_in(make_png({}), Container::png)), "no-exif");
}

// What exiftool reads from a file's XMP, as JSON; none when it cannot be run
// or answers nothing readable. exiftool is a test tool deps/debian.txt lists.
std::optional<nlohmann::json> exiftool_xmp(const std::filesystem::path& path) {
    const std::string command =
        "exiftool -j -n -XMP:Model -XMP:SerialNumber -XMP:DateTimeOriginal "
        "-XMP:Orientation '" +
        path.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    // Appends exactly the bytes read and stops when fread returns 0, so output of any length is
    // collected.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // pclose waits for the command and returns its exit status, so a missing exiftool or a failed
    // run ends here and not as a JSON error.
    if (::pclose(pipe) != 0) return std::nullopt;
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is no array
    // and so ends as an empty result. exiftool prints an array with one object per file, hence
    // element 0 below.
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    if (!parsed.is_array() || parsed.empty()) return std::nullopt;
    return parsed[0];
}

TEST(PngMeta, XmpPacketsWithAByteOrderMarkAgreeWithExiftool) {
    // A standard packet: the wrapper's byte-order mark, and text beyond ASCII.
    const std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" +
                               xmp_packet(
                                   "tiff:Model=\"Cam-PX \xC3\xA9t\xC3\xA9\" aux:SerialNumber=\"PX-2\" "
                                   "exif:DateTimeOriginal=\"2024-05-01T10:00:00.25\" tiff:Orientation=\"3\"") +
                               "<?xpacket end=\"w\"?>";
    FixtureDir dir;
    // The same packet is stored plain and compressed, and both must give identical fields.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        const auto path = dir / (compressed ? "z.png" : "plain.png");
        write_file(path, make_png({.xmp = packet, .xmp_compressed = compressed}));
        const PhotoMeta ours = must(read_meta(path, Container::png));
        EXPECT_EQ(ours.model, "Cam-PX \xC3\xA9t\xC3\xA9");
        EXPECT_EQ(ours.body, "PX-2");
        EXPECT_EQ(ours.shot_at_ms, may_first_10h + 250);
        EXPECT_TRUE(ours.subsecond);
        EXPECT_EQ(ours.orientation, 3);

        const auto theirs = exiftool_xmp(path);
        ASSERT_TRUE(theirs) << "exiftool did not read " << path
                            << " (this test needs exiftool: deps/debian.txt; scripts/setup installs it)";
        // The defaults "" and 0 stand in when exiftool leaves a key out, so a missing field shows
        // up as a mismatch. Orientation can be compared as a number because the command asks for
        // numeric output with -n.
        EXPECT_EQ(theirs->value("Model", ""), ours.model);
        EXPECT_EQ(theirs->value("SerialNumber", ""), ours.body);
        EXPECT_EQ(theirs->value("Orientation", 0), ours.orientation);
        EXPECT_EQ(theirs->value("DateTimeOriginal", ""), "2024:05:01 10:00:00.25");
    }
}

TEST(XmpValue, AttributeAndElementForms) {
    const std::string tiff_decl = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";
    struct Case {
        std::string packet;
        std::optional<std::string> value;
    };
    // The prefix is found through its namespace URI, so "t" works when it is bound to the TIFF
    // namespace and "tiff" does not when bound to another. A name must match from its start:
    // "xtiff:Model" is skipped and the real attribute after the tab is found. A space before the
    // equals sign, an unclosed quote or a missing value gives nothing.
    const Case cases[] = {
        {"<d " + tiff_decl + " tiff:Model='Single'/>", "Single"},
        {"<d " + tiff_decl + " tiff:Model=\"X&amp;Y\"/>", "X&Y"},
        {"<d " + tiff_decl + " tiff:Model =\"Spaced\"/>", std::nullopt},
        {"<d " + tiff_decl + ">\n<tiff:Model>Element</tiff:Model></d>", "Element"},
        {"<d " + tiff_decl + " xtiff:Model=\"No\"\ttiff:Model=\"Yes\"/>", "Yes"},
        {"<d xmlns:tiff=\"http://example.com/\" tiff:Model=\"Other URI\"/>", std::nullopt},
        {"<d xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Model=\"Own prefix\"/>", "Own prefix"},
        {"<d " + tiff_decl + " tiff:Model=\"unclosed/>", std::nullopt},
        {"<d " + tiff_decl + " tiff:Model=", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(xmp_value(c.packet, tiff_ns, "Model"), c.value);
    }
}

}  // namespace
}  // namespace zev::photo::exif
