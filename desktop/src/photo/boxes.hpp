#pragma once

// ISO base media boxes (HEIF, CR3): a 4-byte big-endian size, a 4-byte type,
// a 64-bit size after them when the first is 1, and a size of 0 for a box
// that runs to the end of what holds it. Reading the bytes (from memory or a
// file) and what a broken box means stay with the callers.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/src/photo/bytes.hpp"

namespace zev::photo::boxes {

inline constexpr std::size_t short_header = 8;
inline constexpr std::size_t long_header = 16;

struct Header {
    std::array<std::uint8_t, 4> type{};
    std::uint32_t size = 0;        // the 32-bit size field
    std::uint64_t large_size = 0;  // read when `size` is 1
    bool is(std::string_view name) const;
    // 16 when a 64-bit size follows, else 8.
    std::size_t length() const { return size == 1 ? long_header : short_header; }
};

// The size and type from a box's first 8 bytes (the caller checked there are 8).
Header header(Bytes first_eight);
// Takes the 64-bit size from the 8 bytes after the short header.
void add_large_size(Header& header, Bytes next_eight);

// The box's whole length when it starts `room` bytes before the end of what
// holds it: `room` for a size of 0; none when the size is below its own
// header or passes `room`.
std::optional<std::uint64_t> extent(const Header& header, std::uint64_t room);

}  // namespace zev::photo::boxes
