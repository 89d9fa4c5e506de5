/*
 * Pins the base64 encoder and decoder from both sides: bytes survive a round trip and match known
 * encodings, while text that is not in canonical form is refused with an exact message. The
 * refusals compare whole strings, so a reworded decoder message fails here too.
 */
#include "core/sealed/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zev::sealed {
namespace ZEV_TEST_FILE {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, RoundTripsEveryTailLength) {
    for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        SCOPED_TRACE(text);
        std::string encoded = encode_base64(bytes_of(text));
        auto decoded = decode_base64(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes_of(text));
    }
    EXPECT_EQ(encode_base64(bytes_of("foobar")), "Zm9vYmFy");
    EXPECT_EQ(encode_base64(bytes_of("fo")), "Zm8=");
    EXPECT_EQ(encode_base64(bytes_of("f")), "Zg==");
    // The bytes 0xFB 0xFF split into the six-bit values 62, 63 and 60, so this reaches + and / of
    // the standard alphabet.
    EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RefusesNonCanonicalTextWithTheDecodersWords) {
    struct Case {
        std::string_view text;
        std::string_view refusal;
    };
    // The last two rows have the right length and padding but leftover bits set: h is 33, binary
    // 100001, and its low four bits must be zero before ==.
    const Case cases[] = {
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9v-A==", "Invalid symbol 45, offset 4."},
        {"Zg=a", "Invalid symbol 61, offset 2."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zm8", "Invalid padding"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zm9v====", "Invalid symbol 61, offset 4."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message(), c.refusal);
    }
}

}  // namespace
}  // namespace zev::sealed
