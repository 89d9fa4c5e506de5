/*
 * Generates photo files in memory, from single TIFF entries up to whole JPEG, PNG, CR3-style and
 * HEIF containers, and can write sets of them to disk. An Exif value becomes a TiffFile, which
 * write_tiff lays out in two passes; the container builders then wrap the resulting block in their
 * own segment, chunk or box. TurboJPEG and libpng encode synthetic pixels, and metadata is spliced
 * in around the encoded data. Lengths are computed from the content, except where a builder
 * declares a false one on purpose. Failures of the encoders, of zlib and of file writes surface as
 * std::runtime_error.
 */
#include "desktop/tests/support/photo_fixtures.hpp"

#include <png.h>
#include <stdlib.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zev::testing {

namespace {

// Appends by resize and copy: gcc 12 at -O3 warns falsely about inserting
// into a vector that starts empty.
void append_raw(Bytes& out, const void* data, std::size_t size) {
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (size == 0) return;
    // The data must not point into `out` itself, because the resize can move the buffer before the
    // copy.
    std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

void put16(Bytes& out, std::uint16_t v, ByteOrder order) {
    std::uint8_t b[2];
    if (order == ByteOrder::little) {
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        b[0] = static_cast<std::uint8_t>(v >> 8);
        b[1] = static_cast<std::uint8_t>(v);
    }
    append_raw(out, b, 2);
}

void put32(Bytes& out, std::uint32_t v, ByteOrder order) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        // Little-endian shifts by 0, 8, 16, 24 and big-endian by 24, 16, 8, 0, so the host's own
        // byte order plays no part.
        int shift = order == ByteOrder::little ? 8 * i : 24 - 8 * i;
        b[i] = static_cast<std::uint8_t>(v >> shift);
    }
    append_raw(out, b, 4);
}

// Used for the PNG and box fields, which are big-endian whatever order the TIFF block inside them
// has.
void put_be32(Bytes& out, std::uint32_t v) { put32(out, v, ByteOrder::big); }

void append(Bytes& out, std::span<const std::uint8_t> more) { append_raw(out, more.data(), more.size()); }
void append(Bytes& out, std::string_view more) { append_raw(out, more.data(), more.size()); }

// What one entry will hold once laid out: its type, count and value bytes
// (offsets still unknown for blob and directory pointers).
struct Planned {
    std::uint16_t type = 0;
    // Counts values of the entry's type, not bytes: two shorts have count 2 and size 4.
    std::uint32_t count = 0;
    // Length in bytes; above 4 the value moves out of the entry and the entry holds its offset
    // instead.
    std::size_t size = 0;
};

// Must agree with value_bytes on the length of each kind of value, since write_tiff reserves space
// from this size and later writes those bytes. A new kind of field needs a branch in both
// functions.
Planned plan(const TiffField& field, const TiffFile& file) {
    return std::visit(
        [&](const auto& v) -> Planned {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, TiffField::Ascii>) {
                // The count includes the closing NUL, so "Zev" takes 4 bytes and still fits inside
                // its entry, while "Zev1" would take 5 and move out.
                auto n = static_cast<std::uint32_t>(v.text.size() + 1);
                return {tiff_type::ascii, n, n};
            } else if constexpr (std::is_same_v<V, TiffField::Raw>) {
                // The caller's count goes out as given and is not compared with the value, so an
                // entry can declare a count that differs from its bytes. Only the real size
                // decides the layout.
                return {v.type, v.count, v.value.size()};
            } else if constexpr (std::is_same_v<V, TiffField::Shorts>) {
                auto n = static_cast<std::uint32_t>(v.values.size());
                return {tiff_type::short_, n, std::size_t{n} * 2};
            } else if constexpr (std::is_same_v<V, TiffField::Longs>) {
                auto n = static_cast<std::uint32_t>(v.values.size());
                return {tiff_type::long_, n, std::size_t{n} * 4};
            } else if constexpr (std::is_same_v<V, TiffField::BlobOffset> || std::is_same_v<V, TiffField::BlobLength>) {
                (void)file;
                // Four bytes whatever the number turns out to be, which lets the layout be fixed
                // before any offset is known.
                return {tiff_type::long_, 1, 4};
            } else {
                auto n = static_cast<std::uint32_t>(v.dirs.size());
                std::size_t width = v.type == tiff_type::short_ ? 2 : 4;
                return {v.type, n, n * width};
            }
        },
        field.value);
}

