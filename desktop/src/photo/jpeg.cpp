/*
 * Steps over one JPEG marker at a time, checking the bytes that remain before each read, so that a
 * cut-off segment yields a `Fault` and never a range outside the input.
 */
#include "desktop/src/photo/jpeg.hpp"

namespace zev::photo::jpeg {

bool starts_with_soi(Bytes bytes) { return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == soi; }

bool stands_alone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= eoi); }

bool alone_or_sos(std::uint8_t marker) { return stands_alone(marker) || marker == sos; }

std::expected<Marker, Fault> marker_at(Bytes jpeg, std::size_t start, bool (*alone)(std::uint8_t)) {
    if (start >= jpeg.size() || jpeg.size() - start < 2 || jpeg[start] != 0xFF)
        return std::unexpected(Fault::not_a_marker);
    const std::uint8_t code = jpeg[start + 1];
    if (code == 0xFF) return Marker{start, start + 1, code};
    if (alone(code)) return Marker{start, start + 2, code};
    if (jpeg.size() - start < 4) return std::unexpected(Fault::no_length);
    // The length counts its own two bytes but not the marker: at start 2 a length of 16 ends the
    // segment at 20.
    const std::size_t length = be16(jpeg.data() + start + 2);
    if (length < 2) return std::unexpected(Fault::short_length);
    if (jpeg.size() - start - 2 < length) return std::unexpected(Fault::past_end);
    return Marker{start, start + 2 + length, code};
}

}  // namespace zev::photo::jpeg
