/*
 * Puts a code value into a PNG by building a new file from the old one's chunks, leaving the input
 * bytes untouched. One pass over the chunk list finds the first eXIf, the first XMP iTXt and the
 * first IDAT. The EXIF block is wrapped as a header, has its tagger fields cut and its tag
 * written, and is unwrapped again, while an XMP packet gets the same value as its rights text. The
 * joined result is read afresh before it is returned, so a refusal yields no bytes.
 */
#include <algorithm>
#include <cstring>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/mirrors.hpp"
#include "desktop/src/photo/png.hpp"
#include "desktop/src/embed/writer.hpp"
#include "desktop/src/photo/png_chunks.hpp"
#include "core/support/try.hpp"

namespace zev::embed::png {

namespace {

namespace chunks = photo::png_chunks;

constexpr std::string_view xmp_keyword = "XML:com.adobe.xmp";
// An array of exactly four bytes, since a string literal would add a closing NUL and not fit the
// four-byte span that chunk_bytes is given.
constexpr std::uint8_t exif_type[4] = {'e', 'X', 'I', 'f'};
constexpr std::uint8_t itxt_type[4] = {'i', 'T', 'X', 't'};

bool is_xmp(const chunks::Itxt& itxt) {
    // The sizes are compared first so that memcmp never reads past the end of a shorter keyword.
    return itxt.keyword.size() == xmp_keyword.size() &&
           std::memcmp(itxt.keyword.data(), xmp_keyword.data(), xmp_keyword.size()) == 0;
}

Bytes data_of(Bytes png, const chunks::Chunk& chunk) {
    return png.subspan(chunk.data.start, chunk.data.end - chunk.data.start);
}

void append(PhotoBytes& out, Bytes bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

std::expected<PhotoBytes, photo::EmbedRefusal> write_codes(Bytes png, std::string_view prefix, std::string_view value) {
    if (photo::carried::png_unread_with_prefix(png, prefix)) return std::unexpected(photo::EmbedRefusal::Unchecked);
    auto listed = chunks::chunks(png);
    if (!listed) return std::unexpected(photo::EmbedRefusal::MalformedPng);

    // Both pointers point into `listed` and are compared by address while the output is built, so
    // the list must not change after this scan.
    const chunks::Chunk* exif = nullptr;
    const chunks::Chunk* xmp = nullptr;
    std::optional<chunks::Itxt> xmp_body;
    // The list's size stands for "no IDAT found", as no index can reach it.
    std::size_t first_idat = listed->size();
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const chunks::Chunk& chunk = (*listed)[i];
        if (chunk.is("IDAT") && first_idat == listed->size()) first_idat = i;
        if (chunk.is("eXIf") && !exif) exif = &chunk;
        if (chunk.is("iTXt") && !xmp) {
            auto parsed = chunks::itxt(data_of(png, chunk));
            if (parsed && is_xmp(*parsed)) {
                xmp = &chunk;
                xmp_body = parsed;
            }
        }
    }
    // A PNG without image data is never written.
    if (first_idat == listed->size()) return std::unexpected(photo::EmbedRefusal::MalformedPng);

    std::optional<Bytes> old_tiff;
    bool marked = false;
    if (exif) {
        const Bytes data = data_of(png, *exif);
        old_tiff = photo::png::without_exif_marker(data);
        marked = old_tiff->size() != data.size();
    }
    auto header = ZEV_TRY(photo::png::exif_header(old_tiff));
    cut::cut_tagger_fields(header, prefix);
    // These checks come before write_tag sees the value. A value with both a NUL and a high byte
    // is refused for the NUL. The cast below matters where char is signed: 0xC3 would be negative
    // and pass as less than 0x80.
    if (value.find('\0') != std::string_view::npos) return std::unexpected(photo::EmbedRefusal::ValueHoldsNul);
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; }))
        return std::unexpected(photo::EmbedRefusal::ValueNotAscii);
    auto written = ZEV_TRY(ifd0::write_tag(header, value, prefix));
    auto new_tiff = photo::png::tiff_of_header(written);
    if (!new_tiff) return std::unexpected(photo::EmbedRefusal::MalformedExif);
    PhotoBytes exif_data;
    if (marked) exif_data.insert(exif_data.end(), {'E', 'x', 'i', 'f', 0, 0});
    exif_data.insert(exif_data.end(), new_tiff->begin(), new_tiff->end());
    const auto new_exif = chunks::chunk_bytes(std::span<const std::uint8_t, 4>(exif_type), exif_data);

    std::optional<PhotoBytes> new_xmp;
    if (xmp) {
        // An XMP text that cannot be read refuses the write, because the old text could then
        // neither be replaced nor compared. A packet that packet_with_rights gives nothing for is
        // copied unchanged.
        auto text = xmp_body->text();
        if (!text) return std::unexpected(photo::EmbedRefusal::MalformedExif);
        if (auto packet = photo::mirrors::packet_with_rights(*text, value)) {
            const auto body = chunks::itxt_data(xmp_body->keyword, xmp_body->language_and_translated, *packet);
            new_xmp = chunks::chunk_bytes(std::span<const std::uint8_t, 4>(itxt_type), body);
        }
    }

    const bool exif_in_place = exif && exif->whole.start < (*listed)[first_idat].whole.start;
    if (exif && !exif_in_place) {
        // Dropping a late eXIf that stands right after the image data and
        // before another IDAT chunk would join that chunk to the image data:
        // such a file (its IDAT chunks not consecutive, as the PNG standard
        // wants them) is not written.
        std::size_t run_end = first_idat;
        while (run_end < listed->size() && (*listed)[run_end].is("IDAT")) ++run_end;
        // With IDAT at 2 and 3, eXIf at 4 and IDAT at 5, run_end and `at` are both 4 and the file
        // is refused. With tEXt at 5 instead, it is written.
        const auto at = static_cast<std::size_t>(exif - listed->data());
        if (at == run_end && at + 1 < listed->size() && (*listed)[at + 1].is("IDAT"))
            return std::unexpected(photo::EmbedRefusal::MalformedPng);
    }
    PhotoBytes out;
    out.reserve(png.size() + new_exif.size() + (new_xmp ? new_xmp->size() : 0));
    append(out, png.first(8));
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const chunks::Chunk& chunk = (*listed)[i];
        // A missing or late eXIf is placed right before the first IDAT; the late one is then
        // skipped below, so it does not appear twice.
        if (i == first_idat && !exif_in_place) append(out, new_exif);
        if (&chunk == exif) {
            if (exif_in_place) append(out, new_exif);
            continue;
        }
        if (&chunk == xmp && new_xmp) {
            append(out, *new_xmp);
            continue;
        }
        append(out, png.subspan(chunk.whole.start, chunk.whole.end - chunk.whole.start));
    }
    // Bytes after the last chunk are kept here. back() has an element to return because an IDAT
    // was found above.
    append(out, png.subspan(listed->back().whole.end));

    const auto says = photo::carried::png_says(out, prefix, value);
    if (!says) return std::unexpected(photo::EmbedRefusal::MalformedPng);
    if (*says) return std::unexpected(photo::EmbedRefusal::CodeUncut);
    return out;
}

}  // namespace zev::embed::png
