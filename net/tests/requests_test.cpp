/*
 * Runs Requests and Tokens against a FakePlatform and checks what each reply leads to: a wait, a
 * nap and a retry, a token renewal, or a Halt. A request is built with the current token and sent,
 * and the outcome decides whether it is sent again; read also naps and retries on server errors
 * and missing replies. Waits pass on a ManualClock that records its sleeps, except in the test of
 * ending a nap, which needs SystemClock and a second thread. The token tests call Tokens directly,
 * with FakeSpending as the sign-in side.
 */
#include "net/requests.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <iostream>
#include <thread>

#include "net/tests/support/fake_spending.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "provider/gotphoto.hpp"
#include "net/tests/support/closed_port.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::net {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using provider::testing::FakePlatform;
using testing::FakeSpending;
using testing::ManualClock;

using testing::closed_port;

// One engine and one run over the fake platform, on a manual clock.
struct Rig {
    explicit Rig(std::string base)
        : client(provider::GotPhoto::at(base)),
          transport(Transport::make(::zev::provider::testing::test_user_agent(), TransportLimits{5s, 5s}).value()),
          spending(LoginToken{"ann", "old"}),
          tokens(Tokens::of(spending, "ann")),
          requests(
              transport, clock, [this] { ++notices; }, RequestTuning{}, [this](Clock::Instant) { ++waiters; }),
          run{*tokens, spending, [this] { return halt; }, [this] { return stop; }, pace, pace_mutex, nullptr} {}

    // The token is an argument and not captured, so a request sent again after a renewal is built
    // with the new token.
    RequestBuilder accounts() {
        return [this](std::string_view token) { return client.accounts_request(token); };
    }

    // Members are built in the order they stand here, not in the order of the initializer list.
    // tokens must exist before run dereferences it, and the counters must be set before requests
    // gets callbacks that raise them. Those callbacks capture this, so a Rig has to stay where it
    // was built.
    provider::GotPhoto client;
    Transport transport;
    ManualClock clock;
    FakeSpending spending;
    std::unique_ptr<Tokens> tokens;
    int notices = 0;
    int waiters = 0;
    Requests requests;
    Concurrency pace{10};
    std::mutex pace_mutex;
    // What the run's two interruption checks answer; while both are empty the run carries on. The
    // checks read them at each call, so a test can set one between requests.
    std::optional<Halt> halt;
    std::optional<Halt> stop;
    RunRequests run;
};

TEST(PlatformRequests, RetryAfterForms) {
    struct Case {
        provider::HeaderPairs headers;
        long seconds;
    };
    // The header name matches in any case, and spaces around the number and a leading plus are
    // accepted. A negative, fractional, empty, overflowing or dated value gives the fallback of 60
    // s. With the header given twice the first one decides: "soon" then "5" is 60, not 5.
    const Case cases[] = {
        {{{"Retry-After", "120"}}, 120},
        {{{"retry-after", " 7 "}}, 7},
        {{{"RETRY-AFTER", "+9"}}, 9},
        {{{"Retry-After", "-5"}}, 60},
        {{{"Retry-After", "+"}}, 60},
        {{{"Retry-After", "1.5"}}, 60},
        {{{"Retry-After", ""}}, 60},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 60},
        {{{"Retry-After", "99999999999999999999"}}, 60},
        {{{"Retry-After", "soon"}, {"Retry-After", "5"}}, 60},
        {{}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? "(none)" : c.headers[0].second);
        EXPECT_EQ(retry_after(c.headers, 60s).count(), c.seconds);
    }
}

