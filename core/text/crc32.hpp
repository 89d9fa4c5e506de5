#pragma once

// CRC-32 as zlib, PNG and the journal's lines count it (IEEE 802.3,
// reflected 0xEDB88320, init and final complement all ones).

#include <cstdint>
#include <span>
#include <string_view>

namespace zev::text::crc {

// The CRC-32 of the bytes, going on from `before` (the CRC-32 of the bytes
// ahead of them; 0 for none).
std::uint32_t of(std::span<const std::uint8_t> bytes, std::uint32_t before = 0);
std::uint32_t of(std::string_view text, std::uint32_t before = 0);
// The CRC-32 of two runs one after the other, from each run's CRC-32 and the
// second's length.
std::uint32_t joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

}  // namespace zev::text::crc
