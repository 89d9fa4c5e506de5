#pragma once

// Photo files made in memory for tests: JPEG, TIFF-family, CR3-shaped and PNG
// files with chosen camera metadata, extra segments or chunks given as raw
// bytes, and a real picture encoded with TurboJPEG or libpng. Nothing here
// comes from an outside camera file.
//
// Typical use:
//
//     Exif exif;
//     exif.model = "Canon EOS R5";
//     exif.date_time_original = "2024:05:01 10:00:00";
//     exif.thumbnail = encode_jpeg(160, 120);
//     Bytes file = make_jpeg({.width = 640, .height = 480, .exif = exif});
//
// Every builder is deterministic: the same fixture gives the same bytes.

#include "store/fs/tests/support/temp_dir.hpp"
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zev::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text);

enum class ByteOrder { little, big };

// TIFF type numbers.
namespace tiff_type {
inline constexpr std::uint16_t byte = 1, ascii = 2, short_ = 3, long_ = 4, rational = 5, undefined = 7, ifd = 13;
}

// One TIFF directory entry. Values are given logically and written in the
// block's byte order; a value longer than 4 bytes goes out of line. `blob` and
// `dir` entries hold offsets the layout fills in (as LONG, or as `type` when
// set otherwise), `blob_length` the byte length of a blob.
struct TiffField {
    struct Ascii {
        std::string text = {};  // written as given plus one NUL
    };
    struct Raw {
        std::uint16_t type;
        std::uint32_t count;
        Bytes value = {};  // written verbatim; inline when 4 bytes or fewer
    };
    struct Shorts {
        std::vector<std::uint16_t> values = {};
    };
    struct Longs {
        std::vector<std::uint32_t> values = {};
    };
    struct BlobOffset {
        std::size_t blob;  // index into TiffFile::blobs
    };
    struct BlobLength {
        std::size_t blob;
    };
    struct DirOffsets {
        std::vector<std::size_t> dirs = {};  // indexes into TiffFile::sub_dirs
        std::uint16_t type = tiff_type::long_;
    };

    std::uint16_t tag = 0;
    std::variant<Ascii, Raw, Shorts, Longs, BlobOffset, BlobLength, DirOffsets> value;

    static TiffField ascii(std::uint16_t tag, std::string text);
    static TiffField shorts(std::uint16_t tag, std::vector<std::uint16_t> values);
    static TiffField longs(std::uint16_t tag, std::vector<std::uint32_t> values);
    static TiffField raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value);
    static TiffField blob_offset(std::uint16_t tag, std::size_t blob);
    static TiffField blob_length(std::uint16_t tag, std::size_t blob);
    static TiffField dir_offsets(std::uint16_t tag, std::vector<std::size_t> dirs,
                                 std::uint16_t type = tiff_type::long_);
};

using TiffDir = std::vector<TiffField>;  // entries in the order written

// A whole TIFF structure: the IFD chain (IFD0, IFD1, ... linked by their next
// offsets), directories reached only through offsets (Exif IFD, SubIFDs) and
// data blobs (JPEG previews, strips). Laid out as header, chain, sub
// directories, out-of-line values, blobs.
struct TiffFile {
    ByteOrder order = ByteOrder::little;
    std::vector<TiffDir> chain = {};
    std::vector<TiffDir> sub_dirs = {};
    std::vector<Bytes> blobs = {};
};

Bytes write_tiff(const TiffFile& file);

// Camera metadata written as EXIF. Unset fields are not written.
struct Exif {
    ByteOrder order = ByteOrder::little;
    std::optional<std::string> make = {};                // IFD0 0x010F
    std::optional<std::string> model = {};               // IFD0 0x0110
    std::optional<std::uint16_t> orientation = {};       // IFD0 0x0112, SHORT
    std::optional<std::string> date_time_original = {};  // Exif 0x9003, text as given
    std::optional<std::string> sub_sec = {};             // Exif 0x9291
    std::optional<std::string> serial = {};              // Exif 0xA431
    std::optional<std::uint32_t> pixel_width = {};       // Exif 0xA002, LONG
    std::optional<std::uint32_t> pixel_height = {};      // Exif 0xA003, LONG
    std::vector<TiffField> ifd0_extra = {};              // after the fields above
    std::vector<TiffField> exif_extra = {};
    std::optional<Bytes> thumbnail = {};  // JPEG named by IFD1's 0x201/0x202
    std::vector<TiffField> ifd1_extra = {};
};