// Needs the finished offset tables, so it can run only once write_tiff's first pass is done.
// `sub_offsets` is indexed like TiffFile::sub_dirs and `blob_offsets` like TiffFile::blobs; an
// index outside them throws std::out_of_range through at().
Bytes value_bytes(const TiffField& field, const TiffFile& file, const std::vector<std::size_t>& sub_offsets,
                  const std::vector<std::size_t>& blob_offsets) {
    Bytes out;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, TiffField::Ascii>) {
                append(out, v.text);
                out.push_back(0);
            } else if constexpr (std::is_same_v<V, TiffField::Raw>) {
                out = v.value;
            } else if constexpr (std::is_same_v<V, TiffField::Shorts>) {
                for (auto x : v.values) put16(out, x, file.order);
            } else if constexpr (std::is_same_v<V, TiffField::Longs>) {
                for (auto x : v.values) put32(out, x, file.order);
            } else if constexpr (std::is_same_v<V, TiffField::BlobOffset>) {
                put32(out, static_cast<std::uint32_t>(blob_offsets.at(v.blob)), file.order);
            } else if constexpr (std::is_same_v<V, TiffField::BlobLength>) {
                put32(out, static_cast<std::uint32_t>(file.blobs.at(v.blob).size()), file.order);
            } else {
                // A pointer stored as a short keeps only the low 16 bits of the offset, so a
                // directory referred to that way has to start below 65536.
                for (auto d : v.dirs) {
                    if (v.type == tiff_type::short_)
                        put16(out, static_cast<std::uint16_t>(sub_offsets.at(d)), file.order);
                    else
                        put32(out, static_cast<std::uint32_t>(sub_offsets.at(d)), file.order);
                }
            }
        },
        field.value);
    return out;
}

// Rounds up to a multiple of two, as TIFF wants offsets on word boundaries: 37 becomes 38 and 38
// stays.
std::size_t even(std::size_t n) { return n + (n & 1); }

// Wraps one directory in a complete TIFF of its own, header included, with no sub-directories or
// blobs. The CMT boxes carry their fields in this form.
Bytes raw_block(ByteOrder order, std::vector<TiffField> fields) {
    TiffFile file;
    file.order = order;
    file.chain.push_back(std::move(fields));
    return write_tiff(file);
}

// The fixed tags go in ascending order, as TIFF expects, and the extra fields follow as the caller
// listed them. Nothing sorts the entries afterwards, so the extras' order and any duplicate tags
// reach the file unchanged.
std::vector<TiffField> ifd0_fields(const Exif& exif) {
    std::vector<TiffField> out;
    if (exif.make) out.push_back(TiffField::ascii(0x010F, *exif.make));
    if (exif.model) out.push_back(TiffField::ascii(0x0110, *exif.model));
    if (exif.orientation) out.push_back(TiffField::shorts(0x0112, {*exif.orientation}));
    out.insert(out.end(), exif.ifd0_extra.begin(), exif.ifd0_extra.end());
    return out;
}

// An Exif with none of these values and no extras gives an empty list, which exif_tiff takes as
// the sign to leave the sub-directory out.
std::vector<TiffField> exif_fields(const Exif& exif) {
    std::vector<TiffField> out;
    if (exif.date_time_original) out.push_back(TiffField::ascii(0x9003, *exif.date_time_original));
    if (exif.sub_sec) out.push_back(TiffField::ascii(0x9291, *exif.sub_sec));
    if (exif.pixel_width) out.push_back(TiffField::longs(0xA002, {*exif.pixel_width}));
    if (exif.pixel_height) out.push_back(TiffField::longs(0xA003, {*exif.pixel_height}));
    if (exif.serial) out.push_back(TiffField::ascii(0xA431, *exif.serial));
    out.insert(out.end(), exif.exif_extra.begin(), exif.exif_extra.end());
    return out;
}

}  // namespace

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TiffField TiffField::ascii(std::uint16_t tag, std::string text) { return {tag, Ascii{std::move(text)}}; }
TiffField TiffField::shorts(std::uint16_t tag, std::vector<std::uint16_t> values) {
    return {tag, Shorts{std::move(values)}};
}
TiffField TiffField::longs(std::uint16_t tag, std::vector<std::uint32_t> values) {
    return {tag, Longs{std::move(values)}};
}
TiffField TiffField::raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value) {
    return {tag, Raw{type, count, std::move(value)}};
}
// Stores an index into TiffFile::blobs, not a position; the position is looked up when the file is
// written. The matching length entry should name the same index.
TiffField TiffField::blob_offset(std::uint16_t tag, std::size_t blob) { return {tag, BlobOffset{blob}}; }
TiffField TiffField::blob_length(std::uint16_t tag, std::size_t blob) { return {tag, BlobLength{blob}}; }
// The numbers are indexes into TiffFile::sub_dirs, counted from 0 without the chained directories.
TiffField TiffField::dir_offsets(std::uint16_t tag, std::vector<std::size_t> dirs, std::uint16_t type) {
    return {tag, DirOffsets{std::move(dirs), type}};
}

