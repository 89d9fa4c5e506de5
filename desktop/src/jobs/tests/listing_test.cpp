/*
 * Runs the job listing against a fake platform with a manual clock: pulling pages, joining client
 * names, caching per login, and keeping or dropping the held list. Rig supplies the server,
 * transport, clock and folder, and one Rig can feed several listings that share a cache. A refresh
 * takes its token from the spending, reads jobs and clients, then replaces the held list; restore
 * fills an empty list from the cache, and forget empties it. Scripted answers have to be set
 * before the refresh they are meant for.
 */
#include "desktop/src/jobs/listing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "net/tests/support/fake_spending.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "store/cache/jobs_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::jobs {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using zev::net::testing::FakeSpending;
using zev::provider::testing::FakePlatform;

struct Rig {
    Rig()
        : transport(
              net::Transport::make(::zev::provider::testing::test_user_agent(), net::TransportLimits{5s, 5s}).value()) {
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens.insert("t1");
            // One job for each status: created and published must both be fetched, and the
            // archived one must not turn up in the list. Client 8 is the one job 1 points to.
            s.jobs = {{1, "Spring", "oak-1", "created", "2026-05-04", 8, 120},
                      {2, "Summer", "oak-2", "published", std::nullopt, std::nullopt, std::nullopt},
                      {3, "Gone", "oak-3", "archived", std::nullopt, std::nullopt, std::nullopt}};
            s.contractees = {{8, "Oak School"}};
        });
    }
    // With no folder the listing has no cache, so what it holds comes from its pulls.
    Listing listing(std::optional<Where> where) {
        return Listing(std::move(where), transport, provider::GotPhoto::at(fake.base()), clock);
    }
    // Counts job pages by their path, leaving out the other requests a refresh makes.
    std::size_t jobs_requests() const {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.target.starts_with("/v4/jobs") ? 1 : 0;
        return n;
    }

    FakePlatform fake;
    net::Transport transport;
    zev::net::testing::ManualClock clock;
    fs::testing::TempDir dir;
};

TEST(JobsListing, RefreshPullsCachesAndRestoreNeverReplacesAHeldList) {
    Rig rig;
    auto where = Where::under(rig.dir.path());
    auto listing = rig.listing(where);
    int settled = 0;
    listing.on_settled([&] { ++settled; });

    // Nothing is cached yet, which gives an empty view without a refusal. It still counts as
    // settled, so the refresh below brings the total to 2.
    auto empty = listing.restore(std::string("ann"), "", "2026-05-10");
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.held, 0u);
    EXPECT_FALSE(empty.pulled_at_ms);
    EXPECT_FALSE(empty.refusal);

    FakeSpending spending(net::LoginToken{"ann", "t1"});
    // The clock moves when told to, so this is the exact time the pull will carry.
    const auto asked_at = rig.clock.wall_ms();
    auto view = listing.refresh(spending, "", "2026-05-10");
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0].id, JobId{1});
    EXPECT_EQ(view.rows[0].lead, "Oak School");
    // From 2026-05-04 to 2026-05-10 is 6 days, which puts the job in the past band.
    EXPECT_EQ(view.rows[0].day->days_ago, 6);
    EXPECT_EQ(view.rows[0].band, Band::past);
    EXPECT_EQ(view.pulled_at_ms, asked_at);
    EXPECT_FALSE(view.refusal);
    EXPECT_EQ(settled, 2);
    EXPECT_EQ(listing.job(JobId{2})->name, "Summer");
    EXPECT_FALSE(listing.job(JobId{3}));

    auto cached = store::cache::jobs_cache::read(where.jobs / "ann" / "jobs.json");
    ASSERT_TRUE(cached.held);
    EXPECT_EQ(cached.held->jobs, listing.listed());
    EXPECT_EQ(cached.held->pulled_at_ms, asked_at);

    // A restore after the pull keeps the pulled list; after forget it loads the cache.
    auto other = rig.listing(where);
    rig.clock.advance(1h);
    // Writes a cache one hour newer than the list the first listing holds. That listing's restore
    // still answers asked_at; after forget() it reads the newer file, asked_at plus 3,600,000 ms.
    other.refresh(spending, "", "2026-05-10");
    EXPECT_EQ(listing.restore(std::string("ann"), "", "2026-05-10").pulled_at_ms, asked_at);
    listing.forget();
    EXPECT_TRUE(listing.listed().empty());
    // The search text narrows the rows and ignores case, while held goes on counting the whole
    // list: 1 row of 2 held.
    auto restored = listing.restore(std::string("ann"), "summer", "2026-05-10");
    EXPECT_EQ(restored.pulled_at_ms, asked_at + 3'600'000);
    EXPECT_EQ(restored.held, 2u);
    ASSERT_EQ(restored.rows.size(), 1u);
    EXPECT_EQ(restored.rows[0].id, JobId{2});
}

