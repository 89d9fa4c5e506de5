#include "desktop/src/upload/engine/round.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using testing::frame;
using testing::RunFixture;

// Delivery and album planning, scripted per frame name; every call is logged.
struct FakeRoundWork final : RoundWork {
    std::mutex mutex;
    std::vector<std::string> log;
    // Gets the frame's name and the deliveries it has left. The number returned beside the outcome
    // is how many this call used up, and the round takes it off what is left. The default finishes
    // a frame at the cost of one; tests replace it to script other outcomes by name.
    std::function<FrameResult(const std::string& frame, std::uint32_t tries_left, bool fresh)> deliver =
        [](const std::string&, std::uint32_t, bool) { return FrameResult{FrameOutcome{FrameOutcome::Finished{}}, 1}; };
    int rests = 0;

    // Holds the mutex for the push alone, so a script in deliver runs without it and may take as
    // long as it likes. Tests read the log directly, once the round has returned.
    void note(std::string line) {
        std::lock_guard hold(mutex);
        log.push_back(std::move(line));
    }
    FrameResult frame(JobRun& run, const WorkItem& item, std::uint32_t tries_left, bool fresh) override {
        const std::string name = run.name_of(item.work);
        note("frame " + name + " " + std::to_string(tries_left));
        return deliver(name, tries_left, fresh);
    }
    // The end of the album phase with nothing held reads nothing and only adopts.
    std::optional<ledger::Halt> adopt_elsewhere(JobRun&, const std::set<std::string>&) override {
        ++rests;
        note("rest");
        return std::nullopt;
    }
    std::expected<std::vector<AlbumId>, ledger::Halt> album_list(JobRun&) override {
        note("album list");
        return std::vector<AlbumId>{};
    }
    std::expected<naming::AgreedListing, ledger::Halt> listing_of(JobRun&, AlbumId album) override {
        note("listing " + std::to_string(album.value));
        return *naming::AgreedListing::of(album, {}, {});
    }
    std::expected<std::vector<AlbumPhoto>, ledger::Halt> album_photos(JobRun&, AlbumId album) override {
        note("photos " + std::to_string(album.value));
        return std::vector<AlbumPhoto>{};
    }
    Beside beside(JobRun&, AlbumId, const std::vector<AlbumPhoto>&, const std::vector<AlbumPhoto>&,
                  const std::set<std::string>&) override {
        return Beside::as_held;
    }
    void start_checks(JobRun&, Checks&, const std::function<void(CheckResult)>&) override {}
    std::expected<AlbumId, ledger::Halt> make_album(JobRun&, const std::string& name) override {
        note("make " + name);
        // A fixed id, so that later lines can be tied to the album just made: "make New" is
        // followed by "prepare 5".
        return AlbumId{5};
    }
    std::expected<AlbumPrepared, ledger::Halt> prepare_album(JobRun&, AlbumId album, bool, bool) override {
        note("prepare " + std::to_string(album.value));
        return AlbumPrepared{};
    }
};

// The order of the fields matters: ledgers comes before engine because members are built in that
// order and the engine takes it in its constructor. The run is filled in last, in the constructor
// body, from the frames a test passes.
struct RoundFixture : RunFixture {
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    Uploads engine{jobs::Where::under("/nowhere"), nullptr, nullptr, ledgers, clock};
    FakeRoundWork work;
    std::unique_ptr<JobRun> run;
    Tallies tallies;
    Checks checks;

    // The base class is named because the field run hides the inherited function of the same name.
    explicit RoundFixture(std::vector<provider::UploadFrame> frames) { run = RunFixture::run(plan(std::move(frames))); }

