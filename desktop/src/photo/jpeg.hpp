#pragma once

// One step of a JPEG's marker structure: the marker standing at a 0xFF, and
// for a marker with a length field, where its segment ends. Which markers end
// a walk, what to do with bytes between markers and how a fault is reported
// stay with each caller.

#include <cstddef>
#include <cstdint>
#include <expected>

#include "desktop/src/photo/bytes.hpp"

namespace zev::photo::jpeg {

inline constexpr std::uint8_t soi = 0xD8;
inline constexpr std::uint8_t eoi = 0xD9;
inline constexpr std::uint8_t sos = 0xDA;
inline constexpr std::uint8_t app1 = 0xE1;

// Whether the file begins with a start-of-image marker.
bool starts_with_soi(Bytes bytes);

// A marker without a length field: TEM (0x01), the restarts, SOI and EOI.
bool stands_alone(std::uint8_t marker);
// The same, and the start-of-scan marker, for walks that stop at the scan
// before reading its length.
bool alone_or_sos(std::uint8_t marker);

// The marker at `start`: [start, end) covers its 0xFF, its byte and, unless it
// stands alone or is a fill byte (0xFF, end = start + 1), its length field and
// body.
struct Marker {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint8_t code = 0;
    bool has_length() const { return end - start >= 4; }
    // The body after the length field.
    Bytes body(Bytes jpeg) const { return jpeg.subspan(start + 4, end - start - 4); }
};

enum class Fault : std::uint8_t {
    not_a_marker,  // no 0xFF at `start`, or no marker byte after it
    no_length,     // fewer than two bytes left for the length field
    short_length,  // a length below 2
    past_end,      // the segment runs past the bytes
};

// Reads the marker at `start`; `alone` says which markers have no length
// field (`stands_alone` unless the caller's format rule differs).
std::expected<Marker, Fault> marker_at(Bytes jpeg, std::size_t start, bool (*alone)(std::uint8_t) = stands_alone);

}  // namespace zev::photo::jpeg
