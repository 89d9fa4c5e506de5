/*
 * Splits a PNG around its image data and carries its EXIF block through a small JPEG-shaped
 * wrapper. Chunk boundaries come from png_chunks; the wrapper that exif_header builds is what
 * tiff_of_header unpacks and what ifd0::read_field searches for the text. The functions share only
 * the six-byte marker and keep no state between calls.
 */
#include "desktop/src/photo/png.hpp"

#include <algorithm>
#include <cstring>

#include "desktop/src/photo/jpeg.hpp"
#include "desktop/src/photo/png_chunks.hpp"
#include "core/support/try.hpp"

namespace zev::photo::png {

namespace {

constexpr std::uint8_t exif_marker[6] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

bool has_signature(Bytes file) { return file.size() >= 8 && std::memcmp(file.data(), signature, 8) == 0; }

std::expected<Split, EmbedRefusal> split_at_idat(Bytes png) {
    auto chunks = photo::png_chunks::chunks(png);
    if (!chunks) return std::unexpected(EmbedRefusal::MalformedPng);
    auto first = std::find_if(chunks->begin(), chunks->end(), [](const auto& c) { return c.is("IDAT"); });
    if (first == chunks->end()) return std::unexpected(EmbedRefusal::MalformedPng);
    // The chunk list ends with IEND, so the run stops before the end of the list. An IDAT that
    // comes after some other chunk stays in the tail.
    auto last = first;
    while (std::next(last) != chunks->end() && std::next(last)->is("IDAT")) ++last;
    const std::size_t image_start = first->whole.start;
    const std::size_t image_end = last->whole.end;
    return Split{Range{0, image_start}, Range{image_start, image_end}, Range{image_end, png.size()}};
}

std::expected<std::vector<std::uint8_t>, EmbedRefusal> exif_header(std::optional<Bytes> tiff) {
    std::vector<std::uint8_t> out{0xFF, 0xD8};
    if (tiff) {
        if (tiff->size() > 0xFFF7) return std::unexpected(EmbedRefusal::SegmentTooLarge);
        // The segment length counts its own 2 bytes and the 6 marker bytes: a 26-byte TIFF gives
        // 34, stored as 00 22. At the 0xFFF7 limit it is 0xFFFF, the most two bytes hold.
        const std::size_t length = tiff->size() + 8;
        out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        out.insert(out.end(), std::begin(exif_marker), std::end(exif_marker));
        out.insert(out.end(), tiff->begin(), tiff->end());
    }
    // A scan header with no content: its length of 2 covers only itself, and it is where
    // tiff_of_header gives up.
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    return out;
}

std::optional<std::vector<std::uint8_t>> tiff_of_header(Bytes header) {
    std::size_t at = 2;
    while (header.size() >= at + 2) {
        auto marker = photo::jpeg::marker_at(header, at, photo::jpeg::alone_or_sos);
        if (!marker || marker->code == photo::jpeg::sos) return std::nullopt;
        if (marker->code == photo::jpeg::app1 && marker->has_length()) {
            const Bytes body = marker->body(header);
            if (body.size() >= 6 && std::memcmp(body.data(), exif_marker, 6) == 0)
                return std::vector<std::uint8_t>(body.begin() + 6, body.end());
        }
        at = marker->end;
    }
    return std::nullopt;
}

Bytes without_exif_marker(Bytes data) {
    if (data.size() >= 6 && std::memcmp(data.data(), exif_marker, 6) == 0) return data.subspan(6);
    return data;
}

std::expected<std::optional<std::string>, EmbedRefusal> read_field(Bytes png) {
    auto chunks = photo::png_chunks::chunks(png);
    if (!chunks) return std::unexpected(EmbedRefusal::MalformedPng);
    auto exif = std::find_if(chunks->begin(), chunks->end(), [](const auto& c) { return c.is("eXIf"); });
    if (exif == chunks->end()) return std::optional<std::string>{};
    const Bytes tiff = without_exif_marker(png.subspan(exif->data.start, exif->data.end - exif->data.start));
    // A TIFF too large for the wrapper fails here as SegmentTooLarge, not as an absent text.
    auto header = ZEV_TRY(exif_header(tiff));
    return ifd0::read_field(header);
}

}  // namespace zev::photo::png
