// The picture decoders over arbitrary bytes: the scaled JPEG decode, the
// streaming PNG decode, the tile writer's header check and the clock-code
// reader's grey decode. None may read out of bounds or fail other than with
// its error value.

#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/src/images/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::images;
    std::span<const std::uint8_t> bytes(data, size);
    // Kept small: a header may declare up to 200,000,000 pixels.
    (void)decode(bytes, 1, 8, format_rgb);
    (void)decode(bytes, 3, 8, format_gray);
    (void)decode_near(bytes, 160);
    return 0;
}
