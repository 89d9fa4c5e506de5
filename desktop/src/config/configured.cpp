/*
 * Builds the settings from values compiled in as macros and, in builds with test overrides, lets
 * environment variables replace them. Nothing is cached: a call to configured() assembles a new
 * Settings, with helpers that trim the API base, derive the token endpoint and produce the JSON
 * texts. The same build macro decides whether the automation switch is recognised.
 */
#include "desktop/src/config/configured.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "desktop/src/config/build_settings.hpp"

namespace zev::config {

namespace {

std::string without_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

std::string client_pair_of(std::string_view id, std::string_view secret) {
    // Serialising through the JSON library escapes quotes and backslashes in either value, which
    // joining strings would not.
    return nlohmann::json{{"client_id", id}, {"client_secret", secret}}.dump();
}

// The updater's settings: no endpoint leaves "endpoints" empty, so a build
// given a key but no address stops at start-up rather than checking nowhere.
std::string updater_of(std::string_view endpoint, std::string_view pubkey) {
    // Made an array explicitly, since a default json value would dump as null instead of [] when
    // no endpoint is added.
    nlohmann::json endpoints = nlohmann::json::array();
    if (!endpoint.empty()) endpoints.push_back(endpoint);
    return nlohmann::json{{"endpoints", std::move(endpoints)}, {"pubkey", pubkey}}.dump();
}

#if ZEV_BUILT_TEST_OVERRIDES
// An override the environment gives: set and not empty.
const char* override_of(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}
#endif

}  // namespace

bool reads_test_overrides() { return ZEV_BUILT_TEST_OVERRIDES != 0; }

std::string token_url_of(std::string_view address) {
    constexpr std::string_view path = "/oauth/access_token";
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::string(address) + std::string(path);
    return std::string(address.substr(0, address.find('/', scheme + 3))) + std::string(path);
}

Settings configured() {
    Settings settings{
        .api_base = without_trailing_slashes(ZEV_BUILT_PLATFORM_API),
        .token_url = token_url_of(ZEV_BUILT_PLATFORM_AUTH_HOST),
        .client_pair = client_pair_of(ZEV_BUILT_PLATFORM_CLIENT_ID, ZEV_BUILT_PLATFORM_CLIENT_SECRET),
        .service_base = ZEV_BUILT_SERVICE,
        .directory_key = ZEV_BUILT_DIRECTORY_KEY,
        .updater = updater_of(ZEV_BUILT_UPDATER_ENDPOINT, ZEV_BUILT_UPDATER_PUBKEY),
    };
#if ZEV_BUILT_TEST_OVERRIDES
    // The loopback platform serves its token endpoint beside its API.
    if (const char* api = override_of("ZEV_PLATFORM_API")) {
        settings.api_base = without_trailing_slashes(api);
        // Uses the trimmed base, so an address without a scheme does not get a double slash before
        // the path.
        settings.token_url = token_url_of(settings.api_base);
    }
    // Taken verbatim, so the variable must already hold the JSON text.
    if (const char* pair = override_of("ZEV_PLATFORM_CLIENT")) settings.client_pair = pair;
    if (const char* service = override_of("ZEV_SERVICE")) settings.service_base = service;
    if (const char* key = override_of("ZEV_DIRECTORY_KEY")) settings.directory_key = key;
    if (const char* updater = override_of("ZEV_UPDATER")) settings.updater = updater;
#endif
    return settings;
}

bool is_automation_switch([[maybe_unused]] std::string_view argument) {
#if ZEV_BUILT_TEST_OVERRIDES
    // Only an exact match counts; "--automation=1" is not recognised.
    return argument == "--automation";
#else
    return false;
#endif
}

}  // namespace zev::config
