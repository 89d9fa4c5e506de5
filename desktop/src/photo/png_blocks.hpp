#pragma once

// The metadata reader's pass over a PNG file: the IHDR size, the first eXIf
// body and the first XMP iTXt packet, read chunk by chunk from bytes in
// memory or from an open file, over the chunk structure of png_chunks.hpp
// (the same namespace).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "desktop/src/photo/png_chunks.hpp"
#include "desktop/src/photo/preview.hpp"

namespace zev::photo::png_chunks {

inline constexpr std::uint32_t max_metadata_chunk = 16u * 1024 * 1024;

// What the metadata reader takes from one PNG file.
struct Blocks {
    std::optional<Buffer> exif;
    std::optional<std::string> xmp;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A sequential reader over a PNG file, as `blocks` walks it: bytes in memory,
// or an open file read with pread only as far as the walk goes.
class Reader {
public:
    explicit Reader(Bytes file) : file_(file), length_(file.size()) {}
    explicit Reader(const preview::Source& source) : source_(&source), length_(source.length()) {}
    // Fills `out` completely, or `Container` "a chunk is longer than the
    // file" (`Io` when a file's read fails or it was cut short meanwhile).
    preview::Result<void> read_exact(std::span<std::uint8_t> out);
    // Moves forward; a position past the end makes the next read fail.
    void skip(std::uint64_t count);

private:
    Bytes file_;
    const preview::Source* source_ = nullptr;
    std::uint64_t length_ = 0;
    std::uint64_t at_ = 0;
};

// IHDR size, the first eXIf body and the first XMP iTXt packet, in one pass:
// `Container` "not a PNG", "the first chunk is not IHDR", "a short IHDR" or
// "a chunk is longer than the file".
preview::Result<Blocks> blocks(Reader& reader);

}  // namespace zev::photo::png_chunks
