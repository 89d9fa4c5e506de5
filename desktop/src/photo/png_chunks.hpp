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

#include "desktop/src/photo/bytes.hpp"

namespace zev::photo::png_chunks {

using Buffer = std::vector<std::uint8_t>;

inline constexpr std::size_t max_inflate = 16u * 1024 * 1024;
// What all the compressed texts of one file may inflate to together.
inline constexpr std::size_t max_inflate_per_file = 32u * 1024 * 1024;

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
    Bytes keyword;
    Bytes language_and_translated;  // language tag, NUL, translated keyword, NUL
    Bytes stored_text;              // as stored, compressed or not
    bool compressed = false;

    // The text, inflated when compressed; none when inflating fails.
    std::optional<Buffer> text() const;
};

inline constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The chunk whose length field starts at `at`; none when its header or its
// data and CRC would pass the end of `file`.
std::optional<Chunk> chunk_at(Bytes file, std::size_t at);
// The chunks of a whole PNG file in order, ending with IEND (bytes after it
// ignored), or the refusal "not a PNG" / "a chunk is longer than the file".
std::expected<std::vector<Chunk>, std::string> chunks(Bytes file);
// A whole chunk: length, type, data, CRC-32 of type and data.
Buffer chunk_bytes(std::span<const std::uint8_t, 4> type, Bytes data);
std::optional<Itxt> itxt(Bytes data);
// Data of an uncompressed iTXt chunk; `language_and_translated` as `itxt` yields it.
Buffer itxt_data(Bytes keyword, Bytes language_and_translated, Bytes text);
// The text of a tEXt, zTXt or iTXt chunk; none for other types or bad data.
std::optional<Buffer> text_of(std::span<const std::uint8_t, 4> type, Bytes data);
// The length of the zlib stream the bytes begin with, or none.
std::optional<std::size_t> zlib_len(Bytes bytes);
// A complete zlib stream inflated into at most `limit` bytes (16 MiB unless
// told less), or none.
std::optional<Buffer> bounded_inflate(Bytes stream, std::size_t limit = max_inflate);
// As `bounded_inflate`, telling `spent` the bytes inflated, also when the
// inflate fails (at most one past `limit`).
std::optional<Buffer> bounded_inflate(Bytes stream, std::size_t limit, std::size_t* spent);

}  // namespace zev::photo::png_chunks
