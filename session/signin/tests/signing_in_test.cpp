// Signing in, renewing and ending the session against the loopback fake of
// the platform, with the keychain in memory.

#include "session/signin/signing_in.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/keys.hpp"
#include "session/keychain/tests/support/memory_store.hpp"
#include "session/signin/commands.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::signin {
namespace ZEV_TEST_FILE {

using keychain::testing::MemoryStore;
using C = ProviderRefusal::Code;

// One fixed time in milliseconds since the epoch is passed to the calls, so expiries can be
// compared exactly.
constexpr std::int64_t now = 1'700'000'000'000;
// These credentials match the client that World registers with the fake platform, and they appear
// again in the grant bodies checked below.
const std::string pair_text = R"({"client_id":"desk","client_secret":"s3cret"})";

// Scripts one reply for requests whose target starts with prefix. The before hook runs while the
// caller still waits for that reply, which is how the tests look at or change the sign-in state in
// the middle of a request.
provider::testing::Scripted answer(std::string prefix, std::uint16_t status, std::string body,
                                   std::function<void()> before = {}) {
    provider::testing::Scripted scripted;
    scripted.prefix = std::move(prefix);
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.before = std::move(before);
    return scripted;
}

// The three parts are the phase, the busy flag and the standing. An empty standing means there is
// nothing to tell the user.
const SessionView signed_out_view{{SessionPhase::SignedOut{}}, false, {}};

SessionView failed_view(SignInFault::Arm fault) {
    // A failure is a standing next to the signed-out phase, not a phase of its own.
    return SessionView{{SessionPhase::SignedOut{}}, false, SessionStanding::failed(std::move(fault))};
}

SessionView refused_view(C code) { return failed_view(SignInFault::Refused{ProviderRefusal{code}}); }

// The pointer looks into the given view and is null in any other phase, so the view must outlive
// its use. Where a test passes a temporary, it just checks the pointer for null.
const SignedIn* signed_in(const SessionView& view) { return std::get_if<SignedIn>(&view.phase.arm); }

// One copy of the application: its keychain, lock file and sign-in state.
struct Copy {
    // The store, the platform and the lock path come from outside, so two copies built on the same
    // ones compete as two running applications would.
    Copy(provider::testing::FakePlatform& platform, MemoryStore& store, const std::filesystem::path& lock)
        : items(store),
          secrets(items, lock),
          signing_in(SigningIn::Setup{secrets, direct::TokenEndpoint{platform.token_url()}, platform.base(), transport,
                                      *DeliveredPair::read(pair_text), &items}) {}
    keychain::Items items;
    Keychain secrets;
    // Members are built in declaration order, so transport has to stand before signing_in, which
    // is handed it during construction.
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    SigningIn signing_in;
};

// The store is kept outside copy, so a test can build a second Copy on it or make its calls fail.
// The platform and the folder also come first because copy takes the token address and the lock
// path from them.
struct World {
    provider::testing::FakePlatform platform;
    fs::testing::TempDir dir;
    MemoryStore store;
    Copy copy{platform, store, dir / "refresh.lock"};
    SigningIn& signing_in = copy.signing_in;

    World() {
        platform.edit([](provider::testing::FakeStudio& s) {
            // The login has a space and a plus sign so that the form encoding of the grant is
            // tested too.
            s.users.push_back({"ann lee+1", "pw"});
            s.accounts = {11, 12};
            s.oauth_clients = {{"desk", "s3cret"}};
        });
    }

    std::vector<provider::testing::Received> token_requests() const {
        std::vector<provider::testing::Received> out;
        // Matches by prefix so that a query string after the path would still count. Requests for
        // studios are left out, which lets tests count grants alone.
        for (auto& r : platform.requests())
            if (r.target.starts_with("/oauth/access_token")) out.push_back(r);
        return out;
    }

    std::optional<account::AccountIndex> index() { return copy.secrets.accounts().get().value(); }

