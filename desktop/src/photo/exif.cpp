/*
 * Turns a photo's embedded metadata into a Reading: capture time in milliseconds, camera model,
 * body, orientation and size, or an Unreadable that says why there is none. Container walkers
 * locate a TIFF block, parse_tiff flattens its directories into Fields, Found::from_fields picks
 * out the wanted tags, and Found::compose validates and converts them. XMP text joins at the Found
 * stage, and only for PNG, where png_meta merges it with the EXIF values. Fields are views into
 * the bytes they were parsed from, so that buffer must stay alive until a Found, which holds its
 * own strings, has been built.
 */
#include "desktop/src/photo/exif.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/support/bytes.hpp"
#include "core/domain/calendar_date.hpp"
#include "core/unicode/unicode.hpp"
#include "desktop/src/photo/mirrors.hpp"
#include "desktop/src/photo/boxes.hpp"
#include "desktop/src/photo/jpeg.hpp"
#include "desktop/src/photo/png_chunks.hpp"
#include "desktop/src/photo/tiff.hpp"
#include "desktop/src/photo/preview.hpp"
#include "core/text/utf8.hpp"
#include "core/support/try.hpp"

namespace zev::photo::exif {

namespace {

using Fields = std::expected<std::vector<Field>, ExifError>;

using photo::be32;
using photo::le32;
using photo::starts_with;

// The length is given because the literal contains NULs: built from the pointer alone, the view
// would stop after four characters and match without the two zero bytes.
constexpr std::string_view exif_identifier{"Exif\0\0", 6};

// How much of a JPEG the metadata reader reads at a time while it walks the
// marker segments: the start of the file (a camera's EXIF segment begins two
// bytes in), or a segment header with what follows it. The EXIF segment's own
// length, from its header, decides how much more is read.
constexpr std::uint64_t jpeg_window = 4096;

// ---- TIFF structure ----

class TiffWalk {
public:
    // The block must begin at the TIFF header, since every offset stored inside it counts from
    // there. Only a view is kept.
    TiffWalk(Bytes block, photo::Order order) : block_(block), order_(order) {}

    std::uint16_t u16_of(const std::uint8_t* p) const { return photo::u16(order_, p); }
    std::uint32_t u32_of(const std::uint8_t* p) const { return photo::u32(order_, p); }
    // The readers here do no bounds checks. Callers establish the range first, as parse_tiff does
    // by requiring eight bytes before it reads the u32 at 4.
    std::uint16_t u16(std::size_t at) const { return u16_of(block_.data() + at); }
    std::uint32_t u32(std::size_t at) const { return u32_of(block_.data() + at); }

    // Reads one directory into `out`; answers its next-directory offset.
    // Lenient by design: an entry of an unknown type is passed over.
    std::expected<std::uint32_t, ExifError> directory(std::uint64_t offset, std::uint8_t image, DirKind kind,
                                                      std::vector<Field>& out) const {
        // The offset comes from the file. Testing it against the size first keeps the unsigned
        // subtraction from wrapping, and the same order is used in the other range checks of this
        // walk.
        if (offset > block_.size() || block_.size() - offset < 2)
            return std::unexpected(ExifError::other("Truncated IFD count"));
        std::uint64_t count = u16(static_cast<std::size_t>(offset));
        std::uint64_t entries_at = offset + 2;
        unsigned followed = 0;
        // The table must hold all its entries plus the four-byte link that follows them: with
        // TIFF's 12-byte entries, a count of 3 needs 3 * 12 + 4 = 40 bytes. The count is 16 bits
        // wide, so the 64-bit product cannot overflow.
        if (block_.size() - entries_at < count * photo::tiff::entry_size + 4)
            return std::unexpected(ExifError::other("Truncated IFD"));
        auto table = photo::tiff::table(block_.subspan(static_cast<std::size_t>(entries_at)),
                                        static_cast<std::size_t>(count), order_, static_cast<std::size_t>(entries_at));
        for (const auto& entry : table.entries) {
            Field field;
            field.tag = entry.tag;
            field.type = entry.type;
            field.count = entry.count;
            field.image = image;
            field.kind = kind;
            field.little_endian = order_ == photo::Order::little;
            auto place = photo::tiff::place_of(entry, order_);
            if (!place) continue;  // not a TIFF type: nothing to read
            if (place->in_entry) {
                // A small value sits in the entry itself, after the tag (2 bytes), type (2) and
                // count (4). The entry's offset is counted from the block start because the table
                // was given entries_at as its base.
                field.raw = block_.subspan(entry.offset + 8, static_cast<std::size_t>(place->size));
            } else {
                // One value outside the block fails the whole read, unlike an unknown type, which
                // only loses its own entry.
                if (place->offset > block_.size() || block_.size() - place->offset < place->size)
                    return std::unexpected(ExifError::other("Truncated field value"));
                field.raw =
                    block_.subspan(static_cast<std::size_t>(place->offset), static_cast<std::size_t>(place->size));
            }
            // A pointer entry is not reported as a field. The fields of the directory it names are
            // appended in its place, ahead of the entries that follow it here.
            auto child = pointer_kind(field.tag, kind);
            if (child) {
                // Each pointer is followed once per directory, which bounds the
                // walk to a handful of directories whatever the file says.
                if (followed & (1u << static_cast<unsigned>(*child))) continue;
                followed |= 1u << static_cast<unsigned>(*child);
                // A pointer may be stored as SHORT (3), LONG (4) or IFD (13). Any other type, or a
                // value too short for its type, leaves the target empty and fails the read.
                std::optional<std::uint32_t> target;
                if (field.type == 3 && field.raw.size() >= 2) target = u16_of(field.raw.data());
                if ((field.type == 4 || field.type == 13) && field.raw.size() >= 4) target = u32_of(field.raw.data());
                if (!target) return std::unexpected(ExifError::other("Invalid IFD pointer"));
                // The child is given the parent's image number, so the fields of a thumbnail's
                // sub-directories can still be told from the main image's. Its next-directory
                // offset is discarded, and an error in it ends the whole walk.
                ZEV_TRY(directory(*target, image, *child, out));
                continue;
            }
            out.push_back(field);
        }
        return u32_of(table.next.data());
    }

private:
    // The same tag counts as a pointer only inside the right parent. Because the chain can only go
    // tiff to exif to interop, or tiff to gps, the recursion is at most three directories deep,
    // even when a pointer leads back to its own directory.
    static std::optional<DirKind> pointer_kind(std::uint16_t tag, DirKind within) {
        if (within == DirKind::tiff && tag == 0x8769) return DirKind::exif;
        if (within == DirKind::tiff && tag == 0x8825) return DirKind::gps;
        if (within == DirKind::exif && tag == 0xA005) return DirKind::interop;
        return std::nullopt;
    }

