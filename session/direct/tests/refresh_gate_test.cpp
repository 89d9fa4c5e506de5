#include "session/direct/refresh_gate.hpp"

#include <gtest/gtest.h>

namespace zev::direct {
namespace ZEV_TEST_FILE {

using K = DirectError::Kind;

const TokenEndpoint endpoint{"http://127.0.0.1:1/oauth/access_token", "core.jobs.read core.jobs.write"};
const ClientPair pair{"id", "secret"};

account::AccountId id(const char* text) { return *account::AccountId::make(text); }

direct_session::DirectSession session(std::optional<std::string> refresh = "r-1", const char* account = "acct-1") {
    return direct_session::DirectSession{
        id(account), account::Provider::got_photo, {StudioId{7}}, "a-1", "Bearer", 5'000, refresh};
}

// Runs a renewal up to the release of its request.
PendingRefresh released(const RefreshGate& gate, const direct_session::DirectSession& s) {
    auto held = gate.claim(s.account);
    EXPECT_TRUE(held);
    auto pending = begin_refresh(s, endpoint, pair, *held);
    EXPECT_TRUE(pending);
    auto request = pending->confirm_persisted(pending->spent());
    EXPECT_TRUE(request);
    return std::move(*pending);
}

TEST(RefreshGate, OneClaimPerAccountUntilEveryHolderIsGone) {
    RefreshGate gate;
    auto first = gate.claim(id("acct-1"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(gate.claim(id("acct-1")));
    EXPECT_TRUE(gate.claim(id("acct-2"))) << "accounts are independent";

    auto pending = begin_refresh(session(), endpoint, pair, *first);
    ASSERT_TRUE(pending);
    first.reset();
    EXPECT_FALSE(gate.claim(id("acct-1"))) << "the pending renewal still holds the claim";
    Settlement settlement = std::move(*pending).settle(NotSent{}, 0);
    EXPECT_FALSE(gate.claim(id("acct-1"))) << "and then the settlement";
    {
        Settlement dropped = std::move(settlement);
    }
    EXPECT_TRUE(gate.claim(id("acct-1")));
}

TEST(RefreshGate, BeginRefusesInOrder) {
    RefreshGate gate;
    auto other = gate.claim(id("acct-2"));
    auto mine = gate.claim(id("acct-1"));
    EXPECT_EQ(begin_refresh(session(std::nullopt), endpoint, pair, *other).error(),
              direct_session::SessionRefusal::not_held);
    EXPECT_EQ(begin_refresh(session(std::nullopt), endpoint, pair, *mine).error(),
              direct_session::SessionRefusal::no_refresh_token);
    auto pending = begin_refresh(session(), endpoint, pair, *mine);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->prior(), session());
    EXPECT_EQ(pending->spent(), session(std::nullopt));
}

TEST(RefreshGate, ReleasesOnlyWhatIsFiledAndOnlyOnce) {
    RefreshGate gate;
    auto held = gate.claim(id("acct-1"));
    auto pending = begin_refresh(session(), endpoint, pair, *held);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->confirm_persisted(session()).error(), direct_session::SessionRefusal::not_as_filed);
    auto request = pending->confirm_persisted(session(std::nullopt));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, refresh_grant_request(endpoint, pair, "r-1").body);
    EXPECT_EQ(pending->confirm_persisted(session(std::nullopt)).error(),
              direct_session::SessionRefusal::already_released);
}

TEST(RefreshGate, SettleWithoutReleaseIsUnsent) {
    RefreshGate gate;
    auto held = gate.claim(id("acct-1"));
    auto pending = begin_refresh(session(), endpoint, pair, *held);
    ASSERT_TRUE(pending);
    Settlement s = std::move(*pending).settle(Replied{200, R"({"access_token":"n","expires_in":60})"}, 0);
    EXPECT_TRUE(std::holds_alternative<Settlement::Unsent>(s.outcome));
    EXPECT_EQ(s.session, session());
}

TEST(RefreshGate, SettlementTable) {
    struct Case {
        const char* what;
        SendOutcome sent;
        int outcome;  // index into Settlement::Outcome
        std::optional<DirectError> error;
        bool prior;       // the session to file is the prior one
        bool spent_kept;  // the token stays spent in this process
    };
    const Case cases[] = {
        {"never sent", NotSent{}, 1, std::nullopt, true, false},
        {"no reply", Unanswered{}, 3, K::no_reply, false, true},
        {"invalid_client", Replied{400, R"({"error":"invalid_client"})"}, 2, K::client_refused, true, false},
        {"unauthorized_client", Replied{400, R"({"error":"unauthorized_client"})"}, 3, K::grant_refused, false, true},
        {"invalid_grant", Replied{401, R"({"error":"invalid_grant"})"}, 3, K::credentials_refused, false, true},
        {"unavailable", Replied{503, ""}, 3, K::provider_unavailable, false, true},
    };
    for (const Case& c : cases) {
        RefreshGate gate;
        PendingRefresh pending = released(gate, session());
        Settlement s = std::move(pending).settle(c.sent, 0);
        EXPECT_EQ(s.outcome.index(), static_cast<std::size_t>(c.outcome)) << c.what;
        if (auto* kept = std::get_if<Settlement::TokenKept>(&s.outcome)) {
            EXPECT_EQ(kept->error, *c.error) << c.what;
        }
        if (auto* lost = std::get_if<Settlement::TokenSpent>(&s.outcome)) {
            EXPECT_EQ(lost->error, *c.error) << c.what;
        }
        EXPECT_EQ(s.session, c.prior ? session() : session(std::nullopt)) << c.what;
        {
            Settlement dropped = std::move(s);
        }
        auto again = gate.claim(id("acct-1"));
        ASSERT_TRUE(again) << c.what;
        auto next = begin_refresh(session(), endpoint, pair, *again);
        if (c.spent_kept) {
            EXPECT_EQ(next.error(), direct_session::SessionRefusal::already_spent) << c.what;
        } else {
            EXPECT_TRUE(next) << c.what;
        }
    }
}

TEST(RefreshGate, AGrantRenewsTheSpentSessionAndAReturnedTokenStaysUsable) {
    RefreshGate gate;
    Settlement same =
        released(gate, session())
            .settle(Replied{200, R"({"access_token":"a-2","expires_in":200000,"refresh_token":"r-1"})"}, 1'000);
    ASSERT_TRUE(std::holds_alternative<Settlement::Renewed>(same.outcome));
    EXPECT_EQ(
        same.session,
        (direct_session::DirectSession{
            id("acct-1"), account::Provider::got_photo, {StudioId{7}}, "a-2", "Bearer", 1'000 + 180'000'000, "r-1"}));
    direct_session::DirectSession renewed = same.session;
    {
        Settlement dropped = std::move(same);
    }
    Settlement next =
        released(gate, renewed)
            .settle(Replied{200, R"({"access_token":"a-3","token_type":"mac","expires_in":60,"refresh_token":"r-2"})"},
                    0);
    ASSERT_TRUE(std::holds_alternative<Settlement::Renewed>(next.outcome));
    EXPECT_EQ(next.session.refresh_token, "r-2");
    EXPECT_EQ(next.session.token_type, "mac");
    {
        Settlement dropped = std::move(next);
    }
    auto held = gate.claim(id("acct-1"));
    EXPECT_EQ(begin_refresh(renewed, endpoint, pair, *held).error(), direct_session::SessionRefusal::already_spent)
        << "the replaced token stays spent";
}

}  // namespace
}  // namespace zev::direct