TEST(PlatformRequests, A429WaitsOutRetryAfterOnTheClockAndHalvesThePace) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("old");
        s.accounts = {12};
    });
    Rig rig(fake.base());
    fake.answer_rate_limited("120");
    auto start = rig.clock.now();
    auto reply = rig.requests.ask(rig.run, rig.accounts());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(fake.request_count(), 2u);
    // The deadline is kept after it has passed. The clock stands exactly on it here, so the 120 s
    // were slept in full before the second request went out.
    EXPECT_EQ(rig.requests.deadline(), start + 120s);
    EXPECT_EQ(rig.clock.elapsed(), 120s);
    EXPECT_EQ(rig.pace.in_flight(), 5u);
    EXPECT_EQ(rig.waiters, 1);

    // A second ask for less than remains of the first keeps the deadline and
    // starts no waiter; both halve the pace.
    const auto now = rig.clock.now();
    rig.requests.asked_to_wait(rig.run, {{"Retry-After", "100"}});
    rig.requests.asked_to_wait(rig.run, {{"Retry-After", "30"}});
    EXPECT_EQ(rig.requests.deadline(), now + 100s);
    // Only the 100 s ask moved the deadline, so waiters goes from 1 to 2. The pace was 5 and falls
    // to 2 and then 1, once for each ask.
    EXPECT_EQ(rig.waiters, 2);
    EXPECT_EQ(rig.pace.in_flight(), 1u);
    rig.requests.asked_to_wait(rig.run, {{"Retry-After", "999999999999"}});
    // An enormous wait is cut to the bound, counted from now. That is still later than the 100 s
    // deadline, so it replaces it and starts a third waiter.
    EXPECT_EQ(rig.requests.deadline(), now + RequestTuning{}.retry_after_bound);
    EXPECT_EQ(rig.waiters, 3);
}

TEST(PlatformRequests, ReadNapsThroughNoReplyThenStops) {
    Rig rig("http://127.0.0.1:" + std::to_string(closed_port()) + "/v4");
    auto read = rig.requests.read(rig.run, rig.accounts());
    EXPECT_EQ(read.error(), Halt::of(Halt::Kind::unreachable));
    // Naps double from 2 s and stop growing at 60 s, where 64 s would have come next. Eight naps
    // lie between nine tries; after the ninth the read gives up without another nap.
    EXPECT_EQ(rig.clock.sleeps(), (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
}

TEST(PlatformRequests, ReadRetriesServerErrorsButAnswersOtherStatusesAtOnce) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) { s.access_tokens.insert("old"); });
    Rig rig(fake.base());
    // Nine 503s are as many as one read will meet, so no 200 can end it early. The Halt carries
    // the last status, unlike the plain unreachable of a read that got no reply.
    fake.answer_status(503, 9);
    EXPECT_EQ(rig.requests.read(rig.run, rig.accounts()).error(), Halt::faulted_with(503));
    EXPECT_EQ(fake.request_count(), 9u);

    // These statuses are answers and not faults: the caller gets the reply itself, after a single
    // request.
    for (std::uint16_t status : {404, 409}) {
        fake.forget_requests();
        fake.answer_status(status);
        auto read = rig.requests.read(rig.run, rig.accounts());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->status, status);
        EXPECT_EQ(fake.request_count(), 1u);
    }

    // A stop asked before the nap is answered without sleeping.
    fake.answer_status(502);
    rig.stop = Halt::of(Halt::Kind::stop);
    // The clock still holds the naps of the first read in this test, so the count is compared with
    // its earlier value and not with zero.
    const std::size_t slept = rig.clock.sleeps().size();
    EXPECT_EQ(rig.requests.read(rig.run, rig.accounts()).error(), Halt::of(Halt::Kind::stop));
    EXPECT_EQ(rig.clock.sleeps().size(), slept);
}

// A reply whose charset this client cannot read loses only its body: a 429
// waits out its Retry-After and a 404 is answered at once, as in UTF-8.
TEST(PlatformRequests, AReplyInACharsetThatCannotBeReadKeepsItsStatusAndHeaders) {
    // The readable charset is the control: both rounds must end with the same statuses, waits and
    // request counts.
    for (const char* charset : {"utf-8", "x-nonsense"}) {
        SCOPED_TRACE(charset);
        const provider::HeaderPairs type{{"Content-Type", std::string("application/json; charset=") + charset}};
        FakePlatform fake;
        fake.edit([](provider::testing::FakeStudio& s) {
            s.access_tokens.insert("old");
            s.accounts = {12};
        });
        Rig rig(fake.base());
        provider::HeaderPairs slow_down = type;
        slow_down.emplace_back("Retry-After", "30");
        fake.script(provider::testing::Scripted{"/v4/accounts", 429, R"({"message":"slow down"})", slow_down});
        const auto start = rig.clock.now();
        auto reply = rig.requests.read(rig.run, rig.accounts());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        // Had the 429 been taken for a missing reply, the read would have napped 2 s and left the
        // deadline unset. Exactly 30 s and a halved pace show that its status and Retry-After were
        // both used.
        EXPECT_EQ(rig.requests.deadline(), start + 30s);
        EXPECT_EQ(rig.clock.elapsed(), 30s);
        EXPECT_EQ(rig.pace.in_flight(), 5u);

        fake.forget_requests();
        fake.script(provider::testing::Scripted{"/v4/accounts", 404, R"({"message":"no such thing"})", type, {}, 9});
        auto missing = rig.requests.read(rig.run, rig.accounts());
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        // A reply taken for lost would be asked for again after a nap. One request, and a clock
        // still at the 30 s of the earlier wait, rule that out.
        EXPECT_EQ(fake.request_count(), 1u);
        EXPECT_EQ(rig.clock.elapsed(), 30s) << "no nap";
    }
}

