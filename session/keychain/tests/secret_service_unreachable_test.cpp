// No Secret Service to reach: no bus at all, then a bus on which nothing
// owns the service's name. Each is the keychain's "unsupported" refusal.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

namespace zev::keychain {
namespace ZEV_TEST_FILE {

void expect_unsupported(Items& items) {
    const std::uint8_t value[] = {1, 2};
    EXPECT_EQ(items.read_now("roster.key").error(), KeychainRefusal::unsupported());
    EXPECT_EQ(items.write_now("accounts.index", value).error(), KeychainRefusal::unsupported());
    EXPECT_EQ(items.delete_now("accounts.index").error(), KeychainRefusal::unsupported());
    auto minted = items.mint_into("roster.key", 32);
    ASSERT_FALSE(minted);
    EXPECT_EQ(minted.error(), KeychainRefusal::unsupported());
    EXPECT_EQ(minted.error().message(),
              "no Secret Service is reachable on the session bus: the keychain is unavailable");
}

TEST(UnreachableSecretService, NoSecretServiceIsUnsupported) {
    SecretServiceStore store;
    Items items(store);
    {
        SCOPED_TRACE("no bus");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zev-no-bus", 1);
        expect_unsupported(items);
    }
    {
        SCOPED_TRACE("a bus without the service");
        testing::PrivateKeyring bus(testing::PrivateKeyring::With::bus_only);
        expect_unsupported(items);
    }
}

}  // namespace
}  // namespace zev::keychain