    Bytes block_;
    photo::Order order_;
};

// These helpers build each Unreadable in one place. The first three carry no detail because the
// reason says it all; the last two take the text of the underlying error.
Unreadable no_exif() { return {Unreadable::Why::NoExif, {}}; }
Unreadable no_date_time_original() { return {Unreadable::Why::NoDateTimeOriginal, {}}; }
Unreadable undecodable_stamp() { return {Unreadable::Why::UndecodableStamp, {}}; }
Unreadable container_error(std::string detail) { return {Unreadable::Why::Container, std::move(detail)}; }
Unreadable io_error(std::string detail) { return {Unreadable::Why::Io, std::move(detail)}; }

// ---- containers ----

// The markers this reader passes over without a length: as the walker's,
// and a zero byte after a 0xFF.
bool exif_alone(std::uint8_t marker) { return marker == 0x00 || photo::jpeg::stands_alone(marker); }

// Walks a complete JPEG held in memory and hands the first APP1 segment that starts with the EXIF
// identifier to parse_tiff. Expects the SOI to have been checked, as read_container does, and so
// starts just behind it. Reaching EOI means there is no EXIF; running out of bytes means the file
// is broken.
Fields jpeg_exif(Bytes file) {
    const std::size_t n = file.size();
    std::size_t at = 2;
    for (;;) {
        while (at < n && file[at] != 0xFF) ++at;          // bytes outside a marker are passed over
        while (at + 1 < n && file[at + 1] == 0xFF) ++at;  // fill bytes: stand on the last 0xFF
        if (at + 1 >= n) return std::unexpected(ExifError::broken("Broken JPEG file"));
        const std::uint8_t code = file[at + 1];
        if (code == photo::jpeg::soi) return std::unexpected(ExifError::other("Unexpected SOI"));
        if (code == photo::jpeg::eoi) return std::unexpected(ExifError::not_found());
        // Passing exif_alone makes a 0xFF 0x00 pair count as a marker without length, so a stray
        // one is stepped over and the two bytes after it are not taken for a segment length.
        auto marker = photo::jpeg::marker_at(file, at, exif_alone);
        if (!marker) {
            if (marker.error() == photo::jpeg::Fault::short_length)
                return std::unexpected(ExifError::other("Invalid segment length"));
            return std::unexpected(ExifError::broken("Broken JPEG file"));
        }
        at = marker->end;
        if (!marker->has_length()) continue;
        // A segment can be APP1 without being EXIF, since XMP uses the same marker. The identifier
        // decides, and its six bytes are cut off so that offsets count from the TIFF header.
        Bytes body = marker->body(file);
        if (code == photo::jpeg::app1 && starts_with(body, exif_identifier)) return parse_tiff(body.subspan(6));
        if (code == photo::jpeg::sos) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart marker.
            while (at + 1 < n &&
                   !(file[at] == 0xFF && file[at + 1] != 0x00 && !(file[at + 1] >= 0xD0 && file[at + 1] <= 0xD7)))
                ++at;
            // The scan stopped on the 0xFF of a real marker, so the outer loop resumes there. This
            // is how metadata behind the first scan of a multi-scan file is still reached.
            if (at + 1 >= n) return std::unexpected(ExifError::broken("Broken JPEG file"));
        }
    }
}

// Expects the signature to have been checked and starts behind it. The chunk's data and whole
// ranges are positions in the file, so they serve directly for the subspan and for the step to the
// next chunk. IEND ends the search with "not found"; a chunk that cannot be read before it is a
// broken file.
Fields png_exif(Bytes file) {
    std::size_t at = photo::png_chunks::signature.size();
    for (;;) {
        auto chunk = photo::png_chunks::chunk_at(file, at);
        if (!chunk) return std::unexpected(ExifError::broken("Broken PNG file"));
        Bytes data = file.subspan(chunk->data.start, chunk->data.end - chunk->data.start);
        if (chunk->is("eXIf")) return parse_tiff(data);
        if (chunk->is("IEND")) return std::unexpected(ExifError::not_found());
        at = chunk->whole.end;
    }
}

Fields webp_exif(Bytes file) {
    // RIFF, the four-byte size and WEBP take up the first twelve bytes. read_container has checked
    // that they are there; on a shorter file the subtraction in the loop condition would wrap.
    std::size_t at = 12;
    while (file.size() - at >= 8) {
        Bytes type = file.subspan(at, 4);
        std::uint64_t length = le32(file.data() + at + 4);
        if (file.size() - at - 8 < length) return std::unexpected(ExifError::broken("Broken WebP file"));
        Bytes data = file.subspan(at + 8, static_cast<std::size_t>(length));
        if (starts_with(type, "EXIF")) {
            // The JPEG-style identifier may or may not precede the TIFF header here. Left in
            // place, it would be read as the byte order mark and the block refused.
            if (starts_with(data, exif_identifier)) data = data.subspan(6);
            return parse_tiff(data);
        }
        at += static_cast<std::size_t>(length + (length & 1));
        if (at > file.size()) break;
    }
    return std::unexpected(ExifError::not_found());
}

// ---- HEIF ----

ExifError broken_heif() { return ExifError::broken("Broken HEIF file"); }

constexpr std::string_view heif_brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"};

bool heif_brand(Bytes brand) {
    return std::ranges::any_of(heif_brands, [&](std::string_view known) { return starts_with(brand, known); });
}

// An ISO base media file whose leading ftyp box names a HEIF brand, as its
// major brand or one of its compatible brands.
bool is_heif(Bytes file) {
    // The ftyp box starts with size (4 bytes), type (4), major brand (4) and minor version (4).
    // The compatible brands follow from byte 16 in steps of four.
    if (file.size() < 16 || !starts_with(file.subspan(4), "ftyp")) return false;
    if (heif_brand(file.subspan(8, 4))) return true;
    // The box size is capped at the file size, so an oversized claim cannot send the loop past the
    // end. For a size of 24, the brands at 16 and 20 are compared.
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(be32(file.data()), file.size()));
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (heif_brand(file.subspan(at, 4))) return true;
    return false;
}