// Lays out the header, then the directories, then the out-of-line values, then the blobs.
// Directories refer to data that comes after them, so the first pass only computes positions and
// the second writes bytes at them. Both passes must visit directories, entries and blobs in the
// same order.
Bytes write_tiff(const TiffFile& file) {
    // Pass 1: where every directory, out-of-line value and blob goes.
    std::vector<const TiffDir*> dirs;
    // Chained directories come first: the slice that makes `sub_offsets` and the `chained` test
    // below both rely on the first chain.size() positions belonging to the chain.
    for (const auto& d : file.chain) dirs.push_back(&d);
    for (const auto& d : file.sub_dirs) dirs.push_back(&d);
    std::vector<std::size_t> dir_offsets;
    // The TIFF header takes 8 bytes: order mark and magic number, then the offset of the first
    // directory.
    std::size_t at = 8;
    for (const auto* d : dirs) {
        dir_offsets.push_back(at);
        // A 2-byte entry count, 12 bytes an entry and a 4-byte link to the next directory. With
        // three entries that is 42 bytes, so a first directory at 8 puts the next one at 50.
        at += 2 + 12 * d->size() + 4;
    }
    std::vector<std::vector<std::size_t>> value_offsets(dirs.size());
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        for (const auto& field : *dirs[i]) {
            auto p = plan(field, file);
            if (p.size > 4) {
                at = even(at);
                value_offsets[i].push_back(at);
                at += p.size;
            } else {
                // Zero marks a value kept inside its entry. It can't be confused with a real
                // position, because the header occupies the first 8 bytes. The placeholder also
                // keeps this list in step with the directory's entries.
                value_offsets[i].push_back(0);
            }
        }
    }
    std::vector<std::size_t> blob_offsets;
    for (const auto& blob : file.blobs) {
        at = even(at);
        blob_offsets.push_back(at);
        at += blob.size();
    }
    std::vector<std::size_t> sub_offsets(dir_offsets.begin() + static_cast<std::ptrdiff_t>(file.chain.size()),
                                         dir_offsets.end());

    // Pass 2: write.
    Bytes out;
    out.reserve(at);
    if (file.order == ByteOrder::little)
        append(out, std::string_view("II*\0", 4));
    else
        append(out, std::string_view("MM\0*", 4));
    // A file with no chain gets offset 0, since nothing that starts at 8 would be its first
    // directory.
    put32(out, file.chain.empty() ? 0 : 8, file.order);
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        const auto& dir = *dirs[i];
        put16(out, static_cast<std::uint16_t>(dir.size()), file.order);
        for (std::size_t e = 0; e < dir.size(); ++e) {
            auto p = plan(dir[e], file);
            put16(out, dir[e].tag, file.order);
            put16(out, p.type, file.order);
            put32(out, p.count, file.order);
            if (p.size > 4) {
                put32(out, static_cast<std::uint32_t>(value_offsets[i][e]), file.order);
            } else {
                auto v = value_bytes(dir[e], file, sub_offsets, blob_offsets);
                // Short values sit at the start of the 4-byte field and zeros fill the rest, in
                // either byte order: a big-endian short 1 becomes 00 01 00 00.
                v.resize(4, 0);
                append(out, v);
            }
        }
        // Only chained directories link onwards. The last of them and each sub-directory end with
        // 0, as sub-directories are reached through pointer entries alone.
        bool chained = i + 1 < file.chain.size();
        put32(out, chained ? static_cast<std::uint32_t>(dir_offsets[i + 1]) : 0, file.order);
    }
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        for (std::size_t e = 0; e < dirs[i]->size(); ++e) {
            if (value_offsets[i][e] == 0) continue;
            // Growing to the planned position writes the zero byte that even() may have skipped.
            // It never cuts off data, because the positions rise in the order they are visited
            // here.
            out.resize(value_offsets[i][e], 0);
            append(out, value_bytes((*dirs[i])[e], file, sub_offsets, blob_offsets));
        }
    }
    for (std::size_t b = 0; b < file.blobs.size(); ++b) {
        out.resize(blob_offsets[b], 0);
        append(out, file.blobs[b]);
    }
    return out;
}

// Describes the block as IFD0, an optional Exif sub-directory and an optional IFD1, all by index;
// no offset exists until write_tiff runs.
TiffFile exif_tiff(const Exif& exif) {
    TiffFile file;
    file.order = exif.order;
    auto ifd0 = ifd0_fields(exif);
    auto sub = exif_fields(exif);
    if (!sub.empty()) {
        file.sub_dirs.push_back(std::move(sub));
        // Index 0 is the sub-directory pushed just above. The pointer is added after the caller's
        // extra fields, so it is the last entry of IFD0.
        ifd0.push_back(TiffField::dir_offsets(0x8769, {0}));
    }
    file.chain.push_back(std::move(ifd0));
    // Extra fields alone are enough to create IFD1, which then has no thumbnail entries.
    if (exif.thumbnail || !exif.ifd1_extra.empty()) {
        TiffDir ifd1;
        if (exif.thumbnail) {
            // This is the only blob in the file, so the offset and length entries can both name
            // index 0.
            file.blobs.push_back(*exif.thumbnail);
            ifd1.push_back(TiffField::blob_offset(0x201, 0));
            ifd1.push_back(TiffField::blob_length(0x202, 0));
        }
        ifd1.insert(ifd1.end(), exif.ifd1_extra.begin(), exif.ifd1_extra.end());
        file.chain.push_back(std::move(ifd1));
    }
    return file;
}

