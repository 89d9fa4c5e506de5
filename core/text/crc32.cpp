/*
 * Runs zlib's CRC-32 over bytes or text of any length, and joins the checksums of two neighbouring
 * runs without reading them again.
 */
#include "core/text/crc32.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace zev::text::crc {

// Empty input never reaches zlib and gives `before` back unchanged. This matters for a null
// pointer, for which zlib's `crc32` returns its starting value 0 instead.
std::uint32_t of(std::span<const std::uint8_t> bytes, std::uint32_t before) {
    uLong crc = before;
    // zlib counts a run's length in 32 bits: longer runs go in pieces.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
        crc = crc32(crc, bytes.data(), static_cast<uInt>(piece));
        bytes = bytes.subspan(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t of(std::string_view text, std::uint32_t before) {
    return of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), before);
}

std::uint32_t joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_size)));
}

}  // namespace zev::text::crc
