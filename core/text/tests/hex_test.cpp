/*
 * Pins the hex rules: two digits per byte with leading zeros kept, lower case unless upper is
 * asked for, and append adding to what the string already holds.
 */
#include "core/text/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace zev::text::hex {
namespace ZEV_TEST_FILE {

TEST(Hex, EachByteGivesTwoDigitsHighNibbleFirstInTheAskedCase) {
    const std::array<std::uint8_t, 5> bytes{0x00, 0x0f, 0xa0, 0x7e, 0xff};
    EXPECT_EQ(encode(bytes), "000fa07eff");
    EXPECT_EQ(encode(bytes, Case::upper), "000FA07EFF");
    EXPECT_EQ(encode({}), "");

    std::string out = "%";
    append(out, std::uint8_t{0x2f}, Case::upper);
    append(out, std::span<const std::uint8_t>(bytes).first(2));
    EXPECT_EQ(out, "%2F000f");
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::text::hex