    // Gives one item per prepared frame, in plan order and with a count of zero: three frames give
    // Work::at(0), Work::at(1) and Work::at(2).
    std::vector<WorkItem> all() const {
        std::vector<WorkItem> items;
        for (std::size_t i = 0; i < run->prepared.frames.size(); ++i) items.push_back(WorkItem{Work::at(i), 0});
        return items;
    }
    // Tallies and checks go in by reference and the run stays the same, so calling this twice in a
    // test continues the work. That is what lets a test feed end.carried straight back in.
    RoundEnd go(std::vector<WorkItem> items, Need need = {}) {
        return round(engine, *run, work, std::move(items), need, tallies, checks);
    }
    // One photo in flight at a time, so frames go in order.
    void one_at_a_time() {
        for (int i = 0; i < 4; ++i) run->pace.lock()->halve();
    }
};

// With no item to start, the album phase must still reach its end exactly once, and the round must
// return instead of waiting for work.
TEST(EngineRound, NoWorkStillEndsTheAlbumPhase) {
    RoundFixture f({});
    RoundEnd end = f.go({});
    EXPECT_EQ(f.work.rests, 1);
    EXPECT_TRUE(end.ended.empty());
    EXPECT_TRUE(end.carried.empty());
    EXPECT_FALSE(end.halt);
}

// Only "New" is still to be made, so b has to wait for its album while a and c are ready. The
// items go in as 1, 0, 2 and are carried as 0, 2, 1: ready ones first, each with the count it came
// with. The log stays empty, so not even the album phase starts under a halt.
TEST(EngineRound, AHaltBeforeTheRoundCarriesEverythingReadyFirst) {
    RoundFixture f({frame("a", {}, "Class"), frame("b", {}, "New"), frame("c", {}, "Class")});
    f.run->to_make.lock()->emplace("new", "New");
    f.run->halt(ledger::Halt::job(ledger::JobStop::JobNotFound{}));
    RoundEnd end = f.go({WorkItem{Work::at(1), 2}, WorkItem{Work::at(0), 0}, WorkItem{Work::at(2), 1}});
    EXPECT_TRUE(f.work.log.empty());
    EXPECT_EQ(end.carried,
              (std::vector<WorkItem>{WorkItem{Work::at(0), 0}, WorkItem{Work::at(2), 1}, WorkItem{Work::at(1), 2}}));
    EXPECT_EQ(end.halt, ledger::Halt::job(ledger::JobStop::JobNotFound{}));
    // The round takes the halt out of the run and hands it over in its end. Left in the run, it
    // would stop the next round as well.
    EXPECT_FALSE(halt_of(*f.run));
}

TEST(EngineRound, AFrameWaitsForItsAlbumToBeMade) {
    RoundFixture f({frame("a", {}, "New")});
    // The key is the lower-case form and the value the name to create. The entry is what makes the
    // frame wait, and it must be gone once the album exists.
    f.run->to_make.lock()->emplace("new", "New");
    RoundEnd end = f.go(f.all());
    // The end of the album phase and the frame both start once the album is
    // made and prepared, in either order.
    ASSERT_EQ(f.work.log.size(), 4u);
    EXPECT_EQ(f.work.log[0], "make New");
    EXPECT_EQ(f.work.log[1], "prepare 5");
    EXPECT_NE(std::find(f.work.log.begin(), f.work.log.end(), "frame a 16"), f.work.log.end());
    EXPECT_TRUE(f.run->to_make.lock()->empty());
    EXPECT_TRUE(f.tallies.settled.contains("a"));
    EXPECT_TRUE(end.moved);
}

TEST(EngineRound, SixteenDeliveriesARoundAtMost) {
    RoundFixture f({frame("a")});
    f.work.deliver = [](const std::string&, std::uint32_t tries_left, bool) {
        // The first call is offered 16 deliveries and reports all 16 used, which leaves 0. The
        // frame is still asked once more in the same round, and with nothing left it has to give
        // its final answer, here a failure.
        if (tries_left == 0)
            return FrameResult{FrameOutcome{FrameOutcome::Finished{FrameFailure{FrameFailure::DidNotSettle{}}}}, 0};
        return FrameResult{FrameOutcome{FrameOutcome::Paused{}}, tries_left};
    };
    RoundEnd end = f.go(f.all());
    std::vector<std::string> frames;
    for (const std::string& line : f.work.log) {
        if (line.starts_with("frame")) frames.push_back(line);
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"frame a 16", "frame a 0"}));
    EXPECT_EQ(f.tallies.failed,
              (std::vector<std::pair<std::string, FrameFailure>>{{"a", FrameFailure{FrameFailure::DidNotSettle{}}}}));
    EXPECT_TRUE(f.run->working_set().empty());
}