// The platform keeps answering 503 and the read naps a minute on the system
// clock; Stop, signing out and quitting each end the nap at once, through
// the wake-up the engine rings at every change and closes at quit.
// Both naps of the request path: the back-off after a 503, and the pause
// between renewals while a refused token brings no new one.
TEST(PlatformRequests, StopSignOutAndQuitEndANapAtOnce) {
    enum class Way { stop, sign_out, quit };
    enum class Nap { after_a_server_error, after_a_refused_token };
    struct Case {
        Way way;
        Halt halt;
    };
    // Each of the three ways is tried on both naps, six cases in all, with a new platform and new
    // state for each.
    for (const Nap napping : {Nap::after_a_server_error, Nap::after_a_refused_token})
        for (const Case& c :
             {Case{Way::stop, Halt::of(Halt::Kind::stop)}, Case{Way::sign_out, Halt::of(Halt::Kind::signed_out)},
              Case{Way::quit, Halt::of(Halt::Kind::stop)}}) {
            SCOPED_TRACE(static_cast<int>(napping));
            SCOPED_TRACE(static_cast<int>(c.way));
            FakePlatform fake;
            if (napping == Nap::after_a_server_error) {
                fake.edit([](provider::testing::FakeStudio& s) { s.access_tokens.insert("old"); });
                fake.answer_status(503, 9);
            }
            // Otherwise the platform refuses "old" and renewing brings it back.
            const provider::GotPhoto client = provider::GotPhoto::at(fake.base());
            const Transport transport =
                Transport::make(::zev::provider::testing::test_user_agent(), TransportLimits{5s, 5s}).value();
            // A real clock is needed here, because a manual one would pass the nap at once and
            // leave nothing to interrupt.
            SystemClock clock;
            std::mutex deadline_mutex;
            std::optional<Clock::Instant> until;
            Wakeup wakeup;
            // Both the back-off and the token pause last 60 s, far beyond the 20 s the test
            // allows, so a read that ends in time was woken. The wakeup handed over here is the
            // one the test rings or closes below.
            Requests requests(
                transport, clock, {}, RequestTuning{.nap_base = 60s, .nap_cap = 60s, .token_pause = 60s},
                [](Clock::Instant) {}, WaitDeadline{deadline_mutex, until, wakeup});
            FakeSpending spending(LoginToken{"ann", "old"});
            const auto tokens = Tokens::of(spending, "ann");
            // Atomic because this thread sets it while the reading thread checks it.
            std::atomic<bool> stopped{false};
            const Interruption stop = [&]() -> std::optional<Halt> {
                if (stopped.load()) return Halt::of(Halt::Kind::stop);
                return std::nullopt;
            };
            Concurrency pace{10};
            std::mutex pace_mutex;
            RunRequests run{*tokens, spending, stop, stop, pace, pace_mutex, nullptr};

            std::promise<std::expected<provider::ProviderReply, Halt>> answered;
            auto answer = answered.get_future();
            // Declared after all it uses, so when the scope ends, also through a failed ASSERT,
            // the thread is joined before those objects are destroyed.
            std::jthread reading([&] {
                answered.set_value(
                    requests.read(run, [&](std::string_view token) { return client.accounts_request(token); }));
            });
            // The first 503 is in: the read naps its minute.
            const auto bound = std::chrono::steady_clock::now() + 20s;
            while (fake.request_count() < 1 && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(10ms);
            ASSERT_EQ(fake.request_count(), 1u);
            const auto asked_at = std::chrono::steady_clock::now();
            switch (c.way) {
                case Way::stop:
                    // The flag is set before the ring, so a read that wakes finds the reason to
                    // stop already there. The ring itself carries no reason.
                    stopped = true;
                    wakeup.ring();
                    break;
                case Way::sign_out:
                    // The stop check stays empty in this case, so the read can only learn of the
                    // sign-out from the spending side.
                    spending.hold(std::nullopt);
                    wakeup.ring();
                    break;
                case Way::quit:
                    // No flag is set here: closing the wakeup is by itself enough to end the read
                    // with a stop.
                    wakeup.close();
                    break;
            }
            // Not a timing: a read still napping out its minute fails here (and
            // is stopped, to end after that nap).
            const bool ended = answer.wait_until(bound) == std::future_status::ready;
            // Set whatever the outcome, and before the ASSERT, because leaving the scope joins the
            // thread and a read that nobody stops would go on retrying.
            stopped = true;
            ASSERT_TRUE(ended);
            std::cout << "the nap ended "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               asked_at)
                             .count()
                      << " ms after it was asked to\n";
            EXPECT_EQ(answer.get().error(), c.halt);
            // The woken read ends without asking the platform again.
            EXPECT_EQ(fake.request_count(), 1u);
        }
}

