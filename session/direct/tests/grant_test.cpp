#include "session/direct/grant.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zev::direct {
namespace ZEV_TEST_FILE {

using K = DirectError::Kind;

const TokenEndpoint endpoint{"https://auth.example/oauth/access_token", "core.jobs.read core.jobs.write"};
const ClientPair pair{"desk app", "s3c&ret"};

TEST(GrantForms, PasswordAndRefreshBodiesAreWhatwgEncodedInOrder) {
    const HttpRequest password = password_grant_request(endpoint, pair, "ann lee+1", "p ä~!");
    EXPECT_EQ(password.url, endpoint.token_url);
    EXPECT_EQ(password.method, HttpMethod::post);
    EXPECT_EQ(password.headers, (provider::HeaderPairs{{"Content-Type", "application/x-www-form-urlencoded"},
                                                       {"Accept", "application/json"}}));
    EXPECT_EQ(password.body,
              "grant_type=password&username=ann+lee%2B1&password=p+%C3%A4%7E%21"
              "&scope=core.jobs.read+core.jobs.write&client_id=desk+app&client_secret=s3c%26ret");

    const HttpRequest refresh = refresh_grant_request(endpoint, ClientPair{"", ""}, "r*-._/=");
    EXPECT_EQ(refresh.body,
              "grant_type=refresh_token&refresh_token=r*-._%2F%3D&scope=core.jobs.read+core.jobs.write"
              "&client_id=&client_secret=")
        << "the kept characters stay, empty values are still sent";
}

struct ReplyCase {
    const char* what;
    std::uint16_t status;
    const char* body;
    std::optional<DirectError> error;  // none: a grant
};

TEST(ParseGrant, EveryReplyMapsToOneOutcome) {
    const ReplyCase cases[] = {
        {"minimal grant", 200, R"({"access_token":"a","expires_in":3600})", std::nullopt},
        {"zero lifetime", 200, R"({"access_token":"a","expires_in":0})", K::unreadable},
        {"negative lifetime", 200, R"({"access_token":"a","expires_in":-5})", K::unreadable},
        {"fractional lifetime", 200, R"({"access_token":"a","expires_in":3600.5})", K::unreadable},
        {"lifetime as string", 200, R"({"access_token":"a","expires_in":"3600"})", K::unreadable},
        {"no access token", 200, R"({"expires_in":3600})", K::unreadable},
        {"empty access token", 200, R"({"access_token":"","expires_in":3600})", K::unreadable},
        {"trailing garbage", 200, R"({"access_token":"a","expires_in":3600} x)", K::unreadable},
        {"key twice", 200, R"({"access_token":"a","access_token":"b","expires_in":3600})", K::unreadable},
        {"not an object", 200, R"(["a",3600])", K::unreadable},
        {"narrower scope", 200, R"({"access_token":"a","expires_in":1,"scope":"core.jobs.read"})", std::nullopt},
        {"spaced scope", 200, R"({"access_token":"a","expires_in":1,"scope":"core.jobs.write  core.jobs.read "})",
         std::nullopt},
        {"empty scope", 200, R"({"access_token":"a","expires_in":1,"scope":""})", std::nullopt},
        {"extra scope word", 200, R"({"access_token":"a","expires_in":1,"scope":"core.jobs.read admin"})",
         K::provider_untrusted},
        {"scope in capitals", 200, R"({"access_token":"a","expires_in":1,"scope":"CORE.JOBS.READ"})",
         K::provider_untrusted},
        {"extra word and no token", 200, R"({"scope":"core.jobs.read more"})", K::provider_untrusted},
        {"400 invalid_request", 400, R"({"error":"invalid_request"})", K::client_refused},
        {"401 invalid_request", 401, R"({"error":"invalid_request"})", K::credentials_refused},
        {"400 invalid_client", 400, R"({"error":"invalid_client"})", K::client_refused},
        {"401 invalid_scope", 401, R"({"error":"invalid_scope"})", K::client_refused},
        {"400 unauthorized_client", 400, R"({"error":"unauthorized_client"})", K::grant_refused},
        {"401 unsupported_grant_type", 401, R"({"error":"unsupported_grant_type"})", K::grant_refused},
        {"400 invalid_grant", 400, R"({"error":"invalid_grant"})", K::credentials_refused},
        {"other case", 400, R"({"error":"Invalid_Client"})", K::credentials_refused},
        {"401 not JSON", 401, "nope", K::credentials_refused},
        {"the form repeated", 401,
         R"({"error":"invalid_client","request":{"grant_type":"password","password":"pw","client_id":"x"}})",
         K::client_refused},
        {"the form as the body", 400, "grant_type=password&username=bob&password=pw", K::credentials_refused},
        {"the form as a string", 400, R"("grant_type=password&username=bob&password=pw")", K::credentials_refused},
        {"the form cut off", 400, R"({"error":"invalid_client","request":{"password":"pw")", K::credentials_refused},
        {"401 empty object", 401, "{}", K::credentials_refused},
        {"401 null error", 401, R"({"error":null})", K::credentials_refused},
        {"429", 429, "", K::provider_unavailable},
        {"500", 500, "", K::provider_unavailable},
        {"599", 599, "", K::provider_unavailable},
        {"403", 403, "", DirectError(K::unrecognized, 403)},
        {"201", 201, "", DirectError(K::unrecognized, 201)},
        {"302", 302, "", DirectError(K::unrecognized, 302)},
        {"600", 600, "", DirectError(K::unrecognized, 600)},
        {"no reply", 0, R"({"access_token":"a","expires_in":3600})", K::no_reply},
    };
    for (const ReplyCase& c : cases) {
        auto outcome = parse_grant(endpoint, c.status, c.body);
        if (c.error) {
            ASSERT_FALSE(outcome) << c.what;
            EXPECT_EQ(outcome.error(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(outcome) << c.what;
        }
    }
}

TEST(ParseGrant, FillsTheGrantsDefaults) {
    auto minimal = parse_grant(endpoint, 200, R"({"access_token":"a","expires_in":3600,"refresh_token":null})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (DirectGrant{"a", "Bearer", std::nullopt, 3600}));

    auto emptied =
        parse_grant(endpoint, 200, R"({"access_token":"a","token_type":"","expires_in":9,"refresh_token":"","x":[1]})");
    ASSERT_TRUE(emptied);
    EXPECT_EQ(*emptied, (DirectGrant{"a", "", std::nullopt, 9})) << "an empty refresh token counts as none";
}

TEST(ExpiryAfter, ClampsTheLifetimeAndSaturates) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t now = 1'700'000'000'000;
    EXPECT_EQ(expiry_after(now, 3600), 1'700'003'600'000);
    EXPECT_EQ(expiry_after(now, 200'000), now + 180'000'000);
    EXPECT_EQ(expiry_after(now, max / 10), now + 180'000'000) << "the product with 1000 overflows";
    EXPECT_EQ(expiry_after(now, -4), now);
    EXPECT_EQ(expiry_after(max - 5, 3600), max);
}

TEST(Wipe, ZeroesTheWholeAllocation) {
    std::string secret(100, 'x');
    secret.resize(3);
    const char* bytes = secret.data();
    const std::size_t capacity = secret.capacity();
    wipe(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), bytes);
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(bytes[i], '\0') << i;
}

TEST(Wipe, APasswordIsTakenWithItsSourceWipedAndMovesWithoutACopy) {
    std::string typed(40, 'p');
    const char* source = typed.data();
    Password password = Password::taken_from(typed);
    EXPECT_EQ(password.text(), std::string(40, 'p'));
    EXPECT_TRUE(typed.empty());
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(source[i], '\0') << i;

    const char* held = password.text().data();
    Password moved = std::move(password);
    EXPECT_EQ(moved.text().data(), held);
    EXPECT_TRUE(password.text().empty());  // NOLINT(bugprone-use-after-move): a moved-from password holds nothing
    moved = Password::of("pw");
    EXPECT_EQ(moved.text(), "pw");
}

TEST(Wipe, AGrantMovesItsTokensWithoutACopy) {
    DirectGrant grant{std::string(40, 'a'), "Bearer", std::string(50, 'r'), 60};
    const char* access = grant.access_token.data();
    const char* refresh = grant.refresh_token->data();
    DirectGrant moved = std::move(grant);
    EXPECT_EQ(moved.access_token.data(), access);
    EXPECT_EQ(moved.refresh_token->data(), refresh);
    DirectGrant held{std::string(20, 'o'), "Bearer", std::string(20, 'o'), 9};
    held = std::move(moved);
    EXPECT_EQ(held.access_token.data(), access);
    EXPECT_EQ(held.refresh_token->data(), refresh);
    EXPECT_EQ(held, (DirectGrant{std::string(40, 'a'), "Bearer", std::string(50, 'r'), 60}));
}

}  // namespace
}  // namespace zev::direct
