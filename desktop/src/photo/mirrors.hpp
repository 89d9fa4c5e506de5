#pragma once

// The two mirrors of the Copyright code text in a JPEG header: the XMP
// dc:rights x-default alternative and the IPTC-IIM Copyright Notice (2:116)
// inside the Photoshop APP13 segment. Reading locates and decodes them;
// writing rewrites mirrors that exist and never creates one.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/bytes.hpp"
#include "desktop/src/photo/ifd0.hpp"

namespace zev::photo::mirrors {

using ifd0::Range;

// One piece of an extended XMP packet; `data` is its range in the header.
struct ExtendedChunk {
    std::array<std::uint8_t, 32> guid{};
    Range data;
    std::uint32_t offset = 0;
    friend bool operator==(const ExtendedChunk&, const ExtendedChunk&) = default;
};

// The XMP packets of a header, in segment order.
struct Packets {
    std::vector<Range> standard;
    std::vector<ExtendedChunk> extended;
    friend bool operator==(const Packets&, const Packets&) = default;
};

// One 8BIM image resource; offsets relative to the APP13 payload.
struct Resource {
    std::size_t start = 0;
    std::size_t end = 0;  // after the pad byte
    std::size_t size_field = 0;
    Range data;
    std::uint16_t id = 0;
};

// One IPTC-IIM dataset; offsets relative to the IIM bytes.
struct Dataset {
    Range whole;
    Range data;
    std::uint8_t record = 0;
    std::uint8_t number = 0;
};

struct Mirrors {
    std::optional<std::string> iptc;
    std::optional<std::string> xmp;
};

// Absolute ranges in the header: the IPTC 2:116 data and the raw (still
// escaped) XMP rights text, with the header's packets.
struct MirrorRanges {
    std::optional<Range> iptc;
    std::optional<Range> xmp;
    Packets packets;
};

enum class MirrorKind : std::uint8_t { Iptc, Xmp };

inline constexpr std::uint16_t iptc_resource = 0x0404;
inline constexpr std::uint16_t iptc_digest_resource = 0x0425;
inline constexpr std::string_view dc_namespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view rdf_namespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Whether a segment is a standard XMP APP1 (its packet starts at start + 33),
// an extended one, or a Photoshop APP13.
bool is_standard_xmp(Bytes header, const ifd0::Segment& segment);
bool is_photoshop(Bytes header, const ifd0::Segment& segment);

Packets packets_in(Bytes header, std::span<const ifd0::Segment> segments);
// The resources of an APP13 payload (the bytes after the length field); stops
// quietly at the first one that does not fit.
std::vector<Resource> resources(Bytes payload);
// Every dataset of IPTC-IIM bytes, or MalformedExif for anything that is not
// a standard dataset (an extended size, trailing bytes).
std::expected<std::vector<Dataset>, EmbedRefusal> datasets(Bytes iim);

// The prefix a packet binds to `uri` with xmlns:prefix="uri" (or '...'), or none.
std::optional<std::string> prefix_of(Bytes packet, std::string_view uri);
// The range (within the packet) of its first dc:rights x-default text, or none.
std::optional<Range> rights_text(Bytes packet);
// The five predefined entities and numeric references decoded; what does not
// resolve stays; invalid UTF-8 becomes U+FFFD.
std::string unescape(Bytes text);
std::optional<std::string> packet_rights(Bytes packet);
// The packet with its rights text replaced (escaped), keeping its length
// through its padding where it can; none without a rights text.
std::optional<std::vector<std::uint8_t>> packet_with_rights(Bytes packet, std::string_view new_text);

std::expected<Mirrors, EmbedRefusal> read_mirrors(Bytes header);
std::expected<MirrorRanges, EmbedRefusal> mirror_ranges(Bytes header);
// The file with the chosen mirrors that exist rewritten to `new_text`.
std::expected<std::vector<std::uint8_t>, EmbedRefusal> mirrored(Bytes file, std::string_view new_text,
                                                                std::span<const MirrorKind> kinds);

}  // namespace zev::photo::mirrors
