/*
 * Checks the shared engine state without any network: transport and platform are null, and the
 * clock is manual. Tests change state through the engine's own methods or directly through its
 * locked slots, then read it back, using the ledgers' change notice to see whether a signal went
 * out. Time is passed in as an argument or fixed by the tuning values, so no test sleeps. The last
 * test needs no engine and works out the tuning arithmetic on the shared constant.
 */
#include "desktop/src/upload/engine/uploads.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "net/tests/support/manual_clock.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;

// Member order matters: the engine is built from `ledgers` and keeps a reference to `clock`, so
// both must be declared before it and are destroyed after it.
struct EngineFixture {
    zev::net::testing::ManualClock clock;
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    Uploads engine{jobs::Where::under("/nowhere"), nullptr, nullptr, ledgers, clock};

    // Whether the change signal fired since the last call.
    bool fired() { return ledgers->changes().next_for(0ms).has_value(); }
};

TEST(UploadEngine, AFreshEngineIsIdle) {
    EngineFixture f;
    auto reading = f.engine.reading.lock();
    EXPECT_EQ(reading->queue, Queue{Queue::Idle{}});
    EXPECT_FALSE(reading->progress);
    EXPECT_TRUE(reading->ended.empty());
    EXPECT_TRUE(reading->stopping.empty());
    EXPECT_EQ(f.engine.running_job.get(), std::nullopt);
    EXPECT_EQ(f.engine.tuning.between_rounds, 15s);
}

TEST(UploadEngine, ProgressChangesOnlyARunningJobAndAlwaysSignals) {
    EngineFixture f;
    // With no job progressing the callback is skipped, so the 9 lands nowhere, yet the signal
    // still fires because `progress` goes through `note`.
    f.engine.progress([](Progressing& p) { p.finished = 9; });
    EXPECT_TRUE(f.fired());
    EXPECT_FALSE(f.engine.reading.lock()->progress);

    f.engine.note([](Reading& r) {
        r.queue = Queue{Queue::Running{JobId{3}}};
        r.progress = Progressing::of(JobId{3});
    });
    EXPECT_TRUE(f.fired());
    f.engine.progress([](Progressing& p) { ++p.finished; });
    EXPECT_TRUE(f.fired());
    EXPECT_EQ(f.engine.reading.lock()->progress->finished, 1u);
    // The previous call took the signal, and reading the state raises none.
    EXPECT_FALSE(f.fired());
}

TEST(UploadEngine, DiscardedIsExactOnJobAndPress) {
    EngineFixture f;
    // Presses are keyed by the pair, so discarding press 2 of job 5 leaves its press 3 live.
    // Dropped digests are counted in a separate map, which this insert does not touch.
    f.engine.discards.lock()->insert({JobId{5}, 2});
    EXPECT_TRUE(f.engine.discarded(JobId{5}, 2));
    EXPECT_FALSE(f.engine.discarded(JobId{5}, 3));
    EXPECT_FALSE(f.engine.discarded(JobId{6}, 2));
    EXPECT_EQ(f.engine.digests_dropped(JobId{5}), 0u);
}

TEST(UploadEngine, KeptSurveyReadsAgeAt300Seconds) {
    EngineFixture f;
    // The survey's reading is opaque here: a handle that shares its owner.
    const std::shared_ptr<const survey::Provided> provided(std::make_shared<int>(42), nullptr);
    // The handle owns an int but its stored pointer is null, so comparing get() would prove
    // nothing. Two handles share an owner when neither orders before the other.
    auto same = [&](const std::shared_ptr<const survey::Provided>& p) {
        return !p.owner_before(provided) && !provided.owner_before(p);
    };
    const net::Clock::Instant at = f.clock.now();
    f.engine.keep(JobId{1}, KeptRead{"login", "sheet", at, provided});

    EXPECT_TRUE(same(f.engine.kept(JobId{1}, "login", "sheet", at + 299s, true)->first));
    // The limit is inclusive: 299 s is still young, 300 s is stale. With the age check off, the
    // same read comes back with its original stamp.
    EXPECT_FALSE(f.engine.kept(JobId{1}, "login", "sheet", at + 300s, true));
    EXPECT_EQ(f.engine.kept(JobId{1}, "login", "sheet", at + 300s, false)->second, at);
    EXPECT_TRUE(f.engine.kept(JobId{1}, "login", "sheet", at - 10s, true));  // stamped later than now: young
    EXPECT_FALSE(f.engine.kept(JobId{1}, "other", "sheet", at, false));
    EXPECT_FALSE(f.engine.kept(JobId{2}, "login", "sheet", at, false));

    f.engine.forget(JobId{1});
    EXPECT_FALSE(f.engine.kept(JobId{1}, "login", "sheet", at, false));
    f.engine.forget(JobId{9});  // nothing kept: still counted
    auto kept = f.engine.kept_reads.lock();
    EXPECT_EQ(kept->forgets.at(JobId{1}), 1u);
    EXPECT_EQ(kept->forgets.at(JobId{9}), 1u);
}