// The content of the first box of `type` among the boxes that fill `region`;
// none when the region holds no such box. A box whose size runs past the
// region is a broken file.
std::expected<std::optional<Bytes>, ExifError> find_box(Bytes region, std::string_view type) {
    std::size_t at = 0;
    while (at < region.size()) {
        Bytes rest = region.subspan(at);
        if (rest.size() < photo::boxes::short_header) return std::unexpected(broken_heif());
        auto header = photo::boxes::header(rest);
        // A 32-bit size of 1 means that the real size is a 64-bit number behind the type, so the
        // longer header has to be present before it is read.
        if (header.size == 1) {
            if (rest.size() < photo::boxes::long_header) return std::unexpected(broken_heif());
            photo::boxes::add_large_size(header, rest.subspan(photo::boxes::short_header));
        }
        auto extent = photo::boxes::extent(header, rest.size());
        if (!extent) return std::unexpected(broken_heif());
        // The result is the content without the header, and it still points into the region.
        // exif_item_id relies on that to work out where the box ended.
        if (header.is(type)) return rest.subspan(header.length(), static_cast<std::size_t>(*extent) - header.length());
        at += static_cast<std::size_t>(*extent);
    }
    return std::nullopt;
}

// The id of the first item information entry (version 2 or 3; earlier
// versions carry no item type) whose type is "Exif".
std::expected<std::optional<std::uint32_t>, ExifError> exif_item_id(Bytes iinf) {
    if (iinf.size() < 4) return std::unexpected(broken_heif());
    // The entry count behind the four version and flag bytes is 2 bytes wide in version 0 and 4
    // bytes in later ones. Its value is not used: the loop runs until the boxes are used up.
    const std::size_t count_width = iinf[0] == 0 ? 2 : 4;
    if (iinf.size() - 4 < count_width) return std::unexpected(broken_heif());
    Bytes entries = iinf.subspan(4 + count_width);
    while (!entries.empty()) {
        auto infe = ZEV_TRY(find_box(entries, "infe"));
        if (!infe) break;
        Bytes entry = *infe;
        // Everything up to and including this entry is behind us.
        entries = entries.subspan(static_cast<std::size_t>(entry.data() + entry.size() - entries.data()));
        if (entry.size() < 4) return std::unexpected(broken_heif());
        const std::uint8_t version = entry[0];
        if (version != 2 && version != 3) continue;
        const std::size_t id_width = version == 2 ? 2 : 4;
        photo::Cursor in(entry.subspan(4));
        auto id = in.take_be(id_width);
        auto protection = in.take_be(2);
        // Behind the version and flags come the id (2 or 4 bytes), a two-byte protection index and
        // the four-byte type. For version 2 the type therefore starts at 4 + 2 + 2 = 8 in the
        // entry.
        if (!id || !protection || entry.size() - 4 - in.at() < 4) return std::unexpected(broken_heif());
        if (starts_with(entry.subspan(4 + in.at()), "Exif")) return static_cast<std::uint32_t>(*id);
    }
    return std::nullopt;
}