    // Files a session for `label` (selected) as an earlier launch would have.
    HeldSession file(const char* account, std::int64_t expires_at, std::optional<std::string> refresh,
                     const char* label = "ann lee+1") {
        HeldSession held{direct_session::DirectSession{*account::AccountId::make(account),
                                                       account::Provider::got_photo,
                                                       {StudioId{11}},
                                                       "access-0",
                                                       "Bearer",
                                                       expires_at,
                                                       refresh},
                         *DeliveredPair::read(pair_text)};
        // Starts from an empty index, so calling this replaces any list filed before with the
        // single account given here.
        account::AccountIndex index;
        index.upsert(account::AccountRecord{held.session.account, account::Provider::got_photo, {StudioId{11}}, label});
        EXPECT_TRUE(copy.secrets.file_accounts(index).get());
        EXPECT_TRUE(copy.secrets.file_session(held).get());
        // The fake platform must know the refresh token too, otherwise the renewal would be
        // refused as invalid_grant.
        if (refresh) platform.edit([&](provider::testing::FakeStudio& s) { s.refresh_tokens.insert(*refresh); });
        return held;
    }
};

TEST(SignIn, FilesTheSessionAndTheAccountAndMintsTheDeviceSeed) {
    World w;
    EXPECT_EQ(w.signing_in.view(), SessionView{}) << "a fresh state is starting, not busy, saying nothing";

    // The zero-width space and the blanks around the login are cut before it is sent, filed or
    // shown, while the inner space stays.
    const SessionView view = w.signing_in.sign_in("\u200B ann lee+1 ", "pw", now);
    ASSERT_TRUE(signed_in(view)) << write_view(view);
    // The fake grants one hour, so the expiry is now plus 3'600'000 ms. The final true says a
    // refresh token is filed, and so the session can be renewed.
    EXPECT_EQ(*signed_in(view), (SignedIn{"ann lee+1", {StudioId{11}, StudioId{12}}, now + 3'600'000, true}));
    EXPECT_FALSE(view.busy);

    const auto grants = w.token_requests();
    ASSERT_EQ(grants.size(), 1u);
    // In the form body a space turns into + and a real plus into %2B, so "ann lee+1" is sent as
    // ann+lee%2B1.
    EXPECT_EQ(grants[0].body,
              "grant_type=password&username=ann+lee%2B1&password=pw&scope=core.jobs.read+core.jobs.write"
              "&client_id=desk&client_secret=s3cret");

    auto index = w.index();
    ASSERT_TRUE(index && index->current());
    EXPECT_EQ(index->current()->label, "ann lee+1");
    auto spend = w.signing_in.token_to_spend();
    ASSERT_TRUE(spend);
    // The login that goes with a token is the account's handle, not the name the user typed.
    EXPECT_EQ(spend->login, index->current()->id.text());
    EXPECT_EQ(spend->token, "access-1");
    EXPECT_EQ(w.signing_in.holding_login(), index->current()->id.text());
    EXPECT_TRUE(w.store.text(keychain::device_seed_item)) << "the device identity exists from the first sign-in";

    // Signing in again with the same login (spaces cut) reuses its account;
    // other letter case is another login.
    const account::AccountId first = index->current()->id;
    ASSERT_TRUE(signed_in(w.signing_in.sign_in("ann lee+1", "pw", now)));
    EXPECT_EQ(w.index()->current()->id, first);
    EXPECT_EQ(w.index()->accounts.size(), 1u);
    w.platform.edit([](provider::testing::FakeStudio& s) { s.users.push_back({"ANN LEE+1", "pw"}); });
    ASSERT_TRUE(signed_in(w.signing_in.sign_in("ANN LEE+1", "pw", now)));
    EXPECT_NE(w.index()->current()->id, first);
    EXPECT_EQ(w.index()->accounts.size(), 2u);
}

TEST(SignIn, AnEmptyLoginSendsNothing) {
    World w;
    EXPECT_EQ(w.signing_in.sign_in("\u200B", "pw", now), failed_view(SignInFault::NoLogin{}));
    // A no-break space and a tab are cut as well, so a login of nothing but blanks is empty and
    // fails before any request.
    EXPECT_EQ(w.signing_in.sign_in(" \u200B\u00A0\t", "pw", now), failed_view(SignInFault::NoLogin{}));
    EXPECT_EQ(w.platform.request_count(), 0u);
}

TEST(SignIn, EveryFailureEndsSignedOutWithItsFaultAndFilesNothing) {
    struct Case {
        const char* what;
        provider::testing::Scripted answer;
        const char* password;
        SessionView view;
    };
    // A known error word decides over the status, so invalid_client and invalid_scope blame the
    // client at 400 or 401. The exception is invalid_request, which blames the client at 400 but
    // the credentials at 401, as does a 401 without an error word. A status with no meaning of its
    // own, such as 403, is kept in the view as a number.
    const Case cases[] = {
        {"wrong password", answer("", 0, ""), "wrong", refused_view(C::credentials_refused)},
        {"400 invalid_request", answer("/oauth/access_token", 400, R"({"error":"invalid_request"})"), "pw",
         refused_view(C::client_refused)},
        {"401 invalid_request", answer("/oauth/access_token", 401, R"({"error":"invalid_request"})"), "pw",
         refused_view(C::credentials_refused)},
        {"400 invalid_client", answer("/oauth/access_token", 400, R"({"error":"invalid_client"})"), "pw",
         refused_view(C::client_refused)},
        {"401 invalid_scope", answer("/oauth/access_token", 401, R"({"error":"invalid_scope"})"), "pw",
         refused_view(C::client_refused)},
        // A refused grant type is shown as a refused client.
        {"400 unauthorized_client", answer("/oauth/access_token", 400, R"({"error":"unauthorized_client"})"), "pw",
         refused_view(C::client_refused)},
        {"401 unsupported_grant_type", answer("/oauth/access_token", 401, R"({"error":"unsupported_grant_type"})"),
         "pw", refused_view(C::client_refused)},
        {"400 invalid_grant", answer("/oauth/access_token", 400, R"({"error":"invalid_grant"})"), "pw",
         refused_view(C::credentials_refused)},
        {"401 without an error", answer("/oauth/access_token", 401, "{}"), "pw", refused_view(C::credentials_refused)},
        {"429", answer("/oauth/access_token", 429, ""), "pw", refused_view(C::provider_unavailable)},
        {"extra scope word, no token",
         answer("/oauth/access_token", 200, R"({"scope":"core.jobs.read admin","expires_in":60})"), "pw",
         refused_view(C::provider_untrusted)},
        {"platform down", answer("/oauth/access_token", 503, ""), "pw", refused_view(C::provider_unavailable)},
        // A redirect is not followed, and tells nothing of what became of the
        // grant: no reply.
        {"302 elsewhere", answer("/oauth/access_token", 302, ""), "pw", refused_view(C::no_reply)},
        {"307 elsewhere", answer("/oauth/access_token", 307, ""), "pw", refused_view(C::no_reply)},
        {"403", answer("/oauth/access_token", 403, ""), "pw",
         failed_view(SignInFault::Refused{ProviderRefusal{C::unrecognized, 403}})},
        {"studios fail", answer("/v4/accounts", 500, ""), "pw", refused_view(C::studios_not_read)},
        {"no studio", answer("/v4/accounts", 200, "[]"), "pw", failed_view(SignInFault::NoStudio{})},
    };
    for (const Case& c : cases) {
        World w;
        // The wrong-password case has an empty prefix and no script, so the fake platform checks
        // the password itself.
        if (!c.answer.prefix.empty()) w.platform.script(c.answer);
        EXPECT_EQ(w.signing_in.sign_in("ann lee+1", c.password, now), c.view) << c.what;
        // Holds for 429 and 503 too: a failed grant is not retried. In the two studio cases the
        // grant succeeds and the sign-in fails afterwards.
        EXPECT_EQ(w.token_requests().size(), 1u) << c.what << ": the grant is sent once";
        EXPECT_EQ(w.store.size(), 0u) << c.what << ": nothing is filed";
        EXPECT_FALSE(w.signing_in.token_to_spend()) << c.what;
    }
}

TEST(SignIn, ADamagedAccountListStopsTheSignInAndIsLeftAlone) {
    World w;
    w.store.put(accounts_item, "not json");
    EXPECT_EQ(w.signing_in.sign_in("ann lee+1", "pw", now),
              failed_view(SignInFault::Accounts{AccountsFault(AccountsFault::Damaged{})}));
    EXPECT_EQ(w.store.text(accounts_item), "not json");
    // Neither a session nor a device seed was added next to the damaged list.
    EXPECT_EQ(w.store.size(), 1u);
}

TEST(SignIn, ASignOutDuringTheRequestWinsAndASecondPressWaits) {
    World w;
    std::optional<SessionView> second_press;
    std::optional<SessionView> sign_out;
    // Both calls run inside the hook, while the outer sign-in waits for its reply. That reply is a
    // valid grant, so the sign-out alone is the reason it is thrown away.
    w.platform.script(
        answer("/oauth/access_token", 200, R"({"access_token":"t","expires_in":60,"refresh_token":"r"})", [&] {
            second_press = w.signing_in.sign_in("ann lee+1", "pw", now);
            sign_out = w.signing_in.sign_out();
        }));
    const SessionView view = w.signing_in.sign_in("ann lee+1", "pw", now);
    ASSERT_TRUE(second_press && sign_out);
    EXPECT_TRUE(second_press->busy) << "a second press answers the busy view";
    // The phase is signed out at once, but busy stays true because the outer request hasn't
    // finished.
    EXPECT_EQ(*sign_out, (SessionView{{SessionPhase::SignedOut{}}, true, {}}));
    EXPECT_EQ(view, signed_out_view);
    EXPECT_EQ(w.store.size(), 0u) << "the superseded sign-in files nothing";
    // The second press returned without sending a grant of its own.
    EXPECT_EQ(w.token_requests().size(), 1u);
}

const std::string renewed_grant = R"({"access_token":"access-9","expires_in":3600,"refresh_token":"r-9"})";

// A token reply that also notes the view while the refresh is in the air.
provider::testing::Scripted noting_view(World& w, std::optional<SessionView>& during) {
    // The platform must accept access-9, because the studios are read with the new token right
    // after the renewal.
    w.platform.edit([](provider::testing::FakeStudio& s) { s.access_tokens.insert("access-9"); });
    return answer("/oauth/access_token", 200, renewed_grant, [&] { during = w.signing_in.view(); });
}

TEST(Restore, ASessionOutsideTheWindowIsShownAndNothingSent) {
    World w;
    // The renewal window is 14'400'000 ms, or four hours. One millisecond more than that is
    // outside, and exactly four hours, in the next test, is inside.
    w.file("acct-1", now + 14'400'001, "r-0");
    const SessionView view = w.signing_in.restore(now);
    EXPECT_EQ(view, (SessionView{{SignedIn{"ann lee+1", {StudioId{11}}, now + 14'400'001, true}}, false, {}}));
    EXPECT_EQ(w.platform.request_count(), 0u);
}

TEST(Restore, ASessionInsideTheWindowIsRenewedBehindSignedIn) {
    World w;
    w.file("acct-1", now + 14'400'000, "r-0");
    std::optional<SessionView> during;
    // The hook records the view in the middle of the renewal: the old expiry still stands and the
    // user stays signed in, with busy set.
    w.platform.script(noting_view(w, during));
    const SessionView view = w.signing_in.restore(now);
    ASSERT_TRUE(during);
    EXPECT_EQ(*during, (SessionView{{SignedIn{"ann lee+1", {StudioId{11}}, now + 14'400'000, true}}, true, {}}));
    // The session was filed with studio 11 alone, so studio 12 shows that the list was read again.
    // The new expiry is counted from now: 3600 s gives 3'600'000 ms.
    EXPECT_EQ(view,
              (SessionView{{SignedIn{"ann lee+1", {StudioId{11}, StudioId{12}}, now + 3'600'000, true}}, false, {}}))
        << "renewed, and the studios read again";
    const auto grants = w.token_requests();
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].body,
              "grant_type=refresh_token&refresh_token=r-0&scope=core.jobs.read+core.jobs.write"
              "&client_id=desk&client_secret=s3cret");
    auto filed = w.signing_in.filed_session();
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->held.session.refresh_token, "r-9");
    EXPECT_EQ(filed->held.session.studios, (std::vector<StudioId>{StudioId{11}, StudioId{12}}));
    // The account record and the session both keep the studios, and a renewal has to update the
    // two together.
    EXPECT_EQ(filed->record.studios, filed->held.session.studios);
}