TEST(PlatformRequests, ARefusedTokenIsRenewedOnceAndTheRequestSentAgain) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("new");
        s.accounts = {12};
    });
    Rig rig(fake.base());
    rig.spending.next_tokens = {"new"};
    // ask_spending returns the token beside the reply. A 200 does not by itself mark that token as
    // proven, which is why the refusal further down ends in login_refused and not in a second
    // renewal.
    auto answered = rig.requests.ask_spending(rig.run, rig.accounts());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->first.status, 200);
    EXPECT_EQ(answered->second, "new");
    EXPECT_EQ(rig.spending.renewals, 1);
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(provider::header_value(seen[1].headers, "Authorization"), "Bearer new");
    EXPECT_EQ(rig.notices, 2);  // renewing began, renewing ended

    // The renewed token refused before it proved itself: the login is refused.
    fake.edit([](provider::testing::FakeStudio& s) { s.access_tokens.clear(); });
    EXPECT_EQ(rig.requests.ask(rig.run, rig.accounts()).error(), Halt::of(Halt::Kind::login_refused));
    EXPECT_EQ(rig.spending.renewals, 1);
}

TEST(PlatformRequests, ATokenNotPermittedIsRenewedLikeARefusedOne) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        // Both tokens are accepted, so the single 403 is the only thing that can set off the
        // renewal.
        s.access_tokens = {"old", "new"};
        s.accounts = {12};
    });
    fake.answer_status(403, 1, "/v4/accounts");
    Rig rig(fake.base());
    rig.spending.next_tokens = {"new"};
    auto answered = rig.requests.ask_spending(rig.run, rig.accounts());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->first.status, 200);
    EXPECT_EQ(answered->second, "new");
    EXPECT_EQ(rig.spending.renewals, 1);
}

TEST(AccessTokens, OneRenewalPerRefusedToken) {
    ManualClock clock;
    FakeSpending spending(LoginToken{"ann", "t1"});
    auto tokens = Tokens::of(spending, "ann");
    ASSERT_TRUE(tokens);
    // Tokens belong to one login: nothing is returned when the session held is another's.
    EXPECT_FALSE(Tokens::of(spending, "bob"));
    spending.next_tokens = {"t2", "t3"};

    // The caller names the token that was refused. Several requests can be refused over the same
    // token, and only the first report renews it; the second finds t2 current and returns at once,
    // leaving t3 unused.
    ASSERT_TRUE(tokens->refused("t1", spending, clock, {}, {}, 60s));
    ASSERT_TRUE(tokens->refused("t1", spending, clock, {}, {}, 60s));  // already replaced: try again
    EXPECT_EQ(spending.renewals, 1);
    EXPECT_EQ(tokens->current(spending, {}), "t2");
    // t2 came from a renewal and has not been proven, so its refusal counts against the login and
    // no renewal is tried.
    EXPECT_EQ(tokens->refused("t2", spending, clock, {}, {}, 60s).error(), Halt::of(Halt::Kind::login_refused));

    tokens->proven("t1");  // no longer current: changes nothing
    EXPECT_EQ(tokens->refused("t2", spending, clock, {}, {}, 60s).error(), Halt::of(Halt::Kind::login_refused));
    tokens->proven("t2");
    // Once proven, t2 may be renewed like any token that used to work, and t3 takes its place.
    ASSERT_TRUE(tokens->refused("t2", spending, clock, {}, {}, 60s));
    EXPECT_EQ(tokens->current(spending, {}), "t3");
    EXPECT_EQ(tokens->renewing(), 0);
}

