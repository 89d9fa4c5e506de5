// The session outlives the process: signed in through one sign-in state over
// a real gnome-keyring-daemon on a private bus, read back by a fresh one.

#include <gtest/gtest.h>

#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "session/signin/signing_in.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

// GLib and libsecret keep type registrations and the bus connection for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libsecret-1.so\n";
}

namespace zev::signin {
namespace ZEV_TEST_FILE {

constexpr std::int64_t now = 1'700'000'000'000;

// One launch of the application: its own store handle, items and state.
struct Launch {
    Launch(provider::testing::FakePlatform& platform, const std::filesystem::path& lock)
        : secrets(items, lock),
          signing_in(SigningIn::Setup{secrets, direct::TokenEndpoint{platform.token_url()}, platform.base(), transport,
                                      *DeliveredPair::read(R"({"client_id":"desk","client_secret":"s"})"), &items}) {}
    keychain::SecretServiceStore store;
    keychain::Items items{store};
    Keychain secrets;
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    SigningIn signing_in;
};

TEST(SignInKeyring, TheSessionSurvivesARestart) {
    keychain::testing::PrivateKeyring keyring;
    provider::testing::FakePlatform platform;
    platform.edit([](provider::testing::FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
    });
    fs::testing::TempDir dir;

    SessionView first;
    {
        Launch launch(platform, dir / "refresh.lock");
        first = launch.signing_in.sign_in("ann", "pw", now);
        ASSERT_TRUE(std::holds_alternative<SignedIn>(first.phase.arm)) << write_view(first);
    }
    Launch again(platform, dir / "refresh.lock");
    EXPECT_EQ(again.signing_in.view(), SessionView{});
    // The platform's one-hour token is inside the renewal window: the launch
    // renews it through the keychain, spending the refresh token once.
    const SessionView restored = again.signing_in.restore(now + 1'000);
    EXPECT_EQ(restored, (SessionView{{SignedIn{"ann", {StudioId{5}}, now + 1'000 + 3'600'000, true}}, false, {}}))
        << write_view(restored);
    auto spend = again.signing_in.token_to_spend();
    ASSERT_TRUE(spend);
    EXPECT_EQ(spend->token, "access-2");
    EXPECT_EQ(platform.studio().refresh_tokens, (std::set<std::string>{"refresh-2"}));
    EXPECT_EQ(again.signing_in.sign_out().phase.arm, SessionPhase::Arm(SessionPhase::SignedOut{}));
    Launch third(platform, dir / "refresh.lock");
    EXPECT_EQ(third.signing_in.restore(now), (SessionView{{SessionPhase::SignedOut{}}, false, {}}));
}

}  // namespace
}  // namespace zev::signin
