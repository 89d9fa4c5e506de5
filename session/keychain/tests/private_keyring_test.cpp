// The tests' private keyring in one test program: holds made one after
// another, and at once, reach the same bus; one made after the others have
// gone finds the keyring empty.

#include "session/keychain/tests/support/private_keyring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "session/keychain/secret_service.hpp"

namespace zev::keychain {
namespace ZEV_TEST_FILE {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The item's bytes as text, or nothing when it is not there or the store
// cannot be reached.
std::optional<std::string> found(SecretServiceStore& store, std::string_view name) {
    auto got = store.find(name);
    if (!got || !*got) return std::nullopt;
    return std::string(reinterpret_cast<const char*>((*got)->data()), (*got)->size());
}

TEST(PrivateKeyringInOneProcess, LaterHoldsReachTheSameBusAndAHoldAfterTheOthersFindsItEmpty) {
    if (testing::suite_runs("SecretServiceKeychain"))
        GTEST_SKIP() << "the keychain suite holds the keyring for the whole run";
    SecretServiceStore store;
    std::string address;
    {
        testing::PrivateKeyring first;
        address = first.bus_address();
        ASSERT_TRUE(store.add("zev.test.first", bytes_of("one"), std::nullopt));
        // A second hold while the first lives shares the keyring and its items.
        testing::PrivateKeyring beside;
        EXPECT_EQ(beside.bus_address(), address);
        EXPECT_EQ(found(store, "zev.test.first"), "one");
    }
    for (const char* value : {"two", "three"}) {
        SCOPED_TRACE(value);
        testing::PrivateKeyring again;
        EXPECT_EQ(again.bus_address(), address);
        EXPECT_EQ(found(store, "zev.test.first"), std::nullopt);
        ASSERT_TRUE(store.add("zev.test.again", bytes_of(value), std::nullopt));
        EXPECT_EQ(found(store, "zev.test.again"), value);
    }
}

}  // namespace
}  // namespace zev::keychain