TEST(AccessTokens, ARenewalThatBringsNothingWaitsUntilInterrupted) {
    ManualClock clock;
    FakeSpending spending(LoginToken{"ann", "t1"});
    auto tokens = Tokens::of(spending, "ann");
    int checks = 0;
    std::int32_t renewing_seen = 0;
    Interruption interrupted = [&]() -> std::optional<Halt> {
        // Sampled inside the check because that runs while refused is still waiting; by the time
        // refused returns, the count is back to 0.
        renewing_seen = std::max(renewing_seen, tokens->renewing());
        if (++checks == 3) return Halt::of(Halt::Kind::stop);
        return std::nullopt;
    };
    EXPECT_EQ(tokens->refused("t1", spending, clock, {}, interrupted, 60s).error(), Halt::of(Halt::Kind::stop));
    // next_tokens is empty, so each renewal leaves t1 in place. The check comes after the renewal
    // and before the sleep: renew, check, sleep, renew, check, sleep, renew, check, stop. That
    // makes three renewals but two sleeps.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{60s, 60s}));
    EXPECT_EQ(spending.renewals, 3);
    EXPECT_EQ(renewing_seen, 1);
    EXPECT_EQ(tokens->renewing(), 0);
}

TEST(AccessTokens, SigningOutAndSigningBackIn) {
    ManualClock clock;
    FakeSpending spending(LoginToken{"ann", "t1"});
    auto tokens = Tokens::of(spending, "ann");
    spending.sign_out_on_renewal = true;
    EXPECT_EQ(tokens->refused("t1", spending, clock, {}, {}, 60s).error(), Halt::of(Halt::Kind::signed_out));
    // With nobody signed in there is nothing to renew, so this second refusal leaves the count at
    // 1.
    EXPECT_EQ(tokens->refused("t1", spending, clock, {}, {}, 60s).error(), Halt::of(Halt::Kind::signed_out));
    EXPECT_EQ(spending.renewals, 1);
    EXPECT_EQ(tokens->current(spending, {}).error(), Halt::of(Halt::Kind::signed_out));
    EXPECT_EQ(tokens->still_spending(spending), Halt::of(Halt::Kind::signed_out));

    spending.sign_out_on_renewal = false;
    // The same login signing in again revives the same Tokens object, which takes up the new
    // session's token.
    spending.hold(LoginToken{"ann", "t9"});
    EXPECT_FALSE(tokens->still_spending(spending));
    EXPECT_EQ(tokens->current(spending, {}), "t9");
    spending.next_tokens = {"t10"};
    // t9 came from a sign-in and not from a renewal, so it may be renewed without having been
    // proven first.
    ASSERT_TRUE(tokens->refused("t9", spending, clock, {}, {}, 60s));

    spending.hold(LoginToken{"bob", "b1"});
    // Another login's session counts as signed out here, so ann's run never spends bob's token.
    EXPECT_EQ(tokens->current(spending, {}).error(), Halt::of(Halt::Kind::signed_out));
    // The interruption is answered ahead of the sign-out, although both hold.
    EXPECT_EQ(tokens->current(spending, [] { return std::optional<Halt>(Halt::of(Halt::Kind::no_stop)); }).error(),
              Halt::of(Halt::Kind::no_stop));
}

TEST(AccessTokens, AfterARefusalAnswersOnlyADifferentToken) {
    ManualClock clock;
    FakeSpending spending(LoginToken{"ann", "t1"});
    // The renewal brought nothing, so t1 is still held, and handing back the token just refused
    // would only have it refused again.
    EXPECT_FALSE(after_a_refusal(spending, clock, "t1"));
    spending.next_tokens = {"t2"};
    EXPECT_EQ(after_a_refusal(spending, clock, "t1"), (LoginToken{"ann", "t2"}));
}

}  // namespace
}  // namespace zev::net
