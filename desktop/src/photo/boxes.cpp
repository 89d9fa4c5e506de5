/*
 * Decodes box headers and works out how far a box reaches. A caller fills the header from eight
 * bytes, adds the large size when the 32-bit one is 1, and only then asks for the extent.
 */
#include "desktop/src/photo/boxes.hpp"

#include <algorithm>

namespace zev::photo::boxes {

bool Header::is(std::string_view name) const {
    return name.size() == 4 && std::equal(type.begin(), type.end(), name.begin(),
                                          [](std::uint8_t b, char c) { return b == static_cast<unsigned char>(c); });
}

Header header(Bytes first_eight) {
    Header out;
    out.size = be32(first_eight.data());
    std::copy_n(first_eight.data() + 4, 4, out.type.begin());
    return out;
}

void add_large_size(Header& header, Bytes next_eight) { header.large_size = be64(next_eight.data()); }

std::optional<std::uint64_t> extent(const Header& header, std::uint64_t room) {
    if (header.size == 0) return room;
    // Size 1 with a large size of 12 is refused, as that header alone takes 16 bytes.
    const std::uint64_t whole = header.size == 1 ? header.large_size : header.size;
    if (whole < header.length() || whole > room) return std::nullopt;
    return whole;
}

}  // namespace zev::photo::boxes
