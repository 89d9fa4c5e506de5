#pragma once

// The application's configuration, compiled in: where the platform, its token
// endpoint and the Zev service are reached, the OAuth client pair, the
// colleague directory's key and the updater's settings. Each is a build
// setting (a CMake cache variable, README "Building for release"); the
// running program reads no file, option or environment variable for them.
//
// A build configured for tests (ZEV_TEST_OVERRIDES, on with ZEV_TESTS) also
// takes overrides from the environment, so the tests can point it at the
// loopback fakes, and knows the WebDriver automation switch:
//   ZEV_PLATFORM_API     the API base; the token endpoint moves to its origin
//   ZEV_PLATFORM_CLIENT  the client pair as {"client_id","client_secret"}
//   ZEV_SERVICE          the Zev service's base address
//   ZEV_DIRECTORY_KEY    the colleague directory's public key, 64 hex digits
//   ZEV_UPDATER          the updater's settings {"endpoints":[...],"pubkey":...}
// A release build has none of these.

#include <string>
#include <string_view>

namespace zev::config {

// Whether this build reads the test overrides and knows "--automation".
bool reads_test_overrides();

struct Settings {
    std::string api_base;       // the platform's API base, no trailing "/"
    std::string token_url;      // the token endpoint, posted to unchanged
    std::string client_pair;    // {"client_id","client_secret"} as JSON text
    std::string service_base;   // the Zev service (relay, directory, usage reports)
    std::string directory_key;  // 64 hex digits; empty when the build has none
    std::string updater;        // {"endpoints":[...],"pubkey":...} as JSON text
};

// The settings as built, with the test overrides where this build reads them.
Settings configured();

// "{scheme}://{host}[:port]/oauth/access_token" for an address (its path
// dropped), or the text with "/oauth/access_token" when it names no scheme.
std::string token_url_of(std::string_view address);

// True for the WebDriver automation switch, only in a build that knows it.
bool is_automation_switch(std::string_view argument);

}  // namespace zev::config
