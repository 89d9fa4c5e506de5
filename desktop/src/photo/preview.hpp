#pragma once

// What a photo file carries besides its main picture, read without decoding
// any picture: the JPEG to decode for a thumbnail (`preview_bytes`), the small
// thumbnail the camera stored (`embedded_thumbnail`) and the EXIF fields of a
// raw file that may carry subject codes (`raw_tag_fields`). Underneath lie the
// bounded byte source, the TIFF directory reader and the CR3 box walker that
// the metadata reader shares.
//
// Every read goes through `Source::bytes`, which tests the offset and length
// against the source's length and refuses a single read over 64 MiB; a TIFF
// value is at most 65,536 bytes. Each per-file operation opens its own file
// and closes it before it returns, so workers may call them concurrently.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/src/photo/ifd0.hpp"
#include "desktop/src/photo/tiff.hpp"
#include "desktop/src/photo/container.hpp"
#include "store/fs/files.hpp"

namespace zev::photo::preview {

using Bytes = std::vector<std::uint8_t>;

// Why a preview, thumbnail or field could not be read.
class PreviewError {
public:
    enum class Arm : std::uint8_t { NoEmbeddedJpeg, Container, Io };

    static PreviewError no_embedded_jpeg() { return PreviewError(Arm::NoEmbeddedJpeg, {}); }
    static PreviewError container(std::string text) { return PreviewError(Arm::Container, std::move(text)); }
    static PreviewError io(std::string text) { return PreviewError(Arm::Io, std::move(text)); }

    Arm arm() const { return arm_; }
    // The text of `Container` and `Io`; empty for `NoEmbeddedJpeg`.
    const std::string& text() const { return text_; }
    // NoEmbeddedJpeg, Container("…") or Io("…"), the text as a double-quoted
    // literal with backslash escapes: the reason a failed tile records.
    std::string debug() const;

    friend bool operator==(const PreviewError&, const PreviewError&) = default;

private:
    PreviewError(Arm arm, std::string text) : arm_(arm), text_(std::move(text)) {}
    Arm arm_;
    std::string text_;
};

template <class T>
using Result = std::expected<T, PreviewError>;

inline constexpr std::uint64_t max_read = 64ull * 1024 * 1024;
inline constexpr std::uint64_t max_tiff_value = 65'536;

// A random-access byte source: an open file (read with pread, its length
// taken at open) or a byte buffer the caller keeps alive. Move-only.
class Source {
public:
    // Opens for reading only; `Io` with the system's description on failure.
    static Result<Source> open(const std::filesystem::path& path);
    static Source over(std::span<const std::uint8_t> bytes);

    Source(Source&& other) noexcept;
    Source& operator=(Source&& other) noexcept;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();

    std::uint64_t length() const { return length_; }

    // Exactly `length` bytes at `offset`: `Container` "{length} bytes at
    // {offset} run past the file" when the range leaves the source (checked
    // first), "{length} bytes at {offset} is too large" over 64 MiB, `Io` when
    // the read fails or ends early ("failed to fill whole buffer").
    Result<Bytes> bytes(std::uint64_t offset, std::uint64_t length) const;
    // The same checks and errors, filling the caller's buffer.
    Result<void> read_into(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // The whole source in one piece, without the 64 MiB bound (a picture's
    // decoder bounds what it decodes).
    Result<Bytes> whole() const;

private:
    Source() = default;
    int fd_ = -1;
    std::span<const std::uint8_t> memory_;
    std::uint64_t length_ = 0;
};

// One 12-byte directory entry as stored; `value` is the raw value field.
using IfdEntry = photo::tiff::Entry;

struct Ifd {
    std::vector<IfdEntry> entries;
    std::uint32_t next = 0;
};

// Width in bytes of a TIFF type 1 to 13; 0 for any other number.
inline std::uint64_t type_width(std::uint16_t type) { return photo::tiff::type_width(type); }

// A TIFF structure read through a source the caller keeps alive.
class Tiff {
public:
    // Reads the 8-byte header: "II*\0" or "MM\0*", else `Container` "not a TIFF".
    static Result<Tiff> over(const Source& source);

