/*
 * Pins the page's JSON for a signed-in session view and the translation of grant errors into page
 * refusals. Both tests are tables walked by a loop, so a new case is a new row. The first compares
 * whole strings from write_view; the second compares the structs that refusal_of returns. The 403
 * row of the first table also goes through refusal_of, so a change there can fail both tests.
 */
#include "session/signin/view.hpp"

#include <gtest/gtest.h>

namespace zev::signin {
namespace ZEV_TEST_FILE {

// Exact text is compared, so key order, tag spelling and the absence of spaces are all part of
// what the page relies on. A changed field name or a reordered record fails here.
TEST(SessionViewJson, EveryTaggingLevelWritesItsGoldenShape) {
    using C = ProviderRefusal::Code;
    struct Case {
        SessionView view;
        const char* json;
    };
    // Rows that stop before the fourth initialiser take can_sign_in's default, hence
    // "canSignIn":true. The values probe edges: an expiry too big for 32 bits, a negative expiry
    // and studio id, an empty studio list that must stay [], and a label whose quotes must be
    // escaped. Adjacent raw strings join with nothing between them.
    const Case cases[] = {
        {SessionView{},
         R"({"phase":{"state":"starting"},"busy":false,"standing":{"said":"nothing"},"canSignIn":true})"},
        {SessionView{{SessionPhase::SignedOut{}}, false, {}, false},
         R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"nothing"},"canSignIn":false})"},
        {SessionView{{SignedIn{"ann", {StudioId{3}, StudioId{-1}}, 1'700'000'000'000, true}}, true, {}},
         R"({"phase":{"state":"signed-in","detail":{"label":"ann","studios":[3,-1],)"
         R"("accessExpiresAtMs":1700000000000,"renewable":true}},"busy":true,"standing":{"said":"nothing"},"canSignIn":true})"},
        {SessionView{{SignedIn{"b", {}, -5, false}}, false, {}},
         R"({"phase":{"state":"signed-in","detail":{"label":"b","studios":[],"accessExpiresAtMs":-5,)"
         R"("renewable":false}},"busy":false,"standing":{"said":"nothing"},"canSignIn":true})"},
        {SessionView{{SessionPhase::Renewing{"ann \"q\""}}, true, {}},
         R"({"phase":{"state":"renewing","detail":{"label":"ann \"q\""}},"busy":true,"standing":{"said":"nothing"},"canSignIn":true})"},
        {SessionView{{SessionPhase::SignedOut{}}, false, {SessionStanding::Ended{}}},
         R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"ended"},"canSignIn":true})"},
        {SessionView{{SessionPhase::SignedOut{}},
                     false,
                     SessionStanding::failed(SignInFault::Refused{
                         refusal_of(direct::DirectError(direct::DirectError::Kind::unrecognized, 403))})},
         R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"failed","detail":{"fault":"refused",)"
         R"("detail":{"code":"unrecognized","detail":{"status":403}}}},"canSignIn":true})"},
        {SessionView{{SessionPhase::SignedOut{}},
                     false,
                     SessionStanding::failed(SignInFault::Accounts{AccountsFault(AccountsFault::Damaged{})})},
         R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"failed","detail":{"fault":"accounts",)"
         R"("detail":{"fault":"damaged"}}},"canSignIn":true})"},
        {SessionView{{SessionPhase::SignedOut{}},
                     false,
                     SessionStanding::failed(SignInFault::NotKept{keychain::KeychainRefusal::refused(-25293)})},
         R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"failed","detail":{"fault":"not-kept",)"
         R"("detail":{"fault":"refused","detail":{"status":-25293}}}},"canSignIn":true})"},
        {SessionView{{SessionPhase::SignedOut{}},
                     false,
                     SessionStanding::failed(SignInFault::Refused{ProviderRefusal{C::studios_not_read}})},
         R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"failed","detail":{"fault":"refused",)"
         R"("detail":{"code":"studios-not-read"}}},"canSignIn":true})"},
        {SessionView{{SessionPhase::SignedOut{}}, false, SessionStanding::failed(SignInFault::NoLogin{})},
         R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"failed","detail":{"fault":"no-login"}},"canSignIn":true})"},
    };
    // EXPECT_EQ records a failure and carries on, so one run shows all the rows that differ.
    for (const Case& c : cases) EXPECT_EQ(write_view(c.view), c.json);
}

TEST(SessionViewJson, GrantErrorsBecomeThePagesWords) {
    using K = direct::DirectError::Kind;
    using C = ProviderRefusal::Code;
    // Two kinds, client_refused and grant_refused, share one page code. Rows without a number
    // expect status 0, and equality covers status too, so a status leaking into those codes would
    // fail. Only unrecognized keeps its number, here 302.
    const std::pair<direct::DirectError, ProviderRefusal> table[] = {
        {K::credentials_refused, {C::credentials_refused}},
        {K::client_refused, {C::client_refused}},
        {K::grant_refused, {C::client_refused}},
        {K::provider_untrusted, {C::provider_untrusted}},
        {K::provider_unavailable, {C::provider_unavailable}},
        {K::unreadable, {C::unreadable}},
        {K::never_sent, {C::never_sent}},
        {K::no_reply, {C::no_reply}},
        {direct::DirectError(K::unrecognized, 302), {C::unrecognized, 302}},
    };
    for (const auto& [error, refusal] : table) EXPECT_EQ(refusal_of(error), refusal);
}

}  // namespace
}  // namespace zev::signin