// The bytes of item `item_id` as the item location box places them in the
// file. Only items stored in this file by offset (construction method 0, data
// reference 0) in one run of bytes are read: the fields handed back point into
// the file, so pieces cannot be joined.
std::expected<Bytes, ExifError> item_bytes(Bytes file, Bytes iloc, std::uint32_t item_id) {
    photo::Cursor in(iloc);
    auto version_flags = in.take_be(4);
    auto sizes = in.take_be(2);
    if (!version_flags || !sizes) return std::unexpected(broken_heif());
    const auto version = static_cast<unsigned>(*version_flags >> 24);
    if (version > 2) return std::unexpected(broken_heif());
    // Four widths are packed as nibbles into these 16 bits. For 0x4440, offsets, lengths and base
    // offsets are 4 bytes each and the index has width 0.
    const auto offset_size = static_cast<std::size_t>((*sizes >> 12) & 0xF);
    const auto length_size = static_cast<std::size_t>((*sizes >> 8) & 0xF);
    const auto base_offset_size = static_cast<std::size_t>((*sizes >> 4) & 0xF);
    // Version 0 has no extent index; its low nibble is reserved, so it is ignored even when set.
    const auto index_size = version == 0 ? std::size_t{0} : static_cast<std::size_t>(*sizes & 0xF);
    for (std::size_t width : {offset_size, length_size, base_offset_size, index_size})
        if (width != 0 && width != 4 && width != 8) return std::unexpected(broken_heif());
    const std::size_t id_width = version < 2 ? 2 : 4;
    auto count = in.take_be(id_width);
    if (!count) return std::unexpected(broken_heif());
    // Every item takes at least six bytes, so a count larger than the box
    // holds ends at the first failed read.
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto id = in.take_be(id_width);
        std::optional<std::uint64_t> method = 0;
        if (version >= 1) method = in.take_be(2);
        auto reference = in.take_be(2);
        auto base = in.take_be(base_offset_size);
        auto extent_count = in.take_be(2);
        if (!id || !method || !reference || !base || !extent_count) return std::unexpected(broken_heif());
        // Items before the wanted one must still be parsed field by field, because their size
        // depends on their extent count. The limits on method and reference apply only to the
        // wanted item, so others may be stored in ways not read here.
        const bool wanted = *id == item_id;
        if (wanted && ((*method & 0xF) != 0 || *reference != 0 || *extent_count == 0))
            return std::unexpected(broken_heif());
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        for (std::uint64_t e = 0; e < *extent_count; ++e) {
            auto index = in.take_be(index_size);
            auto offset = in.take_be(offset_size);
            auto length = in.take_be(length_size);
            if (!index || !offset || !length) return std::unexpected(broken_heif());
            if (!wanted) continue;
            // Both numbers can be 64 bits wide, so the sum is tested for overflow before it is
            // made; a wrapped position could otherwise look as if it lay inside the file.
            if (*offset > UINT64_MAX - *base) return std::unexpected(broken_heif());
            const std::uint64_t at = *base + *offset;
            if (at > file.size()) return std::unexpected(broken_heif());
            // A zero length is the rest of the file.
            const std::uint64_t run = *length == 0 ? file.size() - at : *length;
            if (run > file.size() - at) return std::unexpected(broken_heif());
            // Further extents are accepted only where each starts exactly at the end of the one
            // before. With base 100, offsets 0 and 50 and lengths 50 and 20, the runs 100 to 150
            // and 150 to 170 make one span of 70 bytes. A gap or a changed order is refused.
            if (e == 0)
                start = at;
            else if (at != end)
                return std::unexpected(broken_heif());
            end = at + run;
        }
        if (wanted) return file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    }
    return std::unexpected(broken_heif());  // the item has no location
}

// The Exif item of a HEIF: meta (a full box) holds iinf, naming the item,
// and iloc, placing it; the item starts with the big-endian count of bytes
// between those four and the TIFF header.
Fields heif_exif(Bytes file) {
    auto meta = ZEV_TRY(find_box(file, "meta"));
    if (!meta) return std::unexpected(ExifError::not_found());
    // As a full box, meta has four bytes of version and flags in front of its child boxes.
    if (meta->size() < 4) return std::unexpected(broken_heif());
    Bytes children = meta->subspan(4);
    auto iinf = ZEV_TRY(find_box(children, "iinf"));
    if (!iinf) return std::unexpected(ExifError::not_found());
    auto id = ZEV_TRY(exif_item_id(*iinf));
    if (!id) return std::unexpected(ExifError::not_found());
    auto iloc = ZEV_TRY(find_box(children, "iloc"));
    // A missing iinf or Exif entry means there is no EXIF, but once an Exif item has been
    // announced, a missing location is damage and is reported as such.
    if (!iloc) return std::unexpected(broken_heif());
    auto item = ZEV_TRY(item_bytes(file, *iloc, *id));
    if (item.size() < 4) return std::unexpected(broken_heif());
    // The count often covers an "Exif" identifier with two zero bytes: a value of 6 puts the TIFF
    // header at 4 + 6 = 10 in the item.
    const std::uint64_t header_offset = be32(item.data());
    if (item.size() - 4 < header_offset) return std::unexpected(broken_heif());
    return parse_tiff(item.subspan(4 + static_cast<std::size_t>(header_offset)));
}

// ---- date and time ----

bool digit(char c) { return c >= '0' && c <= '9'; }

// Neither the range nor the characters are checked, so the caller must have verified that they are
// digits, as compose does before its calls.
int number(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
    return value;
}

