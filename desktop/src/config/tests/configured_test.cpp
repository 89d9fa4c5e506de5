/*
 * Checks the settings read from the build and the environment: how the token address follows from
 * another address, what the overrides replace, and what shape the values have when nothing is
 * overridden. The override test holds its variables in scoped values, which must still be alive
 * when configured() runs.
 */
#include "desktop/src/config/configured.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

namespace zev::config {
namespace ZEV_TEST_FILE {

// Sets an environment variable for the life of the value.
class Setting {
public:
    // setenv copies both strings, so the value may be a temporary. Only the name's pointer is
    // kept, so the name must outlive this object, as a literal does.
    Setting(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~Setting() { ::unsetenv(name_); }
    // A copy would unset the variable while the first object still stands for it.
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name_;
};

TEST(ConfiguredTokenEndpoint, IsTheAccessTokenPathOnTheAddressOrigin) {
    struct Case {
        std::string_view address;
        std::string_view token_url;
    };
    // The origin keeps its port and loses any path: port 4711 stays and /v4/ goes. A text without
    // a scheme counts as an origin itself.
    constexpr Case cases[] = {
        {"https://api.gotphoto.com", "https://api.gotphoto.com/oauth/access_token"},
        {"https://api.gotphoto.com/v4", "https://api.gotphoto.com/oauth/access_token"},
        {"http://127.0.0.1:4711/v4/", "http://127.0.0.1:4711/oauth/access_token"},
        {"auth.example", "auth.example/oauth/access_token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(token_url_of(c.address), c.token_url);
    }
}

TEST(ConfiguredSettings, TestBuildsTakeLoopbackOverridesAndTheAutomationSwitch) {
    // An assertion that ends the test, because the comparisons below mean nothing in a build that
    // ignores the overrides.
    ASSERT_TRUE(reads_test_overrides()) << "the tests run in a build configured for tests";
    const Setting api("ZEV_PLATFORM_API", "http://127.0.0.1:4711/v4/");
    const Setting pair("ZEV_PLATFORM_CLIENT", R"({"client_id":"desk","client_secret":"s"})");
    const Setting service("ZEV_SERVICE", "http://127.0.0.1:4712/");
    const Setting key("ZEV_DIRECTORY_KEY", std::string(64, 'a').c_str());
    const Setting updater("ZEV_UPDATER", R"({"endpoints":["http://127.0.0.1:4713/latest.json"],"pubkey":"k"})");
    const Settings settings = configured();
    // The API base loses its trailing slash, while the service base below keeps its own.
    EXPECT_EQ(settings.api_base, "http://127.0.0.1:4711/v4");
    EXPECT_EQ(settings.token_url, "http://127.0.0.1:4711/oauth/access_token");
    EXPECT_EQ(settings.client_pair, R"({"client_id":"desk","client_secret":"s"})");
    EXPECT_EQ(settings.service_base, "http://127.0.0.1:4712/");
    EXPECT_EQ(settings.directory_key, std::string(64, 'a'));
    EXPECT_EQ(nlohmann::json::parse(settings.updater).at("pubkey"), "k");
    EXPECT_TRUE(is_automation_switch("--automation"));
    EXPECT_FALSE(is_automation_switch("--automation=1"));
}

TEST(ConfiguredSettings, WithoutOverridesTheBuildSettingsHold) {
    const Settings settings = configured();
    EXPECT_FALSE(settings.api_base.ends_with('/'));
    // Deriving the token address from itself must change nothing, which holds only for an origin
    // followed by the fixed path.
    EXPECT_EQ(settings.token_url, token_url_of(settings.token_url));
    EXPECT_TRUE(settings.token_url.ends_with("/oauth/access_token"));
    // The updater's settings always read, and name no endpoint only when
    // the build names none.
    const auto updater = nlohmann::json::parse(settings.updater);
    // Ends the test here, since at() throws on anything but an object.
    ASSERT_TRUE(updater.is_object());
    EXPECT_TRUE(updater.at("endpoints").is_array());
    EXPECT_TRUE(updater.at("pubkey").is_string());
    const auto pair = nlohmann::json::parse(settings.client_pair);
    EXPECT_TRUE(pair.at("client_id").is_string());
    EXPECT_TRUE(pair.at("client_secret").is_string());
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::config
