// The tests' private keyring in one process: holds made while one lives
// share it, and once the last has gone a new one starts afresh and is
// reached in place of the old.

#include "session/keychain/tests/support/private_keyring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "session/keychain/secret_service.hpp"

namespace zev::keychain {
namespace ZEV_TEST_FILE {

constexpr std::uint8_t kept[] = {7, 7};

TEST(PrivateKeyringInOneProcess, StartsAgainAfterTheLastHoldAndIsSharedMeanwhile) {
    // The keychain suite holds the program's keyring through the whole run.
    if (testing::suite_runs("SecretServiceKeychain")) GTEST_SKIP() << "another hold lives for the whole run";
    std::string first_address;
    {
        testing::PrivateKeyring keyring;
        first_address = keyring.bus_address();
        SecretServiceStore store;
        ASSERT_TRUE(store.add("zev.test.kept", kept, std::nullopt));
        // A second hold while the first lives is the same keyring.
        testing::PrivateKeyring again;
        EXPECT_EQ(again.bus_address(), first_address);
        auto found = store.find("zev.test.kept");
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->has_value());
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        testing::PrivateKeyring keyring;
        EXPECT_NE(keyring.bus_address(), first_address);
        EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), keyring.bus_address());
        SecretServiceStore store;
        // A keyring of its own: what the earlier one held is not there.
        auto found = store.find("zev.test.kept");
        ASSERT_TRUE(found) << found.error().status;
        EXPECT_FALSE(found->has_value());
        ASSERT_TRUE(store.add("zev.test.kept", kept, std::nullopt));
    }
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::keychain