    std::uint32_t first() const { return first_; }
    ifd0::Order order() const { return order_; }
    // The entry's value field read as an unsigned 32-bit number in the byte order.
    std::uint32_t offset_in(const IfdEntry& entry) const { return u32(entry.value.data()); }

    Result<Ifd> ifd(std::uint32_t offset) const;
    // The entry's value bytes (inline when 4 bytes or fewer); `Container` for
    // a type outside 1 to 13 or a value over 65,536 bytes.
    Result<RawValue> raw_value(const IfdEntry& entry) const;
    // All values of the first entry with `tag` when it is SHORT or LONG.
    Result<std::optional<std::vector<std::uint32_t>>> uints(std::span<const IfdEntry> entries, std::uint16_t tag) const;
    Result<std::optional<std::uint32_t>> uint(std::span<const IfdEntry> entries, std::uint16_t tag) const;
    // The JPEG named by JPEGInterchangeFormat (0x201) and its length (0x202).
    Result<std::optional<Bytes>> interchange(std::span<const IfdEntry> entries) const;
    // The single lossy JPEG strip the entries describe, with the JPEGTables
    // (0x15B) they carry put in after its SOI.
    Result<std::optional<Bytes>> strip_jpeg(std::span<const IfdEntry> entries) const;
    // The JPEG IFD1 names.
    Result<std::optional<Bytes>> thumbnail() const;
    // Adds the first directory's 0x2043 fields and, by `exif`, its Copyright
    // (false) or UserComment (true) to `fields`.
    Result<void> tag_fields_into(TagFields& fields, bool exif) const;

private:
    Tiff(const Source& source, std::uint32_t first, ifd0::Order order)
        : source_(&source), first_(first), order_(order) {}
    std::uint16_t u16(const std::uint8_t* p) const;
    std::uint32_t u32(const std::uint8_t* p) const;

    const Source* source_;
    std::uint32_t first_;
    ifd0::Order order_;
};

// Whether a JPEG's frame is baseline, extended sequential or progressive DCT
// (SOF0, SOF1, SOF2) before any SOI, EOI or SOS.
bool is_lossy_jpeg(std::span<const std::uint8_t> jpeg);

// One ISO base media box.
struct Bmff {
    std::uint64_t content = 0;  // after the header (and the uuid)
    std::uint64_t end = 0;      // exclusive
    std::array<std::uint8_t, 4> type{};
    std::optional<std::array<std::uint8_t, 16>> uuid;

    bool is(std::string_view name) const;
};

Result<std::vector<Bmff>> bmff_children(const Source& source, std::uint64_t start, std::uint64_t end);
// The JPEG inside a THMB (size at 8) or PRVW (size at 12) box's content.
Result<std::optional<Bytes>> boxed_jpeg(const Source& source, std::uint64_t start, std::uint64_t end,
                                        std::uint64_t size_offset, std::string_view name);

struct Cr3Boxes {
    std::optional<Bytes> cmt1;
    std::optional<Bytes> cmt2;
    std::optional<Bytes> thumbnail;
    std::optional<Bytes> preview;
};

// The CMT1, CMT2 and THMB of a CR3 ("crx " brand), and its PRVW when
// `with_preview`; `Container` "not a CR3" otherwise.
Result<Cr3Boxes> walk_cr3(const Source& source, bool with_preview);

// The JPEG bytes to decode for this photo: the whole file for jpeg and png,
// the largest suitable embedded JPEG of a TIFF-family file, a CR3's PRVW.
Result<Bytes> preview_bytes(const std::filesystem::path& path, Container container);
// The camera's stored thumbnail: JPEG EXIF IFD1, TIFF IFD1, CR3 THMB; none for PNG.
Result<std::optional<Bytes>> embedded_thumbnail(const std::filesystem::path& path, Container container);
// A TIFF-family or CR3 file's code-carrying fields; none for jpeg and png.
Result<std::optional<TagFields>> raw_tag_fields(const std::filesystem::path& path, Container container);

// The same three over bytes in memory (what the per-file operations do once
// the file is open), for tests and fuzzing.
Result<Bytes> preview_bytes_in(const Source& source, Container container);
Result<std::optional<Bytes>> embedded_thumbnail_in(const Source& source, Container container);
Result<std::optional<TagFields>> raw_tag_fields_in(const Source& source, Container container);

}  // namespace zev::photo::preview