Bytes tiff_block(const Exif& exif) { return write_tiff(exif_tiff(exif)); }
// Holds the IFD0 fields without a pointer to the Exif ones, which cmt2_block puts in a separate
// TIFF. Neither block includes the thumbnail or the IFD1 extras.
Bytes cmt1_block(const Exif& exif) { return raw_block(exif.order, ifd0_fields(exif)); }
Bytes cmt2_block(const Exif& exif) { return raw_block(exif.order, exif_fields(exif)); }

// The pixels depend only on the position, so equal arguments give equal input to the encoder. Both
// dimensions must be positive.
Bytes encode_jpeg(int width, int height, int quality) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3];
            // Red runs from 0 at the left edge to 255 at the right, as green does from top to
            // bottom. A width of 1 divides by 1 instead of 0.
            p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            // Blue alternates between 60 and 200 in squares of 16 pixels: at x = 16, y = 0 the
            // halves are 1 and 0, so the value is 200.
            p[2] = static_cast<std::uint8_t>(((x / 16) ^ (y / 16)) & 1 ? 200 : 60);
        }
    }
    tjhandle handle = tjInitCompress();
    if (!handle) throw std::runtime_error("tjInitCompress failed");
    // A null buffer of size 0 tells TurboJPEG to allocate the output itself, which is why it is
    // released with tjFree after being copied.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0);
    if (rc != 0) {
        // The message is copied into a string first, because its text belongs to the handle
        // destroyed next.
        std::string why = tjGetErrorStr2(handle);
        tjDestroy(handle);
        throw std::runtime_error("tjCompress2: " + why);
    }
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

Bytes jpeg_segment(std::uint8_t marker, std::span<const std::uint8_t> body) {
    Bytes out{0xFF, marker};
    // The length covers its own two bytes and the body, but not the marker. It is a 16-bit field,
    // so a body can have at most 65533 bytes.
    put16(out, static_cast<std::uint16_t>(body.size() + 2), ByteOrder::big);
    append(out, body);
    return out;
}

Bytes exif_segment(const Exif& exif) {
    // The explicit length 6 keeps both NULs of the identifier; the TIFF offsets count from the
    // byte after them.
    Bytes body = bytes_of(std::string_view("Exif\0\0", 6));
    append(body, tiff_block(exif));
    return jpeg_segment(0xE1, body);
}