// The EXIF as a TiffFile (IFD0, Exif IFD as sub_dirs[0] when it has fields,
// IFD1 with the thumbnail as blobs[0]); extend it and write it with
// write_tiff to make TIFF-family raw files.
TiffFile exif_tiff(const Exif& exif);
// The raw TIFF block (what follows "Exif\0\0" in a JPEG APP1).
Bytes tiff_block(const Exif& exif);
// The IFD0 fields alone, and the Exif IFD's fields as a block's IFD0: the
// CMT1 and CMT2 blocks of a CR3.
Bytes cmt1_block(const Exif& exif);
Bytes cmt2_block(const Exif& exif);

// A picture of the given size (a smooth deterministic pattern) encoded with
// TurboJPEG, 4:2:0. The bytes start FF D8 and end FF D9.
Bytes encode_jpeg(int width, int height, int quality = 85);

// One whole JPEG marker segment: FF, marker, the big-endian length (body + 2),
// the body.
Bytes jpeg_segment(std::uint8_t marker, std::span<const std::uint8_t> body);
Bytes exif_segment(const Exif& exif);        // APP1 "Exif\0\0" + block
Bytes xmp_segment(std::string_view packet);  // APP1 "http://ns.adobe.com/xap/1.0/\0" + packet
struct IptcDataset {
    std::uint8_t record = 2;
    std::uint8_t dataset = 0;
    std::string value = {};
};
// APP13 "Photoshop 3.0\0" with one 8BIM 0x0404 resource holding the datasets.
Bytes iptc_segment(std::span<const IptcDataset> datasets);

struct JpegFixture {
    int width = 64;
    int height = 48;
    int quality = 85;
    std::vector<Bytes> first = {};        // whole segments placed right after SOI
    std::optional<Exif> exif = {};        // APP1 Exif after `first`
    std::optional<std::string> xmp = {};  // APP1 XMP after the Exif segment
    std::vector<IptcDataset> iptc = {};   // APP13 after XMP when not empty
    std::vector<Bytes> extra = {};        // whole segments after those, before the picture's own
    std::optional<Bytes> image =
        {};  // an encoded JPEG (e.g. shared by many files) to use instead of encoding width x height
};

// SOI, `first`, Exif, XMP, IPTC, `extra`, then the picture's segments and
// scan (its SOI dropped).
Bytes make_jpeg(const JpegFixture& fixture);

// ISO base media boxes.
Bytes bmff_box(std::string_view type, std::span<const std::uint8_t> content);
Bytes bmff_uuid_box(std::span<const std::uint8_t, 16> uuid, std::span<const std::uint8_t> content);
inline constexpr std::uint8_t canon_meta_uuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                     0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
inline constexpr std::uint8_t canon_preview_uuid[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                                        0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
// A THMB box (JPEG length at content offset 8) and a PRVW box (at 12).
Bytes thmb_box(std::span<const std::uint8_t> jpeg);
Bytes prvw_box(std::span<const std::uint8_t> jpeg);

struct Cr3Fixture {
    std::string brand = "crx ";
    std::optional<Exif> exif = {};  // CMT1 and CMT2 from it (cmt1_block, cmt2_block)
    bool with_cmt1 = true;
    bool with_cmt2 = true;
    std::optional<Bytes> thumbnail = {};  // THMB inside the Canon metadata uuid box
    std::optional<Bytes> preview = {};    // PRVW inside the preview uuid box
};

// ftyp (brand), moov { uuid 85c0b687... { CMT1, CMT2, THMB } }, the preview
// uuid box (8 bytes then PRVW), and a small mdat.
Bytes make_cr3(const Cr3Fixture& fixture);

// A HEIF (major brand "heic", compatible "mif1" and "heic"): ftyp, meta
// { hdlr "pict", iinf with one version 2 entry (item 1 of `item_type`), iloc
// version 0 placing item 1 in one extent }, mdat holding the item: the
// big-endian length of `before_tiff`, `before_tiff`, then `tiff`.
Bytes make_heif(std::span<const std::uint8_t> tiff, std::string_view item_type = "Exif",
                std::string_view before_tiff = {});

// PNG pieces.
Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data);
// iTXt data: keyword, NUL, flag, method 0, empty language and translated
// keyword, text (zlib-compressed when `compressed`).
Bytes itxt_data(std::string_view keyword, std::string_view text, bool compressed = false);
Bytes zlib_compress(std::span<const std::uint8_t> data);