// Nanoseconds of a SubSecTimeOriginal, or none.
std::optional<std::int64_t> sub_second_ns(std::string_view text) {
    // A value that is empty or begins with a space states no fraction, which is kept apart from a
    // stated fraction of zero.
    if (text.empty() || text[0] == ' ') return std::nullopt;
    std::int64_t value = 0;
    int digits = 0;
    for (char c : text) {
        // Digits beyond the ninth are dropped unread, which also keeps the value far below the
        // 64-bit limit. A space ends the number, as these fields may be padded.
        if (c == ' ' || digits == 9) break;
        if (!digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        ++digits;
    }
    // The digits are the decimals behind the point, so missing places are filled on the right:
    // "12" becomes 120000000 ns, which is 120 ms and not 12.
    for (int i = digits; i < 9; ++i) value *= 10;
    return value;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An XMP date-time turned into the EXIF form with its fraction, or passed on
// as it stands when it does not convert.
struct XmpStamp {
    std::string date_time;
    std::optional<std::string> sub_second;
};

// "2021-03-04T05:06:07.25+02:00" becomes "2021:03:04 05:06:07" with the fraction "25". The clock
// reading is kept and the zone offset dropped, with no shift in time.
XmpStamp convert_xmp_date(const std::string& t) {
    const std::size_t n = t.size();
    XmpStamp unconverted{t, std::nullopt};
    // The minimum of 16 characters reaches through the minutes, since XMP allows the seconds to be
    // left out; they then count as 00. It also covers the fixed indexes read here and in the digit
    // test.
    if (n < 16 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':') return unconverted;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15})
        if (!digit(t[i])) return unconverted;
    std::string seconds = "00";
    std::size_t rest = 16;
    if (n > 16 && t[16] == ':') {
        if (n < 19 || !digit(t[17]) || !digit(t[18])) return unconverted;
        seconds = t.substr(17, 2);
        rest = 19;
    }
    std::optional<std::string> fraction;
    if (rest < n && t[rest] == '.') {
        std::size_t run = rest + 1;
        while (run < n && digit(t[run])) ++run;
        // A point without digits behind it yields no fraction at all, not an empty one.
        if (run > rest + 1) fraction = t.substr(rest + 1, run - rest - 1);
        rest = run;
    }
    std::string_view zone = std::string_view(t).substr(rest);
    // Stamps marked as UTC, or with an unknown offset, keep their XMP form. compose expects a
    // colon at index 4 and finds a dash, so such a stamp ends as undecodable.
    if (zone == "-00:00" || zone == "Z" || zone == "z") return unconverted;
    std::string converted = t.substr(0, 4) + ":" + t.substr(5, 2) + ":" + t.substr(8, 2) + " " + t.substr(11, 2) + ":" +
                            t.substr(14, 2) + ":" + seconds;
    return {converted, fraction};
}

// Accepts decimal digits with one optional plus sign; anything else gives none. The limit is
// tested after every digit, so the 64-bit value stays too small to overflow however long the text
// is. The range 1 to 8 is left to compose.
std::optional<std::uint32_t> xmp_orientation(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string trimmed(std::string_view text) { return std::string(unicode::trim_white_space(text)); }

// Collects from an XMP packet the same values that from_fields takes from EXIF, except width and
// height, which stay empty. The values are trimmed because element text may carry line breaks and
// indentation.
Found xmp_found(std::string_view packet) {
    Found found;
    if (auto date = xmp_value(packet, exif_ns, "DateTimeOriginal")) {
        auto stamp = convert_xmp_date(trimmed(*date));
        found.date_time = stamp.date_time;
        found.sub_second = stamp.sub_second;
    }
    if (auto model = xmp_value(packet, tiff_ns, "Model")) found.model = trimmed(*model);
    auto serial = xmp_value(packet, exif_ex_ns, "BodySerialNumber");
    // The auxiliary namespace is asked only when the EXIF one has no such property. An empty value
    // found in the first still counts as found.
    if (!serial) serial = xmp_value(packet, aux_ns, "SerialNumber");
    if (serial) found.serial = trimmed(*serial);
    if (auto orientation = xmp_value(packet, tiff_ns, "Orientation"))
        found.orientation = xmp_orientation(trimmed(*orientation));
    return found;
}

}  // namespace

// ---- Field ----

std::vector<std::uint32_t> Field::uints() const {
    // Covers BYTE (1), SHORT (3) and LONG (4). Other types give an empty list, which callers treat
    // as an absent value. Trailing bytes too few for a whole number are ignored.
    std::vector<std::uint32_t> out;
    std::size_t width = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
    if (width == 0) return out;
    const auto order = little_endian ? photo::Order::little : photo::Order::big;
    out.reserve(raw.size() / width);
    for (std::size_t at = 0; at + width <= raw.size(); at += width) {
        const std::uint8_t* p = raw.data() + at;
        if (width == 1)
            out.push_back(p[0]);
        else if (width == 2)
            out.push_back(photo::u16(order, p));
        else
            out.push_back(photo::u32(order, p));
    }
    return out;
}

// Splits an ASCII field (type 2) at its NULs, without copying. "ab\0cd\0" gives "ab" and "cd", and
// text without a final NUL is accepted. A field with a single NUL gives one empty string, while a
// field without bytes gives none.
std::vector<std::span<const std::uint8_t>> Field::strings() const {
    std::vector<std::span<const std::uint8_t>> out;
    if (type != 2) return out;
    std::size_t start = 0;
    // The index runs one past the last byte so that the end of the data closes the last string
    // just as a NUL does; the size is tested first to keep that step from reading out of range.
    for (std::size_t i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw[i] == 0) {
            out.push_back(raw.subspan(start, i - start));
            start = i + 1;
        }
    }
    if (out.back().empty()) out.pop_back();  // what follows the final NUL, or nothing at all
    return out;
}

// ---- EXIF reader ----

std::expected<std::vector<Field>, ExifError> parse_tiff(std::span<const std::uint8_t> block) {
    // Byte order, magic number and first directory offset make up the eight-byte header; the
    // offset at byte 4 is read below without a further check.
    if (block.size() < 8) return std::unexpected(ExifError::other("Truncated TIFF header"));
    auto order = photo::tiff::byte_order(block);
    if (!order) return std::unexpected(ExifError::other("Invalid TIFF byte order"));
    TiffWalk walk(block, *order);
    std::vector<Field> fields;
    auto next = ZEV_TRY(walk.directory(walk.u32(4), 0, DirKind::tiff, fields));
    // The first directory describes the main image and the second, where present, usually the
    // thumbnail; zero means there is no second. The chain is not followed beyond it, so a loop of
    // next offsets cannot trap the reader. A damaged second directory fails the whole read.
    if (next != 0) {
        ZEV_TRY(walk.directory(next, 1, DirKind::tiff, fields));
    }
    return fields;
}

