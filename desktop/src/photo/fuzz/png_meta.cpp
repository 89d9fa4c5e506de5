// Every reader of a png photo over arbitrary bytes: metadata, preview,
// embedded thumbnail and code fields. None may read out of bounds or fail
// other than with its error value.

#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/src/photo/exif.hpp"
#include "desktop/src/photo/png_blocks.hpp"
#include "desktop/src/photo/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::photo;
    std::span<const std::uint8_t> file(data, size);
    constexpr Container container = Container::png;
    (void)exif::read_meta_in(file, container);
    auto source = preview::Source::over(file);
    (void)preview::preview_bytes_in(source, container);
    (void)preview::embedded_thumbnail_in(source, container);
    (void)preview::raw_tag_fields_in(source, container);
    // The whole-buffer chunk operations the code writers use.
    if (auto chunks = png_chunks::chunks(file)) {
        for (const auto& chunk : *chunks) {
            auto body = file.subspan(chunk.data.start, chunk.data.end - chunk.data.start);
            (void)png_chunks::text_of(chunk.type, body);
            (void)png_chunks::zlib_len(body);
        }
    }
    return 0;
}
