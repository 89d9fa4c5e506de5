#pragma once

// The pieces of a TIFF structure every reader shares: the header's byte
// order, the width of each field type, the 12-byte directory entries and
// where an entry's value lies. What to do with an unknown type, a pointer to
// another directory or a value that leaves the block is each caller's own
// rule; nothing here decides it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/src/photo/bytes.hpp"

namespace zev::photo::tiff {

inline constexpr std::size_t header_size = 8;
inline constexpr std::size_t entry_size = 12;

// The byte order a TIFF header's first four bytes announce ("II*\0" little,
// "MM\0*" big); none for anything else or fewer than four bytes.
std::optional<Order> byte_order(Bytes header);

// Bytes per element of a field type 1 to 13; 0 for any other number.
std::size_t type_width(std::uint16_t type);

// One directory entry as stored; `value` is the raw 4-byte value field and
// `offset` where the entry starts, counted as the caller counts.
struct Entry {
    std::size_t offset = 0;
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> value{};
};

// A directory's entries and its raw next-directory field.
struct Table {
    std::vector<Entry> entries;
    std::array<std::uint8_t, 4> next{};
};

// The entries of a directory read from `bytes`, which hold its `count`
// 12-byte entries and the 4-byte next field (the caller checked the length:
// count * 12 + 4). `offset` is where the first entry starts.
Table table(Bytes bytes, std::size_t count, Order order, std::size_t offset);

// Where an entry's value lies: within the entry's own value field
// (`in_entry`, at entry.offset + 8) or at the offset that field names.
struct Place {
    std::uint64_t size = 0;
    bool in_entry = false;
    std::uint64_t offset = 0;  // the named offset; 0 for a value in the entry
};

// None for a type TIFF does not define.
std::optional<Place> place_of(const Entry& entry, Order order);

}  // namespace zev::photo::tiff