Bytes xmp_segment(std::string_view packet) {
    // The identifier is 28 characters and a NUL, and the packet follows with no length of its own.
    Bytes body = bytes_of(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
    append(body, packet);
    return jpeg_segment(0xE1, body);
}

// Each dataset takes 5 bytes and its value: a five-letter title comes to 10 and a 14-character
// code text to 19. The value's length is a 16-bit field.
Bytes iptc_segment(std::span<const IptcDataset> datasets) {
    Bytes data;
    for (const auto& d : datasets) {
        data.push_back(0x1C);
        data.push_back(d.record);
        data.push_back(d.dataset);
        put16(data, static_cast<std::uint16_t>(d.value.size()), ByteOrder::big);
        append(data, d.value);
    }
    Bytes body = bytes_of(std::string_view("Photoshop 3.0\0", 14));
    append(body, "8BIM");
    put16(body, 0x0404, ByteOrder::big);
    body.push_back(0);  // empty Pascal name, padded to even
    body.push_back(0);
    put_be32(body, static_cast<std::uint32_t>(data.size()));
    append(body, data);
    // The pad byte keeps the resource even but is not counted in the size written above: 29 bytes
    // of data are recorded as 29 and followed by one zero.
    if (data.size() & 1) body.push_back(0);
    return jpeg_segment(0xED, body);
}

// Inserts the metadata segments between the start marker and the rest of an already encoded JPEG,
// so the picture data is copied, never encoded again.
Bytes make_jpeg(const JpegFixture& fixture) {
    Bytes image = fixture.image ? *fixture.image : encode_jpeg(fixture.width, fixture.height, fixture.quality);
    Bytes out{0xFF, 0xD8};
    for (const auto& s : fixture.first) append(out, s);
    if (fixture.exif) append(out, exif_segment(*fixture.exif));
    if (fixture.xmp) append(out, xmp_segment(*fixture.xmp));
    if (!fixture.iptc.empty()) append(out, iptc_segment(fixture.iptc));
    // Extra segments come after the built ones, while those in `first` come ahead of the Exif
    // segment, so a test can place a segment on either side.
    for (const auto& s : fixture.extra) append(out, s);
    // Skips the image's own start marker, already written to `out`. The image must therefore be at
    // least two bytes long and begin with that marker.
    out.insert(out.end(), image.begin() + 2, image.end());
    return out;
}

// The size counts the 8-byte header too, so an empty box says 8. The type has to supply four
// characters; more are cut off.
Bytes bmff_box(std::string_view type, std::span<const std::uint8_t> content) {
    Bytes out;
    put_be32(out, static_cast<std::uint32_t>(content.size() + 8));
    append(out, type.substr(0, 4));
    append(out, content);
    return out;
}

Bytes bmff_uuid_box(std::span<const std::uint8_t, 16> uuid, std::span<const std::uint8_t> content) {
    Bytes out;
    // 24 is the 8-byte header and the 16-byte identifier that precede the content.
    put_be32(out, static_cast<std::uint32_t>(content.size() + 24));
    append(out, "uuid");
    append(out, uuid);
    append(out, content);
    return out;
}

Bytes thmb_box(std::span<const std::uint8_t> jpeg) {
    Bytes content{0, 0, 0, 0};  // version and flags
    // The declared 160 by 120 is fixed and not read from the JPEG, so it can differ from the
    // picture's real size.
    put16(content, 160, ByteOrder::big);
    put16(content, 120, ByteOrder::big);
    put_be32(content, static_cast<std::uint32_t>(jpeg.size()));
    put_be32(content, 0);
    append(content, jpeg);
    return bmff_box("THMB", content);
}

Bytes prvw_box(std::span<const std::uint8_t> jpeg) {
    Bytes content{0, 0, 0, 0, 0, 1};
    // As in thmb_box, the dimensions are constants and only the length follows from the JPEG.
    put16(content, 1620, ByteOrder::big);
    put16(content, 1080, ByteOrder::big);
    put16(content, 0, ByteOrder::big);
    put_be32(content, static_cast<std::uint32_t>(jpeg.size()));
    append(content, jpeg);
    return bmff_box("PRVW", content);
}

// Builds the container from the inside out, since each box needs its finished content to know its
// size. The result has metadata, an optional thumbnail and an optional preview, but filler instead
// of image data.
Bytes make_cr3(const Cr3Fixture& fixture) {
    Bytes ftyp;
    append(ftyp, fixture.brand);
    put_be32(ftyp, 1);
    append(ftyp, fixture.brand);
    append(ftyp, "isom");
    Bytes meta;
    Exif none;
    // Without a fixture Exif a default one stands in, so the CMT boxes are still written unless
    // their own switches are off.
    const Exif& exif = fixture.exif ? *fixture.exif : none;
    if (fixture.with_cmt1) append(meta, bmff_box("CMT1", cmt1_block(exif)));
    if (fixture.with_cmt2) append(meta, bmff_box("CMT2", cmt2_block(exif)));
    if (fixture.thumbnail) append(meta, thmb_box(*fixture.thumbnail));
    Bytes moov = bmff_uuid_box(canon_meta_uuid, meta);
    // Eight zero bytes precede the preview box and remain when there is no preview.
    Bytes preview(8, 0);
    if (fixture.preview) append(preview, prvw_box(*fixture.preview));
    Bytes out = bmff_box("ftyp", ftyp);
    append(out, bmff_box("moov", moov));
    append(out, bmff_uuid_box(canon_preview_uuid, preview));
    append(out, bmff_box("mdat", Bytes(64, 0x5A)));
    return out;
}

Bytes make_heif(std::span<const std::uint8_t> tiff, std::string_view item_type, std::string_view before_tiff) {
    Bytes ftyp;
    append(ftyp, "heic");
    put_be32(ftyp, 0);
    append(ftyp, "mif1");
    append(ftyp, "heic");
    Bytes item;
    // The item opens with a 4-byte length telling a reader how much to skip before the TIFF. With
    // a six-byte `before_tiff` the TIFF starts 10 bytes into the item.
    put_be32(item, static_cast<std::uint32_t>(before_tiff.size()));
    append(item, before_tiff);
    append(item, tiff);

    Bytes hdlr(8, 0);  // version, flags, pre_defined
    append(hdlr, "pict");
    hdlr.resize(hdlr.size() + 12, 0);    // reserved
    hdlr.push_back(0);                   // empty name
    Bytes infe{2, 0, 0, 0, 0, 1, 0, 0};  // version 2, item 1, protection 0
    append(infe, item_type.substr(0, 4));
    infe.push_back(0);             // empty item name
    Bytes iinf{0, 0, 0, 0, 0, 1};  // version 0, one entry
    append(iinf, bmff_box("infe", infe));
    // Called twice: once with offset 0 to measure the box, then with the real offset. It must keep
    // producing the same size for every offset, or the item's recorded position would be off.
    auto meta_of = [&](std::uint32_t item_offset) {
        Bytes iloc{0, 0, 0, 0, 0x44, 0x00};  // version 0; offset and length 4 bytes, no base offset
        put16(iloc, 1, ByteOrder::big);      // one item
        put16(iloc, 1, ByteOrder::big);      // item 1
        put16(iloc, 0, ByteOrder::big);      // data reference: this file
        put16(iloc, 1, ByteOrder::big);      // one extent
        put_be32(iloc, item_offset);
        put_be32(iloc, static_cast<std::uint32_t>(item.size()));
        Bytes meta{0, 0, 0, 0};
        append(meta, bmff_box("hdlr", hdlr));
        append(meta, bmff_box("iinf", iinf));
        append(meta, bmff_box("iloc", iloc));
        return bmff_box("meta", meta);
    };
    Bytes out = bmff_box("ftyp", ftyp);
    // The offsets are fixed-width, so the meta box's size does not depend on them.
    const std::size_t item_at = out.size() + meta_of(0).size() + 8;
    // The position already includes the 8-byte header of the mdat box, so it points at the item's
    // first byte.
    append(out, meta_of(static_cast<std::uint32_t>(item_at)));
    append(out, bmff_box("mdat", item));
    return out;
}

Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data) {
    Bytes out;
    // Counts the data alone: a chunk without data says 0 and still takes 12 bytes with its length,
    // type and checksum.
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    append(out, type.substr(0, 4));
    append(out, data);
    uLong crc = crc32(0L, Z_NULL, 0);
    // The checksum covers type and data, so it starts after the 4 length bytes.
    crc = crc32(crc, out.data() + 4, static_cast<uInt>(out.size() - 4));
    put_be32(out, static_cast<std::uint32_t>(crc));
    return out;
}

