/*
 * Checks the hasher against two known digests, by one-shot calls and by chained updates of every
 * overload, and checks that from_hex takes back only what hex_of writes.
 */
#include "core/text/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text/hex.hpp"

namespace zev::text::sha256 {
namespace ZEV_TEST_FILE {

TEST(Sha256, KnownDigestsWholeOrInPiecesAndTheHasherStartsOverAfterEachDigest) {
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(hex_of("abc"), abc);
    EXPECT_EQ(hex_of(std::string_view()), empty);
    const std::uint8_t b = 'b';
    Hasher hasher;
    EXPECT_EQ(hasher.update("a").update(std::span(&b, 1)).update(std::uint8_t{'c'}).hex(), abc);
    // The hex call above reset the hasher and nothing was fed since, so this is the digest of the
    // empty message.
    EXPECT_EQ(hasher.hex(), empty);
    EXPECT_EQ(of("abc"), hasher.update("abc").digest());
}

TEST(Sha256, FromItsHexOnlyTheDigestsOwnText) {
    const std::string abc = hex_of("abc");
    EXPECT_EQ(from_hex(abc), of("abc"));
    // In turn: 63 digits, 65 digits, a non-hex letter at the right length, upper case, and the
    // empty text.
    for (const std::string& other :
         {abc.substr(1), abc + "0", std::string(64, 'g'), hex::encode(of("abc"), hex::Case::upper), std::string()})
        EXPECT_EQ(from_hex(other), std::nullopt) << other;
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::text::sha256