TEST(JobsListing, ShortPagesAreReadOnAndABlankClientNameIsNoName) {
    Rig rig;
    rig.fake.edit([](zev::provider::testing::FakeStudio& s) {
        s.jobs[1].contractee_id = 9;
        s.contractees = {{8, "  "}, {9, "Elm Academy"}};
        // A page shorter than the limit must not be taken for the last one. Elm Academy is second
        // in the client list, so job 2 gets its name only if the client pages are read on as well.
        s.page_cap = 1;  // one job, one client a page, whatever the limit asks
    });
    auto listing = rig.listing(std::nullopt);
    FakeSpending spending(net::LoginToken{"ann", "t1"});
    auto view = listing.refresh(spending, "", "2026-05-10");
    EXPECT_FALSE(view.refusal);
    ASSERT_EQ(view.rows.size(), 2u);
    ASSERT_TRUE(listing.job(JobId{1}));
    // The job stays in the list with an empty client name; the two spaces are not passed on.
    EXPECT_EQ(listing.job(JobId{1})->client_name, "");
    ASSERT_TRUE(listing.job(JobId{2}));
    EXPECT_EQ(listing.job(JobId{2})->client_name, "Elm Academy");
}

TEST(JobsListing, RefusalsAndOneRenewal) {
    // requests counts what reached the server and renewals how often a new token was asked for, so
    // a case fixes the path to its result as well as the result.
    struct Case {
        std::string name;
        std::function<void(FakePlatform&, FakeSpending&)> setup;
        std::optional<JobsRefusal> refusal;
        std::size_t requests;
        int renewals;
    };
    // A 401 or 403 leads to one renewal, and the pull goes on if the token has changed: the same
    // token stops at 1 request, a second 401 at 2. The other failures renew nothing; 429 and 503
    // read as could_not_reach, while 404, garbage and 418 read as nothing_here_mends_it.
    const Case cases[] = {
        {"no session", [](FakePlatform&, FakeSpending& s) { s.hold(std::nullopt); },
         JobsRefusal::would_not_accept_the_login, 0, 0},
        {"401, renewal hands back the same token", [](FakePlatform& f, FakeSpending&) { f.answer_status(401); },
         JobsRefusal::would_not_accept_the_login, 1, 1},
        {"403, renewal brings a new token",
         [](FakePlatform& f, FakeSpending& s) {
             f.answer_status(403);
             // The server has to accept t2 before the renewal hands it out. The 7 requests are the
             // refused one and 6 after it: two pages each of created jobs, published jobs and
             // clients, the second being the empty page that ends the list.
             f.edit([](zev::provider::testing::FakeStudio& st) { st.access_tokens.insert("t2"); });
             s.next_tokens = {"t2"};
         },
         std::nullopt, 7, 1},
        {"401 again after the renewal",
         [](FakePlatform& f, FakeSpending& s) {
             f.answer_status(401, 2);
             s.next_tokens = {"t2"};
         },
         JobsRefusal::would_not_accept_the_login, 2, 1},
        {"429", [](FakePlatform& f, FakeSpending&) { f.answer_rate_limited("5"); }, JobsRefusal::could_not_reach, 1, 0},
        {"503", [](FakePlatform& f, FakeSpending&) { f.answer_status(503); }, JobsRefusal::could_not_reach, 1, 0},
        {"404 on the first page", [](FakePlatform& f, FakeSpending&) { f.answer_status(404); },
         JobsRefusal::nothing_here_mends_it, 1, 0},
        {"garbage", [](FakePlatform& f, FakeSpending&) { f.answer_garbage(); }, JobsRefusal::nothing_here_mends_it, 1,
         0},
        {"418", [](FakePlatform& f, FakeSpending&) { f.answer_status(418); }, JobsRefusal::nothing_here_mends_it, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto listing = rig.listing(std::nullopt);
        FakeSpending spending(net::LoginToken{"ann", "t1"});
        c.setup(rig.fake, spending);
        auto view = listing.refresh(spending, "", "2026-05-10");
        EXPECT_EQ(view.refusal, c.refusal);
        EXPECT_EQ(rig.fake.request_count(), c.requests);
        EXPECT_EQ(spending.renewals, c.renewals);
        if (c.refusal) {
            EXPECT_TRUE(view.rows.empty());
        }
    }

    Rig offline;
    FakeSpending spending(net::LoginToken{"ann", "t1"});
    auto listing =
        Listing(std::nullopt, offline.transport, provider::GotPhoto::at("http://127.0.0.1:1/v4"), offline.clock);
    // There is no fake server behind this address, so the failure is in connecting and not in an
    // answer.
    EXPECT_EQ(listing.refresh(spending, "", "").refusal, JobsRefusal::could_not_reach);
}

TEST(JobsListing, AFailedRefreshKeepsTheHeldListAndALoginChangeDropsThePull) {
    Rig rig;
    auto listing = rig.listing(std::nullopt);
    FakeSpending spending(net::LoginToken{"ann", "t1"});
    auto first = listing.refresh(spending, "", "2026-05-10");
    rig.fake.answer_status(500);
    auto failed = listing.refresh(spending, "", "2026-05-10");
    EXPECT_EQ(failed.refusal, JobsRefusal::could_not_reach);
    EXPECT_EQ(failed.rows, first.rows);
    EXPECT_EQ(failed.pulled_at_ms, first.pulled_at_ms);

    FakeSpending leaving(net::LoginToken{"ann", "t1"});
    // The session turns from ann to bob after the first ask, while the pull is under way. A list
    // fetched for ann must not be held for bob, so it is dropped, and without a refusal.
    leaving.after_asks = 1;
    leaving.then = net::LoginToken{"bob", "b1"};
    // Starts from an empty list, so anything held afterwards would have come from this pull.
    listing.forget();
    auto dropped = listing.refresh(leaving, "", "2026-05-10");
    EXPECT_EQ(dropped.held, 0u);
    EXPECT_FALSE(dropped.refusal);
}

TEST(JobsListing, TwoRefreshesAtOnceSendOnePull) {
    Rig rig;
    auto listing = rig.listing(std::nullopt);
    FakeSpending spending(net::LoginToken{"ann", "t1"});
    std::promise<void> answered_quickly;
    std::shared_future<void> go = answered_quickly.get_future().share();
    std::atomic<bool> arrived = false;
    // Holds back the first jobs request until go is ready. arrived is set before the wait, so the
    // second refresh starts while the pull is known to be under way. The empty answer ends the
    // created jobs after one page.
    rig.fake.script(zev::provider::testing::Scripted{"/v4/jobs", 200, "[]", {}, {}, 1, [&arrived, go] {
                                                         arrived = true;
                                                         go.wait();
                                                     }});
    JobsView slow;
    std::thread first([&] { slow = listing.refresh(spending, "", "2026-05-10"); });
    EXPECT_TRUE(zev::spin_until([&] { return arrived.load(); }));
    auto quick = listing.refresh(spending, "", "2026-05-10");
    // Has to come before join(), or the first thread would wait for ever.
    answered_quickly.set_value();
    first.join();
    // The second refresh returned the view as it stood, with no pull time yet, and did not wait
    // for the first.
    EXPECT_FALSE(quick.pulled_at_ms);
    EXPECT_TRUE(slow.pulled_at_ms);
    EXPECT_EQ(rig.jobs_requests(), 3u);  // created page 1 (held back), published pages 1 and 2
}

TEST(JobsListing, AnUnwritableCacheOrAnUnsafeLoginStillRefreshes) {
    Rig rig;
    auto where = Where::under(rig.dir.path());
    std::filesystem::create_directories(where.jobs.parent_path());
    {
        // A plain file stands where the jobs folder should go, so no cache can be made under it.
        // The pull must still give its rows.
        std::ofstream blocker(where.jobs);
    }
    auto listing = rig.listing(where);
    FakeSpending spending(net::LoginToken{"ann", "t1"});
    auto view = listing.refresh(spending, "", "2026-05-10");
    EXPECT_EQ(view.rows.size(), 2u);
    EXPECT_FALSE(view.refusal);

    auto fresh = Where::under(rig.dir / "fresh");
    auto safe = rig.listing(fresh);
    // As a folder name, ".." would lead out of the jobs folder, so nothing is cached for this
    // login: the pull works, no folder appears, and restore finds nothing after forget().
    FakeSpending dots(net::LoginToken{"..", "t1"});
    EXPECT_EQ(safe.refresh(dots, "", "2026-05-10").rows.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(fresh.jobs));
    safe.forget();
    EXPECT_EQ(safe.restore(std::string(".."), "", "").held, 0u);
}

}  // namespace
}  // namespace zev::jobs