// Chooses the walker by the leading bytes, not by a file name or a Container value. Each test
// checks the size it needs first, and the walkers rely on these checks for their starting
// positions.
std::expected<std::vector<Field>, ExifError> read_container(std::span<const std::uint8_t> file) {
    if (photo::tiff::byte_order(file)) return parse_tiff(file);
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) return jpeg_exif(file);
    if (file.size() >= 8 &&
        std::equal(photo::png_chunks::signature.begin(), photo::png_chunks::signature.end(), file.begin()))
        return png_exif(file);
    if (file.size() >= 12 && starts_with(file, "RIFF") && starts_with(file.subspan(8), "WEBP")) return webp_exif(file);
    if (is_heif(file)) return heif_exif(file);
    return std::unexpected(ExifError::other("Unknown image format"));
}

// ---- the reading ----

std::optional<std::string> text(const Field& field) {
    // Takes the first string only and trims it; bytes that are not valid UTF-8 are replaced and do
    // not cause a failure. In text::utf8 the name before the scope operator can only be a
    // namespace or type, so this function does not hide the namespace.
    auto strings = field.strings();
    if (strings.empty()) return std::nullopt;
    return trimmed(text::utf8::lossy(strings.front()));
}

// Keeps "no EXIF" and I/O failures apart from damage, so a caller can tell a photo without
// metadata from one that could not be read. Broken and other errors both become a container error.
Unreadable from_exif_error(const ExifError& error) {
    switch (error.kind()) {
        case ExifError::Kind::not_found:
            return no_exif();
        case ExifError::Kind::io:
            return io_error(error.description());
        case ExifError::Kind::broken:
        case ExifError::Kind::other:
            break;
    }
    return container_error(error.description());
}

// The first usable value of a tag wins; a field of the wrong type leaves its slot open for a later
// one. Fields of the second image are skipped, since the thumbnail has its own orientation. Tags
// are accepted from tiff and exif directories alike, which cr3_meta needs: its second block holds
// EXIF tags in a top-level directory.
Found Found::from_fields(std::span<const Field> fields) {
    Found found;
    for (const auto& field : fields) {
        if (field.image != 0 || field.kind == DirKind::gps || field.kind == DirKind::interop) continue;
        auto take_text = [&](std::optional<std::string>& slot) {
            if (slot) return;
            slot = text(field);
        };
        // Date and fraction keep their exact bytes, because compose and sub_second_ns read them by
        // position, and trimming would shift a stamp that starts with a space.
        auto take_raw = [&](std::optional<std::string>& slot) {
            if (slot) return;
            auto strings = field.strings();
            if (!strings.empty()) slot = std::string(strings.front().begin(), strings.front().end());
        };
        auto take_number = [&](std::optional<std::uint32_t>& slot) {
            if (slot) return;
            auto values = field.uints();
            if (!values.empty()) slot = values.front();
        };
        switch (field.tag) {
            case 0x0110:
                take_text(found.model);
                break;
            case 0x0112:
                take_number(found.orientation);
                break;
            case 0x9003:
                take_raw(found.date_time);
                break;
            case 0x9291:
                take_raw(found.sub_second);
                break;
            case 0xA002:
                take_number(found.width);
                break;
            case 0xA003:
                take_number(found.height);
                break;
            case 0xA431:
                take_text(found.serial);
                break;
            default:
                break;
        }
    }
    return found;
}

// The one place where raw values are judged. Only the date can make it fail; the other values fall
// back to defaults or stay empty.
Reading Found::compose() const {
    if (!date_time) return std::unexpected(no_date_time_original());
    const std::string& t = *date_time;
    // The length test comes first because the indexes after it go up to 18. Anything behind the
    // nineteenth character is ignored.
    if (t.size() < 19 || t[4] != ':' || t[7] != ':' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
        return std::unexpected(undecodable_stamp());
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!digit(t[i])) return std::unexpected(undecodable_stamp());
    int year = number(t, 0, 4), month = number(t, 5, 2), day = number(t, 8, 2);
    int hour = number(t, 11, 2), minute = number(t, 14, 2), second = number(t, 17, 2);
    // A stamp of zeros, as a camera with an unset clock may write, fails here on month 0. Second
    // 60 is refused too.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::unexpected(undecodable_stamp());

    // The day is not compared with the month's length: 30 February runs on
    // into March.
    std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), 1) + (day - 1);
    // Counts from 1970-01-01 and treats the stamp as if it had no zone. "1970:01:02 03:04:05"
    // gives 1 day, then 27 hours, 1624 minutes and finally 97445000 ms.
    std::int64_t ms = ((days * 24 + hour) * 60 + minute) * 60'000 + static_cast<std::int64_t>(second) * 1000;
    PhotoMeta meta;
    if (sub_second) {
        // A fraction that cannot be read does not spoil the stamp; the time then stays at whole
        // seconds and the flag keeps its default. The division drops anything finer than a
        // millisecond.
        if (auto ns = sub_second_ns(*sub_second)) {
            ms += *ns / 1'000'000;
            meta.subsecond = true;
        }
    }
    meta.shot_at_ms = ms;
    meta.model = model.value_or("unknown camera");
    // Without a serial, the body name is made from the model, so two cameras of one model that
    // both lack a serial share the same body.
    meta.body = serial && !serial->empty() ? *serial : fmt::format("{} (no serial)", meta.model);
    // Orientations run from 1 to 8, and 1 means upright. Checking the range before the cast
    // matters: 257 would otherwise turn into 1 and 262 into 6.
    meta.orientation =
        orientation && *orientation >= 1 && *orientation <= 8 ? static_cast<std::uint8_t>(*orientation) : 1;
    meta.width = width;
    meta.height = height;
    return meta;
}

