// The session view as the page reads it through the command table: a build
// whose client pair lacks its id or its secret says it cannot sign in, so
// the door can disable its button and say why.
#include <gtest/gtest.h>

#include "core/json/holding.hpp"
#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::AppState;
using ipc::Bodies;
using ipc::find_command;
using ipc::Invocation;

namespace ZEV_TEST_FILE {

TEST(SessionBodies, TheViewSaysWhetherThisBuildCanSignIn) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"client_id":"desk","client_secret":"s"})", true},
        {R"({"client_id":"","client_secret":"s"})", false},
        {R"({"client_id":"desk","client_secret":""})", false},
        {R"({"client_id":"","client_secret":""})", false},
    };
    for (const auto& [pair, can] : cases) {
        fs::testing::TempDir data;
        PlatformSettings settings{"http://127.0.0.1:9/v4", "http://127.0.0.1:9/oauth/access_token", pair};
        auto service = SessionService::open(data.path(), settings, ::zev::app::desktop_user_agent("1.0"));
        ASSERT_TRUE(service) << service.error();
        testing::Back back;
        back.state->manage(*service);
        const auto view = back.value("session");
        EXPECT_EQ(view.value("canSignIn", !can), can) << pair << ": " << view.dump();
    }
}

// The sign-in's password goes from the call's arguments into the command,
// which answers having left them holding it wiped: a platform that never
// answers is enough for the password to pass through.
TEST(SessionBodies, ASignInLeavesThePasswordWipedInTheCallsArguments) {
    fs::testing::TempDir data;
    PlatformSettings settings{"http://127.0.0.1:9/v4", "http://127.0.0.1:9/oauth/access_token",
                              R"({"client_id":"desk","client_secret":"s"})"};
    auto service = SessionService::open(data.path(), settings, "zev-test");
    ASSERT_TRUE(service) << service.error();
    auto state = std::make_shared<AppState>();
    state->manage(*service);
    const Bodies bodies = built_bodies();
    for (const std::string password : {"pw", "a password longer than any small string buffer"}) {
        SCOPED_TRACE(password);
        auto arguments = json::parse_holding_secrets(R"({"username":"ann","password":")" + password + "\"}");
        ASSERT_TRUE(arguments);
        const std::string& held = arguments->find("password")->as_string();
        EXPECT_EQ(held, password);
        Invocation invocation(*find_command("sign_in"), *arguments, "main", std::nullopt, state);
        const Answer answer = bodies.at("sign_in")(invocation);
        EXPECT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(answer.json.find(password), std::string::npos);
        EXPECT_TRUE(held.empty());
        EXPECT_EQ(arguments->find("username")->as_string(), "ann");
    }
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::app