TEST(Restore, ARunOutSessionIsRenewedBehindRenewing) {
    World w;
    // An expiry equal to now already counts as run out. The old access token can't be used, so the
    // view shows Renewing and not SignedIn while the request is out.
    w.file("acct-1", now, "r-0");
    std::optional<SessionView> during;
    w.platform.script(noting_view(w, during));
    const SessionView view = w.signing_in.restore(now);
    ASSERT_TRUE(during);
    EXPECT_EQ(*during, (SessionView{{SessionPhase::Renewing{"ann lee+1"}}, true, {}}));
    ASSERT_TRUE(signed_in(view));
    EXPECT_EQ(w.signing_in.token_to_spend()->token, "access-9");
}

TEST(Restore, EndsWhatCannotBeRenewed) {
    {
        World w;
        EXPECT_EQ(w.signing_in.restore(now), signed_out_view) << "nothing filed";
    }
    {
        World w;
        w.file("acct-1", now, std::nullopt);
        EXPECT_EQ(w.signing_in.restore(now),
                  (SessionView{{SessionPhase::SignedOut{}}, false, {SessionStanding::Ended{}}}));
        EXPECT_FALSE(w.store.text("session.gotphoto.acct-1")) << "a run-out session without refresh token is dropped";
        EXPECT_FALSE(w.index()->selected);
    }
    {
        World w;
        // One minute is left on the access token, yet invalid_grant ends the session at once,
        // without waiting for the expiry.
        w.file("acct-1", now + 60'000, "r-0");
        w.platform.edit([](provider::testing::FakeStudio& s) { s.refresh_tokens.clear(); });  // the platform forgot it
        EXPECT_EQ(w.signing_in.restore(now),
                  (SessionView{{SessionPhase::SignedOut{}}, false, {SessionStanding::Ended{}}}))
            << "invalid_grant ends the session";
        EXPECT_FALSE(w.store.text("session.gotphoto.acct-1"));
        EXPECT_FALSE(w.index()->selected);
        EXPECT_EQ(w.token_requests().size(), 1u);
    }
    {
        World w;
        // The expiry is about 16 hours away, far outside the window, so it is the garbage written
        // over the session, not its age, that signs the user out.
        w.file("acct-1", now + 60'000'000, "r-0");
        w.store.put("session.gotphoto.acct-1", "garbage");
        EXPECT_EQ(w.signing_in.restore(now), signed_out_view);
        EXPECT_FALSE(w.store.text("session.gotphoto.acct-1")) << "an unreadable session item is removed";
    }
}

TEST(Renewal, TwoCopiesSpendTheRefreshTokenOnce) {
    World w;
    // Shares the store, the platform and the lock file with w.copy; the sign-in state is its own.
    Copy other(w.platform, w.store, w.dir / "refresh.lock");
    w.file("acct-1", now + 1'000, "r-0");

    // Both copies find the same session, then wait on the lock file.
    auto outside = hold_lock_file_now(w.dir / "refresh.lock");
    // Holding the lock here keeps both renewals waiting. Without it one thread could finish before
    // the other had read the session, and the race would not be tested.
    ASSERT_TRUE(outside && outside->holds_lock());
    std::optional<SessionView> first;
    std::optional<SessionView> second;
    std::thread a([&] { first = w.signing_in.renew_after_a_refused_token(now); });
    std::thread b([&] { second = other.signing_in.renew_after_a_refused_token(now); });
    EXPECT_TRUE(zev::spin_until([&] { return w.signing_in.view().busy && other.signing_in.view().busy; }));
    // Released just after both copies show busy, so both have begun their renewal by then.
    outside.reset();
    a.join();
    b.join();

    ASSERT_TRUE(first && second);
    EXPECT_TRUE(signed_in(*first)) << write_view(*first);
    EXPECT_TRUE(signed_in(*second)) << write_view(*second);
    std::size_t spent_r0 = 0;
    // The comparison adds 1 for a match and 0 otherwise. Every grant in this test is a renewal, so
    // at() finds the field.
    for (const auto& r : w.token_requests()) spent_r0 += r.form.at("refresh_token") == "r-0";
    EXPECT_EQ(spent_r0, 1u) << "the second copy renews from the first one's session, never from r-0";
    // Both copies must end up with the same filed token. If one went on with an older token, the
    // platform might already have replaced it.
    EXPECT_EQ(w.signing_in.token_to_spend(), other.signing_in.token_to_spend());
}

TEST(Renewal, AfterARefusalGivesANewTokenOrNothing) {
    World w;
    // With over 16 hours left no renewal is due by time, so it is the refused token that causes
    // this one.
    w.file("acct-1", now + 60'000'000, "r-0");
    auto fresh = net::after_a_refusal(w.signing_in, net::SystemClock(), "access-0");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->token, "access-0");
    w.platform.edit([](provider::testing::FakeStudio& s) { s.refresh_tokens.clear(); });
    // invalid_client says nothing about the refresh token, so the session must survive. That
    // differs from invalid_grant, which ends it.
    w.platform.script(answer("/oauth/access_token", 400, R"({"error":"invalid_client"})"));
    EXPECT_FALSE(net::after_a_refusal(w.signing_in, net::SystemClock(), fresh->token))
        << "a refused renewal leaves the refused token filed";
    // The filed token is still the refused one, which is why the call above gives nothing: handing
    // the same token back would just have it refused again.
    EXPECT_EQ(w.signing_in.token_to_spend()->token, fresh->token);
    EXPECT_TRUE(w.signing_in.filed_session()->held.session.refresh_token) << "invalid_client keeps the refresh token";
}

TEST(Renewal, AKeychainThatWillNotFileTheSpentSessionStopsTheSend) {
    World w;
    w.file("acct-1", now, "r-0");
    // Before sending, the renewal files the session without its refresh token, which replaces the
    // existing item. Failing that call stops the renewal before the token leaves the machine.
    w.store.fail(MemoryStore::Call::replace, keychain::StoreFault{false, -25293});
    const SessionView view = w.signing_in.restore(now);
    EXPECT_EQ(view, failed_view(SignInFault::NotKept{keychain::KeychainRefusal::refused(-25293)}));
    EXPECT_EQ(w.token_requests().size(), 0u);
    // The token was not sent, so it can still be used by a later attempt.
    EXPECT_EQ(w.signing_in.filed_session()->held.session.refresh_token, "r-0") << "the token is as good as before";
}

TEST(Renewal, ATokenLostWhileTheAccessTokenLivesKeepsTheSessionUntilItsExpiry) {
    // An unrecognised status spends the refresh token; so does a redirect,
    // which may have reached the platform.
    for (const std::uint16_t status : {403, 302}) {
        SCOPED_TRACE(status);
        World w;
        // One minute is left, so losing the refresh token doesn't sign the user out yet.
        w.file("acct-1", now + 60'000, "r-0");
        w.platform.script(answer("/oauth/access_token", status, ""));
        const SessionView view = w.signing_in.renew_after_a_refused_token(now);
        // The final false is what changed: the session still works until its old expiry but can't
        // be renewed.
        EXPECT_EQ(view, (SessionView{{SignedIn{"ann lee+1", {StudioId{11}}, now + 60'000, false}}, false, {}}));
        EXPECT_FALSE(w.signing_in.filed_session()->held.session.refresh_token) << "the spent session stays filed";
        // At now + 60'000 the expiry is reached and no refresh token is left, so there is nothing
        // to renew with.
        EXPECT_EQ(w.signing_in.restore(now + 60'000),
                  (SessionView{{SessionPhase::SignedOut{}}, false, {SessionStanding::Ended{}}}))
            << "after the expiry the next launch ends it";
    }
}

TEST(Renewal, ASignInStartedMeanwhileSupersedesTheRenewal) {
    World w;
    w.file("acct-1", now + 60'000, "r-0");
    std::optional<SessionView> signed_in_meanwhile;
    // The script answers one request, the renewal's. The sign-in inside the hook gets its grant
    // from the fake platform itself, so its token differs from access-9.
    w.platform.script(answer("/oauth/access_token", 200, renewed_grant, [&] {
        // The renewal holds the lock file: the sign-in does not wait on it.
        signed_in_meanwhile = w.signing_in.sign_in("ann lee+1", "pw", now);
    }));
    const SessionView view = w.signing_in.restore(now);
    ASSERT_TRUE(signed_in_meanwhile && signed_in(*signed_in_meanwhile)) << write_view(*signed_in_meanwhile);
    EXPECT_EQ(view, *signed_in_meanwhile) << "the superseded renewal answers the current view";
    const auto filed = w.signing_in.filed_session();
    ASSERT_TRUE(filed);
    // The renewal's reply arrives after the sign-in has filed its session, and writing it then
    // would overwrite the newer one.
    EXPECT_NE(filed->held.session.access_token, "access-9") << "the renewal's outcome is not filed";
    EXPECT_EQ(filed->held.session.account, w.index()->current()->id);
}

// Records the calls in the order they arrive, so a test can compare the whole sequence. A trailing
// ! marks a forced read of the board.
struct Followers final : SessionFollowers {
    std::vector<std::string> calls;
    void forget_jobs() override { calls.emplace_back("forget_jobs"); }
    void forget_selection() override { calls.emplace_back("forget_selection"); }
    void uploads_signed_out() override { calls.emplace_back("uploads_signed_out"); }
    void read_the_board(bool force) override { calls.emplace_back(force ? "read_the_board!" : "read_the_board"); }
    void forget_logins() override { calls.emplace_back("forget_logins"); }
    void run_uploads_after_sign_in() override { calls.emplace_back("run_uploads"); }
    void close_settings() override { calls.emplace_back("close_settings"); }
};

// The wall clock the fixed clock reads (inside it, `now` names its member).
constexpr std::int64_t fixed_wall_ms = now;

// Time stands still and sleep_until returns at once, so a renewal gets the same expiry as the
// sign-in before it.
struct FixedClock final : net::Clock {
    Instant now() const override { return Instant{}; }
    std::int64_t wall_ms() const override { return fixed_wall_ms; }
    void sleep_until(Instant) override {}
};

TEST(Commands, TellTheRestOfTheApplicationWhoIsSignedIn) {
    World w;
    Followers followers;
    FixedClock clock;
    EXPECT_EQ(session(w.signing_in), SessionView{});
    EXPECT_EQ(restore_session(w.signing_in, followers, clock), signed_out_view);
    // With nothing to restore, the rest of the application is still told to drop what belongs to a
    // login.
    EXPECT_EQ(followers.calls, (std::vector<std::string>{"forget_jobs", "forget_selection", "uploads_signed_out"}));

    followers.calls.clear();
    const SessionView in = sign_in(w.signing_in, followers, clock, " ann lee+1", direct::Password::of("pw"));
    ASSERT_TRUE(signed_in(in));
    // What belonged to the previous login is forgotten before the board is read and uploads run,
    // so neither can mix in old data.
    EXPECT_EQ(followers.calls, (std::vector<std::string>{"forget_jobs", "forget_selection", "forget_logins",
                                                         "read_the_board!", "run_uploads"}));
    // One hour is less than the four-hour window, so the renewal is due straight away. The view is
    // equal because the clock is fixed and the studios are the same.
    EXPECT_EQ(renew_if_due(w.signing_in, clock), in) << "a one-hour token is due: renewed with the same shape";
    EXPECT_EQ(normalize_login(" \u200B ann \u200B "), "ann");
    EXPECT_EQ(normalize_login("\u200B"), "");

    // The keychain keeps the session item: still signed in, told why, settings stay open.
    followers.calls.clear();
    // Signing out has to remove the session item. With that refused, the session would come back
    // at the next launch, so the view must not claim the user is signed out.
    w.store.fail(MemoryStore::Call::remove, keychain::StoreFault{false, -25293});
    const SessionView kept = sign_out(w.signing_in, followers);
    EXPECT_TRUE(signed_in(kept));
    EXPECT_TRUE(std::holds_alternative<SignInFault>(kept.standing.arm));
    // Uploads are stopped before the outcome is known. close_settings is missing here, while a
    // sign-out that succeeds ends with it.
    EXPECT_EQ(followers.calls, (std::vector<std::string>{"uploads_signed_out", "forget_jobs", "forget_selection"}));
    // The selection stays as well, so the account list still agrees with the session that was
    // kept.
    EXPECT_TRUE(w.index()->selected);
}

TEST(Commands, SignOutReleasesTheLoginAndKeepsItsAccount) {
    World w;
    Followers followers;
    ASSERT_TRUE(signed_in(w.signing_in.sign_in("ann lee+1", "pw", now)));
    const account::AccountId id = w.index()->current()->id;
    EXPECT_EQ(sign_out(w.signing_in, followers), signed_out_view);
    EXPECT_EQ(followers.calls.back(), "close_settings");
    EXPECT_FALSE(w.store.text("session.gotphoto." + id.text()));
    // Sign-out removes the session item and clears the selection but leaves the account record in
    // the list.
    EXPECT_FALSE(w.index()->selected);
    EXPECT_EQ(w.index()->accounts.size(), 1u) << "signing in again finds the account's handle";
    EXPECT_FALSE(w.signing_in.holding_login());
    // With no account selected, a restore finds nothing to bring back and reports a plain
    // signed-out view without Ended.
    EXPECT_EQ(w.signing_in.restore(now), signed_out_view);
}

}  // namespace
}  // namespace zev::signin