// Finds a property by plain text search, with no XML parser, in either of its two forms: an
// attribute, name="value", or an element, <name>value</name>. The prefix is looked up from the
// namespace first, since a packet may bind any prefix to it. None also covers a value cut off
// before its end.
std::optional<std::string> xmp_value(std::string_view packet, std::string_view uri, std::string_view local_name) {
    Bytes packet_bytes(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size());
    auto prefix = mirrors::prefix_of(packet_bytes, uri);
    if (!prefix) return std::nullopt;
    std::string key = *prefix + ":" + std::string(local_name);
    auto unescaped = [](std::string_view value) {
        return mirrors::unescape(Bytes(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    };
    std::size_t from = 0;
    for (;;) {
        std::size_t at = packet.find(key, from);
        if (at == std::string_view::npos) return std::nullopt;
        // Resuming one byte further on, before any test can continue, guarantees that the search
        // moves ahead.
        from = at + 1;
        std::size_t after = at + key.size();
        // A match needs a byte on both sides to be judged. They rule out longer names: in
        // "xtiff:Model" the byte before is neither blank nor "<", and in "tiff:ModelName" the byte
        // after is neither "=" nor ">".
        if (at == 0 || after >= packet.size()) continue;
        char before_byte = packet[at - 1];
        char after_byte = packet[after];
        if (after_byte == '=' && blank(before_byte)) {
            if (after + 1 >= packet.size()) return std::nullopt;
            char quote = packet[after + 1];
            // Either quote character may open the value, and only the same one closes it, so the
            // other may appear inside.
            if (quote != '"' && quote != '\'') continue;
            std::size_t close = packet.find(quote, after + 2);
            if (close == std::string_view::npos) return std::nullopt;
            return unescaped(packet.substr(after + 2, close - after - 2));
        }
        // The opening tag must end right behind the name, so an element that carries attributes is
        // passed over. The value runs to the next closing tag of any name.
        if (after_byte == '>' && before_byte == '<') {
            std::size_t start = after + 1;
            if (packet.size() - start < 2) return std::nullopt;
            std::size_t close = packet.find("</", start);
            if (close == std::string_view::npos) return std::nullopt;
            return unescaped(packet.substr(start, close - start));
        }
    }
}

// Combines the EXIF and XMP of a PNG, with EXIF taking precedence value by value. EXIF that cannot
// be parsed is no failure as long as XMP is there to replace it.
Reading png_meta(const png_chunks::Blocks& blocks) {
    std::optional<Unreadable> exif_failure;
    std::optional<Found> from_exif;
    if (blocks.exif) {
        Bytes body = *blocks.exif;
        if (starts_with(body, exif_identifier)) body = body.subspan(6);
        auto fields = parse_tiff(body);
        if (fields)
            from_exif = Found::from_fields(*fields);
        else
            exif_failure = from_exif_error(fields.error());
    }
    std::optional<Found> from_xmp;
    if (blocks.xmp) from_xmp = xmp_found(*blocks.xmp);

    Found found;
    // Must come before the merge: once both are known not to be absent, a missing from_exif and
    // from_xmp can only mean that parsing EXIF failed, so exif_failure is set when it is
    // dereferenced below.
    if (!blocks.exif && !blocks.xmp) return std::unexpected(no_exif());
    if (!from_exif) {
        if (!from_xmp) return std::unexpected(*exif_failure);
        found = *from_xmp;
    } else if (!from_xmp) {
        found = *from_exif;
    } else {
        const Found& e = *from_exif;
        const Found& x = *from_xmp;
        // The date and its fraction are taken as a pair from one source. Choosing them separately
        // could add the XMP fraction to an EXIF second it does not belong to.
        if (e.date_time) {
            found.date_time = e.date_time;
            found.sub_second = e.sub_second;
        } else {
            found.date_time = x.date_time;
            found.sub_second = x.sub_second;
        }
        found.model = e.model ? e.model : x.model;
        // An empty EXIF serial gives way to the XMP one.
        found.serial = e.serial && !e.serial->empty() ? e.serial : x.serial;
        found.orientation = e.orientation ? e.orientation : x.orientation;
        found.width = e.width;
        found.height = e.height;
    }
    auto reading = found.compose();
    // The size carried by the PNG blocks replaces whatever EXIF claimed.
    if (reading) {
        reading->width = blocks.width;
        reading->height = blocks.height;
    }
    return reading;
}

namespace {

// A preview error without an embedded JPEG becomes "no EXIF"; the other two keep their kind and
// text.
Unreadable from_preview_error(const preview::PreviewError& error) {
    switch (error.arm()) {
        case preview::PreviewError::Arm::NoEmbeddedJpeg:
            return no_exif();
        case preview::PreviewError::Arm::Container:
            return container_error(error.text());
        case preview::PreviewError::Arm::Io:
            break;
    }
    return io_error(error.text());
}

// A CR3 keeps its metadata in separate boxes, each a TIFF block with its own header, so each is
// parsed on its own. Both are required.
Reading cr3_meta(const preview::Source& source) {
    auto boxes = preview::walk_cr3(source, true);
    if (!boxes) return std::unexpected(from_preview_error(boxes.error()));
    if (!boxes->cmt1 || !boxes->cmt2) return std::unexpected(no_exif());
    auto first = parse_tiff(*boxes->cmt1);
    if (!first) return std::unexpected(from_exif_error(first.error()));
    auto second = parse_tiff(*boxes->cmt2);
    if (!second) return std::unexpected(from_exif_error(second.error()));
    // The second block's fields go behind the first's, so for a tag in both, from_fields prefers
    // the first. Their views point into the boxes, which live until the return.
    first->insert(first->end(), second->begin(), second->end());
    return Found::from_fields(*first).compose();
}

std::expected<Found, Unreadable> container_found(Bytes file) {
    auto fields = read_container(file);
    if (!fields) return std::unexpected(from_exif_error(fields.error()));
    return Found::from_fields(*fields);
}

// A JPEG's reading from its marker segments, read one at a time with pread:
// the header of each segment passed over and the body of the first APP1
// "Exif" segment, whose length its header gives. None when the walk meets
// anything but a plain segment before the EXIF (entropy-coded data, a
// stand-alone or fill marker, a short or overlong length) or the file is no
// JPEG: the caller then reads the whole file, whose walk settles those cases.
std::expected<std::optional<Reading>, Unreadable> jpeg_by_markers(const preview::Source& source) {
    const std::uint64_t n = source.length();
    preview::Bytes window;
    std::uint64_t window_at = 0;
    // The file's bytes [at, at + count), from the window held or a new one
    // read at `at`; the caller keeps the range inside the file.
    auto bytes_at = [&](std::uint64_t at, std::uint64_t count) -> std::expected<Bytes, Unreadable> {
        // A new read replaces the window, which invalidates spans handed out earlier; whatever is
        // needed from a segment header must be taken before the body is requested. Reading at
        // least jpeg_window bytes lets several short segments share one read, and the last term
        // stops at the end of the file.
        if (at < window_at || at - window_at + count > window.size()) {
            auto read = source.bytes(at, std::min(std::max(count, jpeg_window), n - at));
            if (!read) return std::unexpected(io_error(read.error().text()));
            window = std::move(*read);
            window_at = at;
        }
        return Bytes(window).subspan(static_cast<std::size_t>(at - window_at), static_cast<std::size_t>(count));
    };
    if (n < 4) return std::nullopt;
    auto start = ZEV_TRY(bytes_at(0, 2));
    if (start[0] != 0xFF || start[1] != photo::jpeg::soi) return std::nullopt;
    // Each step moves on by at least four bytes, so the walk ends.
    for (std::uint64_t at = 2; n - at >= 4;) {
        auto head = ZEV_TRY(bytes_at(at, 4));
        const std::uint8_t code = head[1];
        if (head[0] != 0xFF || code == 0xFF || exif_alone(code) || code == photo::jpeg::sos) return std::nullopt;
        const std::uint64_t length = photo::be16(head.data() + 2);
        // The length includes its own two bytes but not the two of the marker. With 100 bytes in
        // the file and a segment at 2, the largest length accepted is 96.
        if (length < 2 || length > n - at - 2) return std::nullopt;
        if (code == photo::jpeg::app1 && length - 2 >= exif_identifier.size()) {
            auto body = ZEV_TRY(bytes_at(at + 4, length - 2));
            if (starts_with(body, exif_identifier)) {
                auto fields = parse_tiff(body.subspan(exif_identifier.size()));
                if (!fields) return std::unexpected(from_exif_error(fields.error()));
                // The optional holds a Reading even when that Reading is an error. An EXIF segment
                // that was found but has no usable date is therefore the final answer and does not
                // cause the whole file to be read.
                return std::optional<Reading>(Found::from_fields(*fields).compose());
            }
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// Gathers the blocks from bytes already in memory; read_meta does the same with a reader over an
// open file.
std::expected<png_chunks::Blocks, Unreadable> png_blocks(Bytes file) {
    png_chunks::Reader reader(file);
    auto blocks = png_chunks::blocks(reader);
    if (!blocks) return std::unexpected(from_preview_error(blocks.error()));
    return std::move(*blocks);
}

}  // namespace

// The memory counterpart of read_meta. JPEG and TIFF share one path because read_container
// identifies the content itself, so either value gives the same result.
Reading read_meta_in(std::span<const std::uint8_t> file, Container container) {
    switch (container) {
        case Container::jpeg:
        case Container::tiff: {
            auto found = ZEV_TRY(container_found(file));
            return found.compose();
        }
        case Container::png: {
            auto blocks = ZEV_TRY(png_blocks(file));
            return png_meta(blocks);
        }
        case Container::cr3:
            return cr3_meta(preview::Source::over(file));
    }
    // Each enumerator returns from the switch, so this is reached only by a value cast from
    // outside the enumeration.
    return std::unexpected(container_error("Unknown image format"));
}

// Reads as little of the file as its kind allows: CR3 by its boxes, PNG by its chunks, and the
// rest first by JPEG markers. Failure to open or read is reported as Io, apart from faults in the
// content.
Reading read_meta(const std::filesystem::path& path, Container container) {
    if (container == Container::cr3) {
        auto source = preview::Source::open(path);
        if (!source) return std::unexpected(io_error(source.error().text()));
        return cr3_meta(*source);
    }
    std::expected<Found, Unreadable> found = std::unexpected(no_exif());
    auto source = preview::Source::open(path);
    if (!source) return std::unexpected(io_error(source.error().text()));
    if (container == Container::png) {
        // Chunk by chunk, read only as far as the metadata goes.
        png_chunks::Reader reader(*source);
        auto blocks = png_chunks::blocks(reader);
        if (!blocks) return std::unexpected(from_preview_error(blocks.error()));
        return png_meta(*blocks);
    }
    {
        // Tried for TIFF as well, where the missing SOI gives none at once. An I/O error leaves
        // the function here through the macro; only an empty result goes on to the full read.
        auto read = ZEV_TRY(jpeg_by_markers(*source));
        if (read) return std::move(*read);
    }
    // Read, never mapped: a photo cut short meanwhile is an I/O error, not a
    // fault that ends the process. The fields point into the bytes read.
    auto whole = source->whole();
    if (!whole) return std::unexpected(io_error(whole.error().text()));
    found = container_found(*whole);
    if (!found) return std::unexpected(found.error());
    return found->compose();
}

}  // namespace zev::photo::exif