Bytes zlib_compress(std::span<const std::uint8_t> data) {
    // The upper bound for the output goes in, and compress2 replaces it with the size used, to
    // which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// The dimensions appear only in the header and cost no memory here, so a test can declare a huge
// picture in a tiny file.
Bytes declared_png(std::uint32_t width, std::uint32_t height, bool interlaced) {
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    append(out, png_chunk("IHDR", header));
    // Five zero bytes of image data, however large the declared picture is.
    append(out, png_chunk("IDAT", zlib_compress(Bytes(5, 0))));
    append(out, png_chunk("IEND", {}));
    return out;
}

namespace {

// `size` zero bytes as raw deflate blocks, ended by a full flush (not the
// last block) or as the last block.
Bytes deflate_zeros(std::size_t size, bool last) {
    z_stream z{};
    // Negative window bits select raw deflate, without zlib's header and checksum. That is what
    // allows the pieces to be joined; zero_png adds both around them once.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    const Bytes zeros(size, 0);
    // The bound is widened by 64 bytes because the call may end in a flush, which adds bytes of
    // its own.
    Bytes out(deflateBound(&z, static_cast<uLong>(size)) + 64);
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    // A flushed piece reports Z_OK and a finished one Z_STREAM_END. Leftover input would mean
    // fewer zeros than the caller counts on.
    if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace

// Writes a valid zlib stream for a picture of zeros without ever holding the unpacked data. Memory
// follows the compressed size, so the dimensions can be very large. `surplus` adds zeros beyond
// what the picture needs.
Bytes zero_png(std::uint32_t width, std::uint32_t height, bool interlaced, std::uint64_t surplus,
               const std::vector<Bytes>& before_idat) {
    // Bytes of image data: a filter byte and four bytes a pixel per row, of
    // every pass that has columns when interlaced.
    std::uint64_t data = 0;
    if (!interlaced) {
        // A picture 100 wide and 10 high needs 10 * (1 + 400) = 4010 bytes.
        data = std::uint64_t{height} * (1 + std::uint64_t{width} * 4);
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const std::uint64_t columns = PNG_PASS_COLS(width, pass);
            // A pass without columns has no rows in the stream, not even filter bytes. For a 1 by
            // 1 picture the second pass counts one row but no columns, and only the first pass
            // adds its 5 bytes.
            if (columns != 0) data += std::uint64_t{PNG_PASS_ROWS(height, pass)} * (1 + columns * 4);
        }
    }
    const std::uint64_t total = data + surplus;
    // After a full flush deflate refers to nothing before it, so one
    // mebibyte of zeros compressed once stands for every mebibyte of them.
    constexpr std::size_t piece = std::size_t{1} << 20;
    const Bytes whole = deflate_zeros(piece, false);
    // The two zlib header bytes, written by hand because the pieces after them are raw deflate.
    Bytes stream = {0x78, 0x9C};
    for (std::uint64_t i = 0; i < total / piece; ++i) append(stream, whole);
    // Runs even when the remainder is 0, as the stream needs a block marked last. A total of 2.5
    // MiB is two copies of the whole piece and a final 524288 zeros.
    append(stream, deflate_zeros(static_cast<std::size_t>(total % piece), true));
    // Adler-32 of zeros: the first sum stays 1, the second gains 1 a byte.
    put_be32(stream, static_cast<std::uint32_t>((total % 65521) << 16 | 1));

    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    append(out, png_chunk("IHDR", header));
    for (const Bytes& more : before_idat) append(out, more);
    // Readers join the data of consecutive IDAT chunks, so the cuts may fall anywhere in the
    // stream.
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        append(out, png_chunk("IDAT", std::span(stream).subspan(at, std::min(chunk, stream.size() - at))));
    append(out, png_chunk("IEND", {}));
    return out;
}

// Makes a well-formed PNG first and then overwrites one chunk's length, so the declared length is
// the only thing that disagrees with the file.
Bytes overlong_chunk_png(std::string_view type, std::uint32_t declared) {
    const Bytes marker = png_chunk(type, bytes_of(std::string_view("Comment\0overlong", 16)));
    PngFixture fixture;
    fixture.before_idat = {marker};
    Bytes out = make_png(fixture);
    // The search matches the whole chunk, which begins with its length field, so `at` is where the
    // new length goes. The checksum does not cover that field and stays as it was.
    const auto at = std::search(out.begin(), out.end(), marker.begin(), marker.end());
    Bytes length;
    put_be32(length, declared);
    std::copy(length.begin(), length.end(), at);
    return out;
}

Bytes text_bomb_png(std::size_t count) {
    Bytes data = bytes_of(std::string_view("Comment\0\0", 9));
    // Each chunk unpacks to 16 MiB of zeros. The compression runs once and the chunk is repeated,
    // so ten of them ask a reader for 160 MiB from a small file.
    append(data, zlib_compress(Bytes(std::size_t{16} * 1024 * 1024, 0)));
    const Bytes chunk = png_chunk("zTXt", data);
    PngFixture fixture;
    fixture.before_idat = std::vector<Bytes>(count, chunk);
    return make_png(fixture);
}

// The flags and both empty strings stay uncompressed in either form; only the text after them is
// packed.
Bytes itxt_data(std::string_view keyword, std::string_view text, bool compressed) {
    Bytes out = bytes_of(keyword);
    out.push_back(0);
    out.push_back(compressed ? 1 : 0);
    // Compression method 0, the one PNG defines; it is present even when the text is plain.
    out.push_back(0);
    out.push_back(0);  // language tag
    out.push_back(0);  // translated keyword
    if (compressed)
        append(out, zlib_compress(bytes_of(text)));
    else
        append(out, text);
    return out;
}

namespace {

void png_write_to(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the vector given to png_set_write_fn, which has to outlive the writing.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush. Passing null instead would make libpng fall back to its stdio
// flush, which expects a FILE pointer.
void png_flush_nothing(png_structp) {}

Bytes encode_png(int width, int height, bool alpha) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports an error by jumping back here, where the
    // structures are released and the error becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(png, &out, png_write_to, png_flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &row[static_cast<std::size_t>(x) * static_cast<std::size_t>(channels)];
            p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = 128;
            // Alpha alternates between 128 and 255 from pixel to pixel, so the picture is never
            // fully opaque once it has two pixels.
            if (alpha) p[3] = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 128);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

// Encodes a picture with libpng, takes the file apart into chunks and puts it together again with
// the metadata chunks at the wanted places. The chunks kept from the encoder are copied whole, so
// their checksums stay valid.
Bytes make_png(const PngFixture& fixture) {
    Bytes encoded = encode_png(fixture.width, fixture.height, fixture.alpha);
    Bytes ihdr;
    std::vector<Bytes> image_chunks;
    // Starts after the 8-byte signature and steps over length, type, data and checksum, 12 bytes
    // plus the data. A chunk with 13 bytes of data moves it on by 25.
    for (std::size_t at = 8; at + 12 <= encoded.size();) {
        std::uint32_t length = (std::uint32_t{encoded[at]} << 24) | (std::uint32_t{encoded[at + 1]} << 16) |
                               (std::uint32_t{encoded[at + 2]} << 8) | encoded[at + 3];
        std::string type(encoded.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         encoded.begin() + static_cast<std::ptrdiff_t>(at + 8));
        Bytes whole(encoded.begin() + static_cast<std::ptrdiff_t>(at),
                    encoded.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
        // The header goes aside because it has to stay first, and the end chunk is dropped because
        // a new one closes the file. The others keep their order.
        if (type == "IHDR")
            ihdr = whole;
        else if (type != "IEND")
            image_chunks.push_back(whole);
        at += 12 + length;
    }
    Bytes xmp_chunk;
    if (fixture.xmp)
        xmp_chunk = png_chunk("iTXt", itxt_data("XML:com.adobe.xmp", *fixture.xmp, fixture.xmp_compressed));

    Bytes out(encoded.begin(), encoded.begin() + 8);
    append(out, ihdr);
    if (fixture.exif) {
        Bytes body;
        // The identifier is the JPEG segment's prefix; without it the chunk starts directly with
        // the TIFF header.
        if (fixture.exif_with_identifier) body = bytes_of(std::string_view("Exif\0\0", 6));
        append(body, tiff_block(*fixture.exif));
        append(out, png_chunk("eXIf", body));
    }
    if (fixture.xmp && !fixture.xmp_after_idat) append(out, xmp_chunk);
    for (const auto& c : fixture.before_idat) append(out, c);
    for (const auto& c : image_chunks) append(out, c);
    // Puts the packet behind the image data, where a reader that stops at the first IDAT doesn't
    // meet it.
    if (fixture.xmp && fixture.xmp_after_idat) append(out, xmp_chunk);
    for (const auto& c : fixture.after_idat) append(out, c);
    append(out, png_chunk("IEND", {}));
    return out;
}

// Replaces an existing file but does not create folders, so the parent must exist. The one check
// after the write also catches a failed open, because the stream stays in its failed state.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::filesystem::path> write_camera_day(const std::filesystem::path& dir, int count) {
    // The picture and thumbnail are encoded once and shared; the photos differ only in their Exif
    // values.
    const Bytes picture = encode_jpeg(6000, 4000, 80);
    const Bytes thumbnail = encode_jpeg(160, 120, 80);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i) {
        Exif exif = camera_like_exif(static_cast<std::size_t>(i), thumbnail);
        exif.thumbnail = thumbnail;  // every photo of this day carries one
        // Numbers have at least four digits, so photo 7 is IMG_0007.JPG.
        paths.push_back(dir / fmt::format("IMG_{:04}.JPG", i));
        write_file(paths.back(), make_jpeg({.exif = exif, .image = picture}));
    }
    return paths;
}

// Gives the encoder detail and noise instead of smooth gradients. The pattern depends only on the
// arguments, so a seed can be used again to get the same pixels.
Bytes encode_camera_jpeg(int width, int height, int quality, bool full_chroma, std::uint32_t seed) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // The generator below turns a zero state into zero forever, and the added 1 keeps seed 0 from
    // starting there.
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // The seed also moves the centre of the rings: at 6000 by 4000, seed 1 gives (2001, 1999).
    const int cx = width / 3 + static_cast<int>(seed % 97), cy = height / 2 - static_cast<int>(seed % 89);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3];
            // The squares of these are added as int. At 6000 by 4000 the sum stays near 20
            // million, but far larger pictures would need a wider type.
            const int dx = x - cx, dy = y - cy;
            // Rings, diagonal stripes and a coarse weave: detail at several
            // scales, as fabric, hair and foliage give a camera.
            const int rings = ((dx * dx + dy * dy) >> 16) & 63;
            // Each step is 8 pixels wide along a row and the value runs from 0 to 15, so the
            // pattern repeats every 128 pixels.
            const int stripes = ((x + 2 * y) >> 3) & 15;
            const int weave = ((x >> 5) ^ (y >> 5)) & 1 ? 40 : 0;
            // Sensor-like grain: mostly in brightness, a little in colour.
            const std::uint32_t noise = next();
            // Between -5 and 5, drawn anew for each pixel; the channels share it, and red and blue
            // differ from it by at most 1.
            const int grain = static_cast<int>(noise % 11) - 5;
            const int n0 = grain + static_cast<int>((noise >> 8) & 1), n1 = grain,
                      n2 = grain - static_cast<int>((noise >> 16) & 1);
            p[0] = static_cast<std::uint8_t>(std::clamp(60 + rings + stripes + weave + n0, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(50 + (x * 90) / width + stripes + n1, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(70 + (y * 80) / height + rings / 2 + weave + n2, 0, 255));
        }
    }
    tjhandle handle = tjInitCompress();
    if (!handle) throw std::runtime_error("tjInitCompress failed");
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                         full_chroma ? TJSAMP_444 : TJSAMP_420, quality, 0);
    if (rc != 0) {
        std::string why = tjGetErrorStr2(handle);
        tjDestroy(handle);
        throw std::runtime_error("tjCompress2: " + why);
    }
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// Encodes two large pictures, one with full and one with reduced chroma, and alternates them. As
// camera_like_exif adds a thumbnail to two photos in four, each run of four covers both chroma
// forms with and without one.
std::vector<std::filesystem::path> write_camera_like(const std::filesystem::path& dir, int count) {
    const Bytes full_chroma = encode_camera_jpeg(6000, 4000, 92, true, 1);
    const Bytes half_chroma = encode_camera_jpeg(6000, 4000, 92, false, 2);
    const Bytes thumbnail = encode_camera_jpeg(160, 120, 80, false, 3);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(dir / fmt::format("IMG_{:04}.JPG", i));
        write_file(paths.back(), make_jpeg({.exif = camera_like_exif(static_cast<std::size_t>(i), thumbnail),
                                            .image = i % 2 ? half_chroma : full_chroma}));
    }
    return paths;
}

