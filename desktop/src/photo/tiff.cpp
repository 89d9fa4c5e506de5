/*
 * Reads a TIFF directory in two steps: `table` copies out the entries with their value bytes still
 * raw, and `place_of` then works out from type and count where a value lies. Both need the order
 * that `byte_order` found.
 */
#include "desktop/src/photo/tiff.hpp"

#include <algorithm>

namespace zev::photo::tiff {

std::optional<Order> byte_order(Bytes header) {
    // The explicit 4 keeps the NUL, at which a view made from the bare literal would end.
    if (starts_with(header, std::string_view("II*\0", 4))) return Order::little;
    if (starts_with(header, std::string_view("MM\0*", 4))) return Order::big;
    return std::nullopt;
}

std::size_t type_width(std::uint16_t type) {
    static constexpr std::size_t widths[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    if (type < 1 || type > 13) return 0;
    return widths[type - 1];
}

Table table(Bytes bytes, std::size_t count, Order order, std::size_t offset) {
    Table out;
    out.entries.reserve(count);
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < count; ++i, p += entry_size) {
        Entry entry;
        entry.offset = offset + i * entry_size;
        entry.tag = u16(order, p);
        entry.type = u16(order, p + 2);
        entry.count = u32(order, p + 4);
        std::copy(p + 8, p + 12, entry.value.begin());
        out.entries.push_back(entry);
    }
    // After the loop `p` stands just past the last entry, or at the start for count 0.
    std::copy(p, p + 4, out.next.begin());
    return out;
}

std::optional<Place> place_of(const Entry& entry, Order order) {
    const std::size_t width = type_width(entry.type);
    if (width == 0) return std::nullopt;
    Place place;
    // In 32 bits, width 8 times count 0x20000000 would wrap to 0 and pass as lying in the entry.
    place.size = std::uint64_t{width} * entry.count;
    place.in_entry = place.size <= 4;
    if (!place.in_entry) place.offset = u32(order, entry.value.data());
    return place;
}

}  // namespace zev::photo::tiff
