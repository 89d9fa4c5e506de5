// Every reader of a cr3 photo over arbitrary bytes: metadata, preview,
// embedded thumbnail and code fields. None may read out of bounds or fail
// other than with its error value.

#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/src/photo/exif.hpp"
#include "desktop/src/photo/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::photo;
    std::span<const std::uint8_t> file(data, size);
    constexpr Container container = Container::cr3;
    (void)exif::read_meta_in(file, container);
    auto source = preview::Source::over(file);
    (void)preview::preview_bytes_in(source, container);
    (void)preview::embedded_thumbnail_in(source, container);
    (void)preview::raw_tag_fields_in(source, container);
    return 0;
}
