/*
 * Makes one forward pass over a PNG and gathers its size, its first EXIF body and its first valid
 * XMP packet. The walk in blocks runs through a Reader, whose position only grows: read_exact
 * copies and advances, skip advances without reading. The Reader must stand at the file's start
 * when blocks is called, and it cannot be rewound for a second walk.
 */
#include "desktop/src/photo/png_blocks.hpp"
#include "core/text/utf8.hpp"
#include "core/support/try.hpp"

#include <algorithm>
#include <cstring>

namespace zev::photo::png_chunks {

namespace {

constexpr std::string_view longer_than_file = "a chunk is longer than the file";
constexpr std::string_view xmp_keyword = "XML:com.adobe.xmp";

bool same(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() == text.size() &&
           std::equal(bytes.begin(), bytes.end(), text.begin(),
                      [](std::uint8_t b, char c) { return b == static_cast<unsigned char>(c); });
}

bool is_type(std::span<const std::uint8_t, 4> type, std::string_view name) { return same(type, name); }

}  // namespace

preview::Result<void> Reader::read_exact(std::span<std::uint8_t> out) {
    // skip can leave at_ beyond length_, so that is tested first; otherwise the subtraction would
    // wrap and let the read through.
    if (at_ > length_ || out.size() > length_ - at_)
        return std::unexpected(preview::PreviewError::container(std::string(longer_than_file)));
    if (out.empty()) return {};
    if (source_ != nullptr) {
        ZEV_TRY(source_->read_into(at_, out));
    } else {
        std::memcpy(out.data(), file_.data() + at_, out.size());
    }
    at_ += out.size();
    return {};
}

// Stops at the largest value: a wrapped sum would land back inside the file.
void Reader::skip(std::uint64_t count) { at_ = count > UINT64_MAX - at_ ? UINT64_MAX : at_ + count; }

preview::Result<Blocks> blocks(Reader& reader) {
    std::array<std::uint8_t, 8> head{};
    ZEV_TRY(reader.read_exact(head));
    if (head != signature) return std::unexpected(preview::PreviewError::container("not a PNG"));
    Blocks found;
    bool first = true;
    for (;;) {
        ZEV_TRY(reader.read_exact(head));
        std::uint32_t length = photo::be32(head.data());
        // A view into head, good until head is filled again; chunk data goes to a buffer of its
        // own.
        std::span<const std::uint8_t, 4> type(head.data() + 4, 4);
        if (first && !is_type(type, "IHDR"))
            return std::unexpected(preview::PreviewError::container("the first chunk is not IHDR"));
        first = false;
        bool wanted = is_type(type, "IHDR") || is_type(type, "eXIf") || is_type(type, "iTXt");
        // A larger metadata chunk is passed over by the skip at the end of the loop, like a chunk
        // of no interest.
        if (wanted && length <= max_metadata_chunk) {
            Buffer data(length);
            ZEV_TRY(reader.read_exact(data));
            reader.skip(4);
            if (is_type(type, "IHDR")) {
                if (data.size() < 8) return std::unexpected(preview::PreviewError::container("a short IHDR"));
                found.width = photo::be32(data.data());
                found.height = photo::be32(data.data() + 4);
            } else if (is_type(type, "eXIf")) {
                if (!found.exif) found.exif = std::move(data);
            } else if (!found.xmp) {
                auto parsed = itxt(data);
                if (parsed && same(parsed->keyword, xmp_keyword)) {
                    auto text = parsed->text();
                    // A packet that will not inflate, or whose text is not UTF-8, leaves xmp
                    // empty, so a later iTXt may still fill it.
                    if (text && text::utf8::valid(*text)) found.xmp = std::string(text->begin(), text->end());
                }
            }
            continue;
        }
        if (is_type(type, "IEND")) break;
        // Metadata may also follow the image data, so the walk ends early only once both blocks
        // are in hand.
        if (is_type(type, "IDAT") && found.exif && found.xmp) break;
        reader.skip(std::uint64_t{length} + 4);
    }
    return found;
}

}  // namespace zev::photo::png_chunks
