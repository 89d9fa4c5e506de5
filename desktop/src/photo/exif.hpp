#pragma once

// A photo file's camera reading for the scan: model, body identity, the
// instant the camera's clock showed (its local wall time carried as UTC; no
// offset is ever applied), whether that instant has a sub-second part, the
// EXIF orientation and the pixel size; or why the file yields none.
//
// The EXIF structure is parsed by the reader below (our own: it recognises
// the container by its first bytes, walks JPEG segments, PNG and WebP chunks,
// HEIF boxes and TIFF directories, and checks every offset against the bytes
// it has).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/photo/container.hpp"
#include "desktop/src/photo/photo_meta.hpp"
#include "desktop/src/photo/png_blocks.hpp"

namespace zev::photo::exif {

// ---- the EXIF reader ----

enum class DirKind : std::uint8_t { tiff, exif, gps, interop };

// One parsed field. `raw` points into the bytes that were parsed, which must
// outlive the field.
struct Field {
    std::uint16_t tag = 0;
    std::uint8_t image = 0;  // 0 primary (IFD0 and what it reaches), 1 thumbnail (IFD1)
    DirKind kind = DirKind::tiff;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    bool little_endian = true;
    std::span<const std::uint8_t> raw;

    // BYTE, SHORT and LONG values as unsigned numbers; empty for other types.
    std::vector<std::uint32_t> uints() const;
    // An ASCII value split at NUL bytes (a final NUL ends the last string
    // instead of starting an empty one); empty for other types.
    std::vector<std::span<const std::uint8_t>> strings() const;
};

class ExifError {
public:
    // `broken`: a container's structure runs past the bytes given ("Broken
    // JPEG file" and the like), so more of the file may settle it.
    enum class Kind : std::uint8_t { not_found, io, broken, other };
    static ExifError not_found() { return {Kind::not_found, "no EXIF data"}; }
    static ExifError io(std::string text) { return {Kind::io, std::move(text)}; }
    static ExifError broken(std::string text) { return {Kind::broken, std::move(text)}; }
    static ExifError other(std::string text) { return {Kind::other, std::move(text)}; }
    Kind kind() const { return kind_; }
    const std::string& description() const { return description_; }
    friend bool operator==(const ExifError&, const ExifError&) = default;

private:
    ExifError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::string description_;
};

// The EXIF of a whole file recognised by its first bytes: a TIFF header (the
// whole file is the structure), a JPEG (the first APP1 "Exif\0\0" segment
// before the end-of-image marker), a PNG (the first eXIf chunk), a WebP (its
// EXIF chunk) or a HEIF (an ftyp box with a HEIF brand first; the item typed
// "Exif", read from this file in one run of bytes). Errors: not found;
// "Unknown image format"; "Broken JPEG file", "Unexpected SOI", "Invalid
// segment length"; "Broken HEIF file"; malformed TIFF texts.
std::expected<std::vector<Field>, ExifError> read_container(std::span<const std::uint8_t> file);
// A raw TIFF block: IFD0 with the Exif, GPS and interoperability directories
// it reaches, and IFD1.
std::expected<std::vector<Field>, ExifError> parse_tiff(std::span<const std::uint8_t> block);

// ---- the reading ----

// The reading types are the photo rows' (`PhotoMeta`, `Unreadable`, with their JSON forms).
using Reading = MetaReading;

// The fields a reading is made from, each optional.
struct Found {
    std::optional<std::string> date_time;   // raw bytes of DateTimeOriginal's first string
    std::optional<std::string> sub_second;  // raw bytes of SubSecTimeOriginal's first string
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::uint32_t> orientation;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;

    // Primary-image fields of the TIFF and Exif kinds; the first accepted
    // value of each tag fills its slot.
    static Found from_fields(std::span<const Field> fields);
    Reading compose() const;
};

// An ASCII field's first string, decoded as UTF-8 (invalid sequences
// replaced) and trimmed of white space; none for other types or no string.
std::optional<std::string> text(const Field& field);

Unreadable from_exif_error(const ExifError& error);

// XMP namespaces read for PNG files.
inline constexpr std::string_view exif_ns = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view tiff_ns = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view exif_ex_ns = "http://cipa.jp/exif/1.0/";
inline constexpr std::string_view aux_ns = "http://ns.adobe.com/exif/1.0/aux/";

// A simple property of an XMP packet, found by a text scan for the prefix the
// packet binds to `uri` followed by ':' and `local_name`, in attribute form
// (prefix:Name="v") or element form (<prefix:Name>v</...); unescaped.
std::optional<std::string> xmp_value(std::string_view packet, std::string_view uri, std::string_view local_name);

// A PNG's reading from its eXIf body and XMP packet; the size is IHDR's.
Reading png_meta(const png_chunks::Blocks& blocks);

// One file's reading. Opens (maps) and closes the file itself; every failure
// is an `Unreadable`.
Reading read_meta(const std::filesystem::path& path, Container container);
// The same over a whole file's bytes.
Reading read_meta_in(std::span<const std::uint8_t> file, Container container);

}  // namespace zev::photo::exif
