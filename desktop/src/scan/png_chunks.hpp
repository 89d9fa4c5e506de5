#pragma once

// Small operations on the chunk structure of PNG files: an 8-byte signature,
// then chunks of a 4-byte big-endian data length, a 4-byte type, the data and
// a CRC-32 over type and data. CRCs are never verified; the builders always
// write a correct one. Every inflate of compressed text is bounded to 16 MiB
// of output, so a small chunk cannot make a reader allocate without limit.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/scan/preview.hpp"

namespace zev::scan::png_chunks {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

inline constexpr std::size_t max_inflate = 16u * 1024 * 1024;
// What all the compressed texts of one file may inflate to together.
inline constexpr std::size_t max_inflate_per_file = 32u * 1024 * 1024;
inline constexpr std::uint32_t max_metadata_chunk = 16u * 1024 * 1024;

struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// One chunk found in a buffer; offsets into that buffer.
struct Chunk {
    std::array<std::uint8_t, 4> type{};
    Range data;   // the chunk's data
    Range whole;  // from its length field through its CRC

    bool is(std::string_view name) const;
};

// A parsed iTXt body; views into the data it was parsed from.
struct Itxt {
    View keyword;
    View language_and_translated;  // language tag, NUL, translated keyword, NUL
    View stored_text;              // as stored, compressed or not
    bool compressed = false;

    // The text, inflated when compressed; none when inflating fails.
    std::optional<Bytes> text() const;
};

// What the metadata reader takes from one PNG file.
struct Blocks {
    std::optional<Bytes> exif;
    std::optional<std::string> xmp;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The chunks of a whole PNG file in order, ending with IEND (bytes after it
// ignored), or the refusal "not a PNG" / "a chunk is longer than the file".
std::expected<std::vector<Chunk>, std::string> chunks(View file);
// A whole chunk: length, type, data, CRC-32 of type and data.
Bytes chunk_bytes(std::span<const std::uint8_t, 4> type, View data);
std::optional<Itxt> itxt(View data);
// Data of an uncompressed iTXt chunk; `language_and_translated` as `itxt` yields it.
Bytes itxt_data(View keyword, View language_and_translated, View text);
// The text of a tEXt, zTXt or iTXt chunk; none for other types or bad data.
std::optional<Bytes> text_of(std::span<const std::uint8_t, 4> type, View data);
// The length of the zlib stream the bytes begin with, or none.
std::optional<std::size_t> zlib_len(View bytes);
// A complete zlib stream inflated into at most `limit` bytes (16 MiB unless
// told less), or none.
std::optional<Bytes> bounded_inflate(View stream, std::size_t limit = max_inflate);

// A sequential reader over a PNG file, as `blocks` walks it: bytes in memory,
// or an open file read with pread only as far as the walk goes.
class Reader {
public:
    explicit Reader(View file) : file_(file), length_(file.size()) {}
    explicit Reader(const preview::Source& source) : source_(&source), length_(source.length()) {}
    // Fills `out` completely, or `Container` "a chunk is longer than the
    // file" (`Io` when a file's read fails or it was cut short meanwhile).
    preview::Result<void> read_exact(std::span<std::uint8_t> out);
    // Moves forward; a position past the end makes the next read fail.
    void skip(std::uint64_t count);

private:
    View file_;
    const preview::Source* source_ = nullptr;
    std::uint64_t length_ = 0;
    std::uint64_t at_ = 0;
};

// IHDR size, the first eXIf body and the first XMP iTXt packet, in one pass:
// `Container` "not a PNG", "the first chunk is not IHDR", "a short IHDR" or
// "a chunk is longer than the file".
preview::Result<Blocks> blocks(Reader& reader);

}  // namespace zev::scan::png_chunks