// With one frame in flight, a settles, b raises the halt, and c and d have not begun. All three
// unsettled items must come back in plan order with their counts still at 0, b included, although
// its delivery was already tried.
TEST(EngineRound, NoItemIsLostAcrossAHaltedAndResumedRound) {
    RoundFixture f({frame("a"), frame("b"), frame("c"), frame("d")});
    f.one_at_a_time();
    bool halting = true;
    f.work.deliver = [&](const std::string& name, std::uint32_t, bool) {
        if (name == "b" && halting)
            return FrameResult{FrameOutcome{FrameOutcome::Raise{ledger::Halt::paused(ledger::Pause::Renewing{})}}, 1};
        if (name == "d") return FrameResult{FrameOutcome{FrameOutcome::Ended{Wait{Wait::Waited{AlbumId{1}}}}}, 1};
        return FrameResult{FrameOutcome{FrameOutcome::Finished{}}, 1};
    };
    RoundEnd first = f.go(f.all());
    EXPECT_EQ(first.halt, ledger::Halt::paused(ledger::Pause::Renewing{}));
    EXPECT_EQ(f.tallies.settled.size(), 1u);
    EXPECT_EQ(first.carried,
              (std::vector<WorkItem>{WorkItem{Work::at(1), 0}, WorkItem{Work::at(2), 0}, WorkItem{Work::at(3), 0}}));

    // The script holds this flag by reference, so the same delivery function now lets b finish.
    halting = false;
    RoundEnd second = f.go(first.carried);
    EXPECT_FALSE(second.halt);
    EXPECT_TRUE(second.carried.empty());
    ASSERT_EQ(second.ended.size(), 1u);
    // d did not settle but ended on a wait, so it is reported in ended with that wait and not in
    // carried. The three settled frames are a from the first round and b and c from this one.
    EXPECT_EQ(second.ended[0].first, (WorkItem{Work::at(3), 0}));
    EXPECT_EQ(f.tallies.settled.size(), 3u);
    EXPECT_TRUE(f.run->working_set().empty());
}

// The listing proves fresh on a later turn: the frame goes back to waiting
// without a platform request, and goes on in this round while other work
// keeps it alive, else in the next.
TEST(EngineRound, AParkedFrameGoesOnWhenItsListingIsFreshAlready) {
    RoundFixture f({frame("a", {}, "Class")});
    f.run->album_ids_by_key.lock()->emplace("class", AlbumId{3});
    // Atomic because deliveries may run on tasks other than the test's own thread.
    std::atomic<int> asked{0};
    f.work.deliver = [&](const std::string&, std::uint32_t, bool) {
        if (++asked == 1) {
            // Another task reads the album meanwhile.
            f.run->listed_at.lock()->insert_or_assign(AlbumId{3}, f.clock.now());
            // Zero deliveries used: asking for a new listing costs the frame nothing. The listing
            // time was set just before this return, so the round finds album 3 fresh when it
            // handles the answer.
            return FrameResult{FrameOutcome{FrameOutcome::ListAgain{AlbumId{3}}}, 0};
        }
        return FrameResult{FrameOutcome{FrameOutcome::Finished{}}, 1};
    };
    RoundEnd end = f.go(f.all());
    EXPECT_TRUE(end.ended.empty());
    if (!end.carried.empty()) {
        EXPECT_EQ(end.carried, (std::vector<WorkItem>{WorkItem{Work::at(0), 0}}));
        end = f.go(end.carried);
    }
    EXPECT_EQ(asked.load(), 2);
    EXPECT_TRUE(f.tallies.settled.contains("a"));
    EXPECT_TRUE(end.carried.empty());
    // Preparing album 3 here would mean a needless read, since its listing was already fresh.
    for (const std::string& line : f.work.log) EXPECT_NE(line, "prepare 3");
}

