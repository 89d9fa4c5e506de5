// Feeds arbitrary bytes to every reader of carried codes, as a JPEG header and
// as a PNG, and to the mirror rewrite; none may crash or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/ifd0.hpp"
#include "desktop/src/photo/mirrors.hpp"
#include "desktop/src/photo/png.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev;
    using namespace zev::photo;
    const std::span<const std::uint8_t> bytes(data, size);
    constexpr std::string_view prefix = "CODE=";

    (void)carried::in_jpeg_header(bytes, prefix);
    (void)carried::says_prefix(bytes, prefix);
    (void)carried::says_other_than(bytes, prefix, "CODE=ab12,cd34");
    (void)carried::unread_with_prefix(bytes, prefix);
    (void)carried::in_png(bytes, prefix);
    (void)carried::png_says(bytes, prefix, std::string_view("CODE=ab12"));
    (void)carried::png_unread_with_prefix(bytes, prefix);
    (void)carried::weigh(nullptr, std::nullopt, prefix);
    (void)ifd0::read_field(bytes);
    (void)png::read_field(bytes);
    (void)png::split_at_idat(bytes);
    (void)png::tiff_of_header(bytes);
    (void)mirrors::read_mirrors(bytes);
    (void)mirrors::packet_with_rights(bytes, "CODE=a&b");
    const mirrors::MirrorKind both[] = {mirrors::MirrorKind::Iptc, mirrors::MirrorKind::Xmp};
    (void)mirrors::mirrored(bytes, "CODE=ab12", both);
    if (auto fields = ifd0::tag_fields(bytes); fields && *fields) {
        (void)carried::weigh(&**fields, std::nullopt, prefix);
    }
    return 0;
}
