// The session view as the page reads it through the command table: a build
// whose client pair lacks its id or its secret says it cannot sign in, so
// the door can disable its button and say why.
#include <gtest/gtest.h>

#include "desktop/src/app/session.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::ipc {
namespace ZEV_TEST_FILE {

TEST(SessionBodies, TheViewSaysWhetherThisBuildCanSignIn) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"client_id":"desk","client_secret":"s"})", true},
        {R"({"client_id":"","client_secret":"s"})", false},
        {R"({"client_id":"desk","client_secret":""})", false},
        {R"({"client_id":"","client_secret":""})", false},
    };
    for (const auto& [pair, can] : cases) {
        store::testing::TempDir data;
        PlatformSettings settings{"http://127.0.0.1:9/v4", "http://127.0.0.1:9/oauth/access_token", pair};
        auto service = SessionService::open(data.path(), settings, ::zev::ipc::desktop_user_agent("1.0"));
        ASSERT_TRUE(service) << service.error();
        zev::testing::Back back;
        back.state->manage(*service);
        const auto view = back.value("session");
        EXPECT_EQ(view.value("canSignIn", !can), can) << pair << ": " << view.dump();
    }
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::ipc