struct PngFixture {
    int width = 32;
    int height = 24;
    bool alpha = false;                   // RGBA instead of RGB
    std::optional<Exif> exif = {};        // eXIf chunk body: the TIFF block
    bool exif_with_identifier = false;    // prefix the eXIf body with "Exif\0\0"
    std::optional<std::string> xmp = {};  // iTXt "XML:com.adobe.xmp"
    bool xmp_compressed = false;
    bool xmp_after_idat = false;
    std::vector<Bytes> before_idat = {};  // whole chunks (png_chunk) after IHDR and metadata
    std::vector<Bytes> after_idat = {};   // whole chunks before IEND
};

// A real picture encoded with libpng, with the chunks spliced in.
Bytes make_png(const PngFixture& fixture);

// Hostile PNGs. A header declaring `width` x `height` 8-bit RGBA pixels (or
// interlaced), followed by one small IDAT and IEND: no picture that size.
Bytes declared_png(std::uint32_t width, std::uint32_t height, bool interlaced = false);
// A `width` x `height` 8-bit RGBA PNG (interlaced or not) whose pixels are
// all transparent black, its image data followed in the same compressed
// stream by `surplus` more zero bytes: the whole picture is there, and then
// some. Made without compressing the zeros one by one, so a picture of
// hundreds of megabytes takes little time and about a thousandth of its
// size. `before_idat`: whole chunks (png_chunk) put after the IHDR.
Bytes zero_png(std::uint32_t width, std::uint32_t height, bool interlaced, std::uint64_t surplus = 0,
               const std::vector<Bytes>& before_idat = {});
// A small real PNG with a `type` chunk before its IDAT whose length field
// declares `declared` bytes: the file ends long before.
Bytes overlong_chunk_png(std::string_view type, std::uint32_t declared);
// A small real PNG with `count` zTXt chunks before its IDAT, each inflating to
// 16 MiB of zeros (about 16 KB each on disk).
Bytes text_bomb_png(std::size_t count);

// Writes bytes to a file (creating or truncating it).
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A camera's day for benchmarks: `count` 24-megapixel JPEGs (6000 x 4000,
// one shared picture) named IMG_0000.JPG and on in `dir`, each with its own
// EXIF (two bodies' models, seven serials, DateTimeOriginal a second apart,
// SubSec, every orientation) and an embedded thumbnail. Answers the paths
// in name order.
std::vector<std::filesystem::path> write_camera_day(const std::filesystem::path& dir, int count);

// A picture that costs what a camera's does to decode: fine texture (several
// overlaid stripe and ring patterns) with per-pixel noise, from `seed`,
// encoded with TurboJPEG at `quality`, 4:4:4 or 4:2:0. A 6000 x 4000 picture
// at quality 92 comes out at about 6 MB.
Bytes encode_camera_jpeg(int width, int height, int quality, bool full_chroma, std::uint32_t seed);

// `count` camera-like 24-megapixel JPEGs (6000 x 4000, quality 92) in
// `dir`: even-numbered files 4:4:4, odd ones 4:2:0; files whose number is 0
// or 1 modulo 4 carry a 160 x 120 EXIF thumbnail, so half of each variant
// does. Named IMG_0000.JPG and on, with EXIF as `write_camera_day`. Answers
// the paths in name order.
std::vector<std::filesystem::path> write_camera_like(const std::filesystem::path& dir, int count);

// The EXIF `write_camera_like` gives photo number `i`, with `thumbnail` as
// its EXIF thumbnail when the number is 0 or 1 modulo 4.
Exif camera_like_exif(std::size_t i, const Bytes& thumbnail);

// A fresh mkdtemp directory, removed with its content on destruction.
using FixtureDir = zev::fs::testing::TempDir;

}  // namespace zev::testing
