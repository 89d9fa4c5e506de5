// Writes a code value into arbitrary bytes (as a JPEG and as a PNG), then
// prepares the result and the input for sending. Nothing may crash or read
// out of bounds; a write that succeeds must keep the image data byte for byte.
// The last input byte picks the value.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "desktop/src/embed/digests.hpp"
#include "desktop/src/embed/send_cut.hpp"
#include "desktop/src/embed/writer.hpp"

namespace {

constexpr std::string_view prefix = "CODE=";
constexpr std::array<std::string_view, 5> values = {"CODE=ab12,cd34", "", "abc", "CODE=x", "Studio CODE=a1"};

void check_write(bool png, std::span<const std::uint8_t> bytes, std::string_view value) {
    using namespace zev;
    auto written = embed::Cut::write(png, bytes, prefix, value);
    if (!written) return;
    auto before = embed::Cut::of(bytes);
    auto after = embed::Cut::of(*written);
    if (!before || !after || before->png != after->png) std::abort();
    if (!std::ranges::equal(before->data, after->data)) std::abort();
    (void)embed::bytes_to_send(*written, prefix);
    (void)embed::codes_digest(*written, prefix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view value = size == 0 ? values[0] : values[data[size - 1] % values.size()];
    check_write(false, bytes, value);
    check_write(true, bytes, value);
    (void)zev::embed::bytes_to_send(bytes, prefix);
    return 0;
}
