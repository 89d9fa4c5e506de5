/*
 * Checks the device key against fixed answers: which seeds make a key, the exact signature bytes,
 * the text form and the way a seed gets filed. The key tests build keys straight from seed bytes
 * and touch no store. The last test works through Items over a MemoryStore, and its order matters:
 * the lookup on an empty store has to come before signing_key, since that call files a seed which
 * later lookups then find.
 */
#include "directory/device/device.hpp"

#include <botan/hex.h>
#include <gtest/gtest.h>

#include "session/keychain/tests/support/memory_store.hpp"

namespace zev::device {
namespace ZEV_TEST_FILE {

using keychain::Items;
using keychain::testing::MemoryStore;

std::vector<std::uint8_t> hex(std::string_view text) { return Botan::hex_decode(std::string(text)); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The P-256 group order as a 32-byte big-endian scalar; valid scalars run from 1 to this value
// less one.
const std::string_view group_order = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";

TEST(DeviceSigningKey, SignsTheDeterministicNonceVector) {
    // P-256 with SHA-256, message "sample": the published deterministic-nonce vector.
    auto key = DeviceSigningKey::from_seed(hex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
    ASSERT_TRUE(key);
    const std::string r = "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716";
    const std::string s = "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8";
    // Both r (EF...) and s (F7...) have their top bit set, so DER puts a zero byte before each to
    // keep the integers positive. Each is then 0x21 = 33 bytes long, and the sequence holds 2 + 33
    // + 2 + 33 = 70 = 0x46 bytes.
    EXPECT_EQ(Botan::hex_encode(key->sign(bytes_of("sample"))), "3046022100" + r + "022100" + s);
    EXPECT_EQ(Botan::hex_encode(key->public_key().compressed().data(), 33),
              "0360FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6");
    EXPECT_TRUE(key->public_key().verifies(bytes_of("sample"), key->sign(bytes_of("sample"))));
    EXPECT_FALSE(key->public_key().verifies(bytes_of("sampl"), key->sign(bytes_of("sample"))));
}

TEST(DeviceSigningKey, SeedsThatMakeNoKey) {
    auto n_minus_one = hex(group_order);
    // The last byte goes from 0x51 to 0x50, so no borrow into the other bytes is needed.
    n_minus_one.back() -= 1;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> seed;
        std::optional<keychain::KeychainRefusal> refusal;
    };
    // The cases sit on both edges of the scalar range and of the seed length: 0 and the order fail
    // while 1 and the order less one pass, and 31 and 33 bytes lie either side of 32.
    const Case cases[] = {
        {"zero", std::vector<std::uint8_t>(32, 0), keychain::KeychainRefusal::not_a_key()},
        {"the group order", hex(group_order), keychain::KeychainRefusal::not_a_key()},
        {"all ones", std::vector<std::uint8_t>(32, 0xff), keychain::KeychainRefusal::not_a_key()},
        {"the order less one", n_minus_one, std::nullopt},
        {"one", hex("0000000000000000000000000000000000000000000000000000000000000001"), std::nullopt},
        {"31 bytes", std::vector<std::uint8_t>(31, 1), keychain::KeychainRefusal::wrong_size(31, 32)},
        {"33 bytes", std::vector<std::uint8_t>(33, 1), keychain::KeychainRefusal::wrong_size(33, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = DeviceSigningKey::from_seed(c.seed);
        if (c.refusal) {
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error(), *c.refusal);
        } else {
            EXPECT_TRUE(key);
        }
    }
}

TEST(DevicePublicKey, TextFormIsFortyNineUrlSafeCharacters) {
    for (std::uint8_t fill : {1, 0x3e, 0x7f}) {
        auto key = DeviceSigningKey::from_seed(std::vector<std::uint8_t>(32, fill));
        ASSERT_TRUE(key);
        const std::string text = key->public_key().encoded();
        SCOPED_TRACE(text);
        // 33 bytes are eleven groups of three, so base64 gives 44 characters with nothing to pad,
        // and the 5 of the prefix make 49.
        EXPECT_EQ(text.size(), 49u);
        EXPECT_TRUE(text.starts_with("p256."));
        EXPECT_EQ(text.find_first_of("=+/"), std::string::npos);
        EXPECT_EQ(DevicePublicKey::from_encoded(text), key->public_key());
    }
    // "AAAA" decodes to 3 bytes, well short of the 33 a point takes.
    EXPECT_FALSE(DevicePublicKey::from_encoded("p256.AAAA"));
    EXPECT_FALSE(DevicePublicKey::from_encoded("p384." + std::string(44, 'A')));
}

TEST(DeviceIdentity, TheFiledKeyIsNeverMintedAndTheSigningKeyIs) {
    MemoryStore store;
    Items items(store);
    auto before = filed_public_key(items).get();
    ASSERT_TRUE(before);
    EXPECT_FALSE(*before);
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(json::write_compact(DeviceKeyStatus::of(before).to_json()), R"({"state":"not-yet"})");

    auto key = signing_key(items).get();
    ASSERT_TRUE(key);
    EXPECT_EQ(store.item("device.seed")->label, "Zev device key");
    auto filed = filed_public_key(items).get();
    ASSERT_TRUE(filed && *filed);
    EXPECT_EQ(**filed, key->public_key());
    EXPECT_EQ(json::write_compact(DeviceKeyStatus::of(filed).to_json()),
              R"({"state":"filed","message":")" + key->public_key().encoded() + "\"}");

    MemoryStore short_seed;
    // A 16-byte seed is filed but unusable. signing_key has to refuse it and leave it as it is,
    // since minting over it would destroy whatever was filed.
    short_seed.put("device.seed", std::string(16, 's'));
    Items short_items(short_seed);
    EXPECT_EQ(json::write_compact(DeviceKeyStatus::of(filed_public_key(short_items).get()).to_json()),
              R"({"state":"refused","message":{"fault":"wrong-size","detail":{"filed":16,"expected":32}}})");
    EXPECT_EQ(signing_key(short_items).get().error(), keychain::KeychainRefusal::wrong_size(16, 32));
    EXPECT_EQ(short_seed.text("device.seed"), std::string(16, 's'));
}

}  // namespace
}  // namespace zev::device
