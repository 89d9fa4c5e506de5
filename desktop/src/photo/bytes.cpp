/*
 * Assembles numbers from single bytes, so neither the host's byte order nor the alignment of the
 * pointer matters. The plain readers check nothing and rely on the caller for the length. The
 * cursor compares each request with what remains before it reads or moves, so a refused request
 * can be followed by a smaller one.
 */
#include "desktop/src/photo/bytes.hpp"

#include <algorithm>

namespace zev::photo {

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint16_t u16(Order order, const std::uint8_t* p) { return order == Order::little ? le16(p) : be16(p); }

std::uint32_t u32(Order order, const std::uint8_t* p) { return order == Order::little ? le32(p) : be32(p); }

bool starts_with(Bytes bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<unsigned char>(c) == b; });
}

std::optional<std::uint64_t> Cursor::take_be(std::size_t width) {
    // More than 8 bytes would shift the leading ones out of the 64-bit value.
    if (width > 8 || remaining() < width) return std::nullopt;
    std::uint64_t value = 0;
    // Bytes 01 02 03 read as 0x010203, so widths without a matching integer type work too.
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at_ + i];
    at_ += width;
    return value;
}

std::optional<Bytes> Cursor::take(std::size_t count) {
    if (remaining() < count) return std::nullopt;
    Bytes out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
}

bool Cursor::skip(std::size_t count) {
    if (remaining() < count) return false;
    at_ += count;
    return true;
}

}  // namespace zev::photo