TEST(UploadEngine, ADroppedRenewalGuardEmptiesTheSlot) {
    EngineFixture f;
    auto first = std::make_shared<std::atomic<std::int32_t>>(1);
    auto second = std::make_shared<std::atomic<std::int32_t>>(2);
    {
        // The slot has no memory of earlier counters. `two` overwrites `first`, then the end of
        // `moved` empties the slot although `second` was in it. `one` was moved from, so its
        // destructor does nothing.
        auto one = ReadRenewals::of(f.engine.renewals, first);
        EXPECT_EQ(*f.engine.renewals.lock(), first);
        auto two = ReadRenewals::of(f.engine.renewals, second);
        EXPECT_EQ(*f.engine.renewals.lock(), second);
        {
            ReadRenewals moved = std::move(one);
        }
        EXPECT_EQ(*f.engine.renewals.lock(), nullptr);
    }
    EXPECT_EQ(*f.engine.renewals.lock(), nullptr);
}

TEST(UploadEngine, KeepsTheTwelveLatestRereads) {
    EngineFixture f;
    for (int i = 0; i < 15; ++i) f.engine.reread(Reread{JobId{1}, AlbumId{i}, i, Rereading::waited});
    auto rereads = f.engine.rereads.lock();
    ASSERT_EQ(rereads->size(), 12u);
    // Fifteen re-reads numbered 0 to 14 go in; 0, 1 and 2 are dropped from the front, leaving 3 to
    // 14.
    EXPECT_EQ(rereads->front().album, AlbumId{3});
    EXPECT_EQ(rereads->back().album, AlbumId{14});
    EXPECT_EQ(rereading_name(Rereading::others_changed), "others-changed");
}

TEST(UploadEngine, AJobStopMakesItsEnd) {
    EXPECT_EQ(Outcome::of(ledger::JobStop::Discarded{}), Outcome{Outcome::Discarded{}});
    EXPECT_EQ(Outcome::of(ledger::JobStop::AlreadyEnded{}), Outcome{Outcome::AlreadyEnded{}});
    EXPECT_EQ(Outcome::of(ledger::JobStop::Superseded{}), Outcome{Outcome::Superseded{}});
    EXPECT_EQ(Outcome::of(ledger::JobStop::JobNotFound{}),
              Outcome{Outcome::Stopped{*ledger::Stopped::of_job(ledger::JobStop::JobNotFound{})}});
}

TEST(EngineTuning, BackOffAndSendLimits) {
    std::vector<std::int64_t> waits;
    for (std::uint32_t k = 1; k <= 8; ++k) waits.push_back(tuning.backoff(k).count());
    // Doubling from 2 s reaches 32, and the next step would be 64, so it is held at 60. The loop
    // ends once the cap is reached, which keeps a huge attempt number cheap.
    EXPECT_EQ(waits, (std::vector<std::int64_t>{2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(tuning.backoff(4000000000u).count(), 60);
    EXPECT_EQ(tuning.send_limit(0), 120000ms);
    EXPECT_EQ(tuning.send_limit(16384), 121000ms);
    // Only 4939776 bytes count: 4939776 × 1000 / 16384 = 301500 ms, plus the fixed 120000 ms.
    EXPECT_EQ(tuning.send_limit(100'000'000), 421500ms);
    EXPECT_EQ(tuning.room_kib(), 524288u);
    EXPECT_EQ(tuning.pace_window_ms(), 5000);
}

}  // namespace
}  // namespace zev::upload::engine
