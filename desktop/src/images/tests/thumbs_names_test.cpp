/*
 * Pins the exact text of thumbnail keys, addresses and errors, so that a change of format fails
 * here. A key goes from thumb_key into address, and parse_path takes the path of that address back
 * to the same job, key and kind. Expected values are written out as literals, because a round trip
 * alone would still pass if both directions changed together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/src/images/image.hpp"
#include "desktop/src/images/names.hpp"

namespace zev::images {
namespace ZEV_TEST_FILE {

// The 16 bytes kept print as 32 lowercase hex digits, the form parse_path requires of a key.
TEST(ThumbKey, HashesIdentitySizeTimeAndStamp) {
    // SHA-256 over 61 00 | 01 00 00 00 00 00 00 00 | 00 | 02 00 00 00 00 00 00 00, first 16 bytes.
    EXPECT_EQ(thumb_key("a", 1, 2, std::nullopt), "8d0e0788fe960411195b15b0194f1855");
    EXPECT_EQ(thumb_key("b", 1, 2, std::nullopt), "130f242a817ec343b66fd446ed49f2d5");
    const std::vector<std::uint8_t> stamp = {1, 2, 3};
    EXPECT_EQ(thumb_key("a", 1, 2, stamp), "a3e072de8de545aebd45307b1cccd4c9");

    // Each input moves the key.
    const std::string base = thumb_key("a", 1, 2, std::nullopt);
    EXPECT_NE(thumb_key("a", 2, 2, std::nullopt), base);
    EXPECT_NE(thumb_key("a", 1, -2, std::nullopt), base);
    // An empty stamp is compared with a filled one rather than with base, so this leaves open
    // whether no stamp and an empty one share a key.
    EXPECT_NE(thumb_key("a", 1, 2, std::vector<std::uint8_t>{}), thumb_key("a", 1, 2, stamp));
}

TEST(ThumbAddress, SchemeAndHttpFormsCarryTheSamePath) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(address(false, JobId{12}, key, Kind::thumbnail), "zev-thumb://localhost/12/" + key + ".jpg");
    EXPECT_EQ(address(false, JobId{-3}, key, Kind::tile), "zev-thumb://localhost/-3/" + key + ".tile.jpg");
    EXPECT_EQ(address(false, JobId{7}, key, Kind::large_preview), "zev-thumb://localhost/7/" + key + ".large.jpg");
    EXPECT_EQ(address(true, JobId{12}, key, Kind::thumbnail), "http://zev-thumb.localhost/12/" + key + ".jpg");

    for (bool http : {false, true}) {
        const std::string text = address(http, JobId{12}, key, Kind::thumbnail);
        // Cutting at "/12/" drops the scheme and host of either form, leaving what parse_path
        // takes.
        const std::string path = text.substr(text.find("/12/"));
        EXPECT_EQ(path, "/12/" + key + ".jpg");
        EXPECT_EQ(parse_path(path), (ParsedPath{JobId{12}, key, Kind::thumbnail}));
    }
}

TEST(ThumbPath, ParsesOnlyTheAddressesItMakes) {
    const std::string k = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string path;
        std::optional<ParsedPath> parsed;
    };
    // One leading slash is optional and a second is refused. The job takes a single sign and must
    // fit 64 signed bits, so 9223372036854775808, one past the maximum, gives none. Keys of 31 or
    // 33 digits or with capitals fail too.
    const Case cases[] = {
        {"/12/" + k + ".tile.jpg", ParsedPath{JobId{12}, k, Kind::tile}},
        {"/12/" + k + ".jpg", ParsedPath{JobId{12}, k, Kind::thumbnail}},
        {"/12/" + k + ".large.jpg", ParsedPath{JobId{12}, k, Kind::large_preview}},
        {"12/" + k + ".jpg", ParsedPath{JobId{12}, k, Kind::thumbnail}},
        {"-3/" + k + ".jpg", ParsedPath{JobId{-3}, k, Kind::thumbnail}},
        {"+3/" + k + ".jpg", ParsedPath{JobId{3}, k, Kind::thumbnail}},
        {"/9223372036854775807/" + k + ".jpg", ParsedPath{JobId{INT64_MAX}, k, Kind::thumbnail}},
        {"/-9223372036854775808/" + k + ".jpg", ParsedPath{JobId{INT64_MIN}, k, Kind::thumbnail}},
        {"//12/" + k + ".jpg", std::nullopt},
        {"/12/" + k + ".jpg/", std::nullopt},
        {"/12/" + k + ".png", std::nullopt},
        {"/12/0123456789ABCDEF0123456789abcdef.jpg", std::nullopt},
        {"/12/" + k.substr(1) + ".jpg", std::nullopt},
        {"/12/" + k + "0.jpg", std::nullopt},
        {"/3x/" + k + ".jpg", std::nullopt},
        {"/" + k + ".jpg", std::nullopt},
        {"/9223372036854775808/" + k + ".jpg", std::nullopt},
        {"/+-3/" + k + ".jpg", std::nullopt},
        {"/-/" + k + ".jpg", std::nullopt},
        {"//" + k + ".jpg", std::nullopt},
        {"/12/" + k + ".large.tile.jpg", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(parse_path(c.path), c.parsed);
    }
}

TEST(ThumbError, DebugRenderingIsStoredText) {
    EXPECT_EQ(ThumbError::too_large().debug_text(), "TooLarge");
    EXPECT_EQ(ThumbError::io("no directory").debug_text(), "Io(\"no directory\")");
    EXPECT_EQ(ThumbError::undecodable("say \"hi\"\\\n\x01").debug_text(),
              "Undecodable(\"say \\\"hi\\\"\\\\\\n\\u{1}\")");
}

}  // namespace
}  // namespace zev::images