// A sent frame is not settled yet. It leaves the round through checks.read_back, paired with its
// photo, and not through carried, which would have it sent again. Sending still counts as
// movement.
TEST(EngineRound, ASentFrameWaitsForItsReadBack) {
    RoundFixture f({frame("a")});
    const PhotoId photo = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    f.work.deliver = [&](const std::string&, std::uint32_t, bool) {
        return FrameResult{FrameOutcome{FrameOutcome::Sent{"a.jpg", photo}}, 1};
    };
    RoundEnd end = f.go(f.all());
    ASSERT_EQ(f.checks.read_back.size(), 1u);
    EXPECT_EQ(f.checks.read_back[0].item, (WorkItem{Work::at(0), 0}));
    EXPECT_EQ(f.checks.read_back[0].photo, photo);
    EXPECT_TRUE(end.carried.empty());
    EXPECT_TRUE(end.moved);
}

// The rounds over real rounds: an album gone halts a round part-way; after
// recovery every frame is worked again and the job ends with nothing lost.
TEST(EngineRound, RoundsResumeEveryItemAfterARecoveredHalt) {
    RoundFixture f({frame("a"), frame("b"), frame("c")});
    // The outer loop writes to the record, so the run needs what a started job has: it is live,
    // its begun event is recorded and its run number is set. The append returns a halt on failure,
    // hence the false.
    f.run->live = true;
    ASSERT_FALSE(f.run->append({Event::Begun{3}}));
    f.run->run_number.set(1);
    f.one_at_a_time();
    int gone = 0;
    std::map<std::string, int> delivered;
    f.work.deliver = [&](const std::string& name, std::uint32_t, bool) {
        ++delivered[name];
        // The name is tested first, so gone counts b's deliveries alone and only the first of them
        // raises the halt.
        if (name == "b" && gone++ == 0)
            return FrameResult{FrameOutcome{FrameOutcome::Raise{ledger::Halt(ledger::Halt::AlbumGone{})}}, 1};
        return FrameResult{FrameOutcome{FrameOutcome::Finished{}}, 1};
    };
    struct Platform final : RoundsWork {
        int listed = 0;
        std::optional<ledger::Halt> still_spending(JobRun&) override { return std::nullopt; }
        Close close(JobRun&, Tallies&, Checks&) override { return Close{Close::Done{}}; }
        std::optional<ledger::Halt> albums_again(JobRun&) override {
            ++listed;
            return std::nullopt;
        }
        std::expected<provider::JobPasswords, ledger::Halt> passwords(JobRun&, PasswordId) override {
            return provider::JobPasswords{};
        }
    } platform;

    // Here round_with turns the real round and the fake work into the callable that the outer loop
    // runs. The first pass settles a and halts at b; the albums are listed again once, and the
    // second pass works a, b and c.
    auto done = rounds(f.engine, *f.run, 1, platform, round_with(f.engine, f.work));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->ending, ledger::Ending::ended);
    EXPECT_TRUE(done->failed.empty());
    EXPECT_EQ(platform.listed, 1);
    // "a" settled before the halt and was reopened by the recovery.
    EXPECT_EQ(delivered, (std::map<std::string, int>{{"a", 2}, {"b", 2}, {"c", 1}}));
    EXPECT_FALSE(f.ledger->read()->in_progress);
    EXPECT_TRUE(f.run->working_set().empty());
}

}  // namespace
}  // namespace zev::upload::engine
