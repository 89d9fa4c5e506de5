#pragma once

// Numbers as photo formats store them, and one bounded cursor over bytes in
// memory. Every photo-format walker reads through these, so a length is
// always checked against what remains before a byte is touched.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/support/bytes.hpp"

namespace zev::photo {

// A TIFF structure's byte order ("II" little, "MM" big).
enum class Order : std::uint8_t { little, big };

// Unsigned numbers at `p`; the caller has checked the bytes are there.
std::uint16_t be16(const std::uint8_t* p);
std::uint32_t be32(const std::uint8_t* p);
std::uint64_t be64(const std::uint8_t* p);
std::uint16_t le16(const std::uint8_t* p);
std::uint32_t le32(const std::uint8_t* p);
std::uint16_t u16(Order order, const std::uint8_t* p);
std::uint32_t u32(Order order, const std::uint8_t* p);

// Whether `bytes` begin with the bytes of `prefix`.
bool starts_with(Bytes bytes, std::string_view prefix);

// Reads forward through bytes in memory. A read that would pass the end
// answers none and leaves the position where it was.
class Cursor {
public:
    explicit Cursor(Bytes bytes) : bytes_(bytes) {}

    std::size_t at() const { return at_; }
    std::size_t remaining() const { return bytes_.size() - at_; }

    // A big-endian unsigned number of 0 to 8 bytes (0 bytes reads 0).
    std::optional<std::uint64_t> take_be(std::size_t width);
    // The next `count` bytes.
    std::optional<Bytes> take(std::size_t count);
    // Moves forward `count` bytes; false (and no move) past the end.
    bool skip(std::size_t count);

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

}  // namespace zev::photo