// Derives the varying fields from the index alone, so a photo's metadata can be worked out again
// from its number.
Exif camera_like_exif(std::size_t i, const Bytes& thumbnail) {
    Exif exif;
    exif.make = "Canon";
    exif.model = i % 2 ? "Canon EOS R5" : "Canon EOS R6";
    // Seven serial numbers in rotation: photos 1 and 8 both get 000000100001.
    exif.serial = fmt::format("{:012}", 100000 + i % 7);
    // One photo a second from 09:00:00, so index 3725 is taken at 10:02:05. The hour is not
    // wrapped, which keeps the times within the day for indexes below 54000.
    exif.date_time_original = fmt::format("2024:05:01 {:02}:{:02}:{:02}", 9 + i / 3600, i / 60 % 60, i % 60);
    exif.sub_sec = fmt::format("{:02}", i % 100);
    // Cycles through the eight Exif orientations, 1 to 8; index 8 is back at 1.
    exif.orientation = static_cast<std::uint16_t>(1 + i % 8);
    // Fixed to the size that write_camera_day and write_camera_like encode; a change there needs
    // the same change here.
    exif.pixel_width = 6000;
    exif.pixel_height = 4000;
    if (i % 4 < 2) exif.thumbnail = thumbnail;
    return exif;
}

}  // namespace zev::testing
