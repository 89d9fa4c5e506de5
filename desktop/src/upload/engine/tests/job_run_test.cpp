/*
 * Covers the run's record, its account of bytes and time spent, the values a new run derives from
 * plan, tuning and scan files, and the slot for halts. Many tests compare the record in memory
 * with a replay of the ledger file, also after failed writes, appends by another handle and
 * reloads. Spending is written only for a run that has its number, so those tests start from
 * begun_run. They make busy time by holding a guard on in_flight while the test clock moves.
 */
#include "desktop/src/upload/engine/job_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using fs::testing::slurp;
using fs::testing::spit;
using testing::frame;
using testing::RunFixture;

// Just the frame name matters; the other fields are fillers.
Event sending(std::string frame_name) {
    return Event::Sending{std::move(frame_name), AlbumId{1},   "n.jpg",     "d", {1, 1}, {1, 1},
                          std::nullopt,          std::nullopt, std::nullopt};
}

// The record on disk replayed, which the run's record must equal.
Record on_disk(const RunFixture& f) { return f.ledger->read().value(); }

// A run whose record holds its begun event, with its run number set.
std::unique_ptr<JobRun> begun_run(RunFixture& f) {
    auto run = f.run(f.plan({frame("a.jpg"), frame("b.jpg")}));
    EXPECT_FALSE(run->append({Event::Begun{2}}));
    // Has to follow the append: `begun` counts the begun events and becomes 1 once this one is
    // applied. Without the number no spent row is written.
    run->run_number.set(run->record()->begun);
    return run;
}

// `duration` of sending with one photo in flight.
void send_for(RunFixture& f, JobRun& run, net::Clock::Instant::duration duration) {
    ::zev::net::Flying::Guard photo(run.in_flight);
    // The guard lives until the function returns, so exactly this span counts as busy time.
    f.clock.sleep_until(f.clock.now() + duration);
}

// Reads the file and not the record, so it shows what was really written. Each row, the last one
// too, must end in a newline, by which the loop finds the next.
std::vector<Event::Spent> spent_rows(const RunFixture& f) {
    std::vector<Event::Spent> out;
    std::string text = slurp(f.ledger->file());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        auto row = ledger::read_row(std::string_view(text).substr(at, end - at));
        // Rows of other kinds, and rows that do not parse, are passed over.
        if (row && std::holds_alternative<Event::Spent>(row->event.value))
            out.push_back(std::get<Event::Spent>(row->event.value));
        at = end + 1;
    }
    return out;
}

TEST(JobRunRecord, AppendWritesThenAppliesAndCountsFrameEvents) {
    RunFixture f;
    auto run = f.run(f.plan({frame("a.jpg")}));
    EXPECT_FALSE(run->append({Event::Begun{1}, sending("a.jpg"), Event::Failed{"a.jpg"}}));
    EXPECT_EQ(*run->record(), on_disk(f));
    EXPECT_EQ(run->record()->rows, 3u);
    // Begun names no frame, so just Sending and Failed count for a.jpg.
    EXPECT_EQ(run->touched.copy(), (std::map<std::string, std::uint64_t>{{"a.jpg", 2}}));
}

TEST(JobRunRecord, AFailedWriteHaltsAndLeavesTheRecordAsTheFileHasIt) {
    RunFixture f;
    auto run = begun_run(f);
    ASSERT_FALSE(run->append({sending("a.jpg")}));

    f.file->failing = true;
    auto halt = run->append({Event::Failed{"a.jpg"}, sending("b.jpg")});
    ASSERT_TRUE(halt);
    EXPECT_EQ(*halt, ledger::Halt::job(ledger::JobStop::LedgerNotKept{"No space left on device"}));
    EXPECT_EQ(*run->record(), on_disk(f));
    // Still Begun and the first Sending: neither event of the failed batch reached the record, and
    // `touched` did not count them either.
    EXPECT_EQ(run->record()->rows, 2u);
    EXPECT_EQ(run->touched.copy(), (std::map<std::string, std::uint64_t>{{"a.jpg", 1}}));

    f.file->failing = false;
    // The same run can write again once the file accepts writes, with no reload in between.
    EXPECT_FALSE(run->append({Event::Failed{"a.jpg"}}));
    EXPECT_EQ(*run->record(), on_disk(f));
}

TEST(JobRunRecord, AnEmptyAppendWritesNothingEvenWithTimeUnaccounted) {
    RunFixture f;
    auto run = begun_run(f);
    // Twice the minute after which an append with events adds a spent row, so it is the empty list
    // that holds the write back.
    send_for(f, *run, 120s);
    const std::string before = slurp(f.ledger->file());
    EXPECT_FALSE(run->append({}));
    EXPECT_EQ(slurp(f.ledger->file()), before);
}

// Appends of many tasks at once: the record in memory is always the file's
// replay, whatever order the writes reached the file in.
TEST(JobRunRecord, ConcurrentAppendsKeepTheRecordEqualToTheFile) {
    RunFixture f;
    auto run = begun_run(f);
    std::vector<std::thread> tasks;
    for (int t = 0; t < 4; ++t) {
        tasks.emplace_back([&run, t] {
            for (int i = 0; i < 25; ++i) {
                // Names differ by task and round, so no two tasks touch the same frame.
                const std::string name = "f" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_FALSE(run->append({sending(name)}));
                EXPECT_FALSE(run->append({Event::Failed{name}}));
            }
        });
    }
    for (auto& t : tasks) t.join();
    EXPECT_EQ(*run->record(), on_disk(f));
    // One Begun plus 4 tasks of 25 rounds with 2 events each: 1 + 200. The clock stands still, so
    // no spent row is added.
    EXPECT_EQ(run->record()->rows, 201u);
}

TEST(JobRunRecord, ReloadReadsTheFileAgainOrHaltsUnreadable) {
    RunFixture f;
    auto run = f.run(f.plan({}));
    // The last line breaks off inside a word and has no newline, as a write cut short would leave
    // it. It is skipped, and the one whole row counts.
    spit(f.ledger->file(), ledger::write_row({5, Event::Begun{3}}) + "\n" + R"({"at_ms":6,"kind":"beg)");
    EXPECT_FALSE(run->reload());
    EXPECT_EQ(run->record()->begun, 1u);
    EXPECT_EQ(run->record()->rows, 1u);

    // This line is complete but of an unknown kind, so it cannot pass as a write cut short and the
    // reload halts.
    spit(f.ledger->file(), ledger::write_row({5, Event::Begun{3}}) + "\n" + R"({"at_ms":6,"kind":"nonsense"})" + "\n");
    EXPECT_EQ(run->reload(), ledger::Halt::job(ledger::JobStop::LedgerUnreadable{}));
    EXPECT_EQ(run->record()->rows, 1u);
}

// A re-read takes in only what was appended since the last look: rows
// another handle appended between the run's own, and a file written over in
// place, must still give the record the whole file replays to.
TEST(JobRunRecord, AReloadAfterOtherWritersIsTheWholeFileReplayed) {
    RunFixture f;
    auto run = begun_run(f);
    ASSERT_FALSE(run->append({sending("a.jpg")}));
    // Gives the run a last look at the file, from which the later reloads have to go on.
    ASSERT_FALSE(run->reload());

    // A second handle on the same file, so the run cannot know of its row without reading the
    // file.
    ledger::UploadLedger other(f.scan_dir());
    const Event failed = Event::Failed{"a.jpg"};
    ASSERT_TRUE(other.append(std::span(&failed, 1), 50));
    ASSERT_FALSE(run->append({sending("b.jpg")}));
    ASSERT_FALSE(run->reload());
    EXPECT_EQ(*run->record(), on_disk(f));
    // Begun, Sending a.jpg, Failed a.jpg from the other handle, and Sending b.jpg.
    EXPECT_EQ(run->record()->rows, 4u);
    EXPECT_TRUE(run->record()->frame("a.jpg").attempt);

    // The same number of bytes, another last row: the row looked at last is gone.
    std::string text = slurp(f.ledger->file());
    // rfind hits the frame name in the last row. Five bytes replace five, so the file's length
    // cannot give the change away.
    text.replace(text.rfind("b.jpg"), 5, "c.jpg");
    spit(f.ledger->file(), text);
    ASSERT_FALSE(run->reload());
    EXPECT_EQ(*run->record(), on_disk(f));
    EXPECT_TRUE(run->record()->frames.contains("c.jpg"));
}

TEST(JobRunSpent, NoSpentEventBeforeTheRunHasANumber) {
    RunFixture f;
    auto run = f.run(f.plan({frame("a.jpg")}));
    ASSERT_FALSE(run->append({Event::Begun{1}}));
    // run_number is not set here, unlike in begun_run. Five minutes are well over the limit, so
    // the missing number alone keeps the spent row out.
    send_for(f, *run, 5min);
    run->sent_bytes->store(1000);
    ASSERT_FALSE(run->append({sending("a.jpg")}));
    EXPECT_FALSE(run->spend_all());
    EXPECT_TRUE(spent_rows(f).empty());
}

TEST(JobRunSpent, UnderAMinuteWaitsForTheEndOfTheRun) {
    RunFixture f;
    auto run = begun_run(f);
    // 100 ms short of a minute: the append writes no spent row, but spend_all has no such limit
    // and writes all of it.
    send_for(f, *run, 59900ms);
    run->sent_bytes->store(4096);
    ASSERT_FALSE(run->append({sending("a.jpg")}));
    EXPECT_TRUE(spent_rows(f).empty());
    ASSERT_FALSE(run->spend_all());
    EXPECT_EQ(spent_rows(f), (std::vector<Event::Spent>{{4096, 59900}}));
    EXPECT_EQ(run->record()->spent_active_ms, 59900u);
    EXPECT_EQ(*run->record(), on_disk(f));
}

TEST(JobRunSpent, AMinuteOrMoreGoesInAfterTheAppendedEvents) {
    RunFixture f;
    auto run = begun_run(f);
    send_for(f, *run, 61s);
    run->sent_bytes->store(10);
    ASSERT_FALSE(run->append({sending("a.jpg")}));
    const std::string text = slurp(f.ledger->file());
    // Compared as raw text because the order in the file matters: the spent row must come after
    // the sending row of the same append.
    EXPECT_TRUE(text.ends_with(R"("kind":"spent","bytes":10,"active_ms":61000})"
                               "\n"));
    EXPECT_EQ(*run->record(), on_disk(f));
}

TEST(JobRunSpent, SubMillisecondsCarryToTheNextAccount) {
    RunFixture f;
    auto run = begun_run(f);
    send_for(f, *run, 1500us);
    // 1500 us give 1 whole ms and carry 500 us. Adding 400 makes 900, which is not enough; another
    // 100 makes 1000 and so the next millisecond.
    EXPECT_EQ(run->unspent(0), (Event::Spent{0, 1}));
    send_for(f, *run, 400us);
    EXPECT_FALSE(run->unspent(0));  // 0.9 ms: nothing whole yet
    send_for(f, *run, 100us);
    EXPECT_EQ(run->unspent(0), (Event::Spent{0, 1}));

    RunFixture g;
    auto other = begun_run(g);
    // With nothing carried over, 400 us give no event at all, not one with zero time.
    send_for(g, *other, 400us);
    EXPECT_FALSE(other->unspent(0));
}

TEST(JobRunSpent, AnOpenBusyPeriodCountsUpToNow) {
    RunFixture f;
    auto run = begun_run(f);
    ::zev::net::Flying::Guard photo(run->in_flight);
    // The guard is still held when spend_all runs, so the busy period has no end yet and is
    // counted up to the present instant.
    f.clock.advance(90s);
    ASSERT_FALSE(run->spend_all());
    EXPECT_EQ(spent_rows(f), (std::vector<Event::Spent>{{0, 90000}}));
}

TEST(JobRunSpent, ARecordMovedOnTakesTheEventsWithoutTheSpentOne) {
    RunFixture f;
    auto run = begun_run(f);
    // Another press begins a second run in the record behind this run's back.
    ASSERT_TRUE(f.ledger->append(std::vector<Event>{Event::Begun{1}}, 9));
    send_for(f, *run, 70s);
    // The file now has two begun events while this run's number is 1. The sending event is still
    // taken, but the 70 s are not written.
    ASSERT_FALSE(run->append({sending("a.jpg")}));
    EXPECT_TRUE(spent_rows(f).empty());
    // The mark moved all the same.
    EXPECT_FALSE(run->unspent(0));
}

// A failed write must not lose the bytes and time it was to account: they are
// offered again by the next event.
TEST(JobRunSpent, AFailedWriteStillCountsItsSpending) {
    RunFixture f;
    auto run = begun_run(f);
    send_for(f, *run, 70s);
    run->sent_bytes->store(5000);
    f.file->failing = true;
    EXPECT_TRUE(run->append({sending("a.jpg")}));
    // With nothing to append but the spending itself, the failed write is reported as a halt too.
    EXPECT_TRUE(run->spend_all());
    f.file->failing = false;
    ASSERT_FALSE(run->spend_all());
    // Two failed writes had the same spending on offer. It must appear exactly once, neither lost
    // nor doubled.
    EXPECT_EQ(spent_rows(f), (std::vector<Event::Spent>{{5000, 70000}}));
    EXPECT_EQ(run->record()->spent_bytes, 5000u);
}

TEST(JobRunBuilding, TuningDerivedValues) {
    struct Case {
        std::uint64_t budget;
        std::uint32_t kib;
    };
    // The budget in bytes becomes KiB, rounded up and kept between 1 and the largest 32-bit value:
    // 0 gives 1, 1025 gives 2, and the largest 64-bit budget stops at 4294967295.
    for (Case c :
         {Case{0, 1}, Case{1025, 2}, Case{1024, 1}, Case{536870912, 524288}, Case{~std::uint64_t{0}, 4294967295u}}) {
        RunFixture f;
        // Set before f.run, since the room is worked out when the run is built.
        f.tuning.memory_budget = c.budget;
        auto run = f.run(f.plan({}));
        EXPECT_EQ(run->room_kib, c.kib) << c.budget;
        EXPECT_EQ(run->room->total(), c.kib);
    }
    RunFixture f;
    f.tuning.start_in_flight = 0;
    // A start of 0 is raised to 1; with none allowed in flight, no photo could begin.
    EXPECT_EQ(f.run(f.plan({}))->pace.lock()->in_flight(), 1u);
    RunFixture g;
    EXPECT_EQ(g.run(g.plan({}))->pace.lock()->in_flight(), 10u);
}

TEST(JobRunBuilding, PlacesAndFramesOfFollowThePlan) {
    RunFixture f;
    auto run = f.run(
        f.plan({frame("a", {PasswordId{1}, PasswordId{2}}), frame("b", {PasswordId{2}}), frame("a", {PasswordId{3}})}));
    // Frame "a" is planned at positions 0 and 2. `places` keeps the later one, with its password
    // 3.
    EXPECT_EQ(run->places.at("a").first, 2u);
    EXPECT_EQ(run->places.at("a").second, (std::vector<PasswordId>{PasswordId{3}}));
    // `frames_of` collects from every planned entry, so "a" is still listed under password 2
    // although `places` has dropped that entry.
    EXPECT_EQ(run->frames_of.at(PasswordId{2}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(run->frames_of.at(PasswordId{3}), (std::vector<std::string>{"a"}));
}

TEST(JobRunBuilding, UnreadableFilesAreKeptApartFromMissingOnes) {
    RunFixture f;
    auto run = f.run(f.plan({}));
    EXPECT_TRUE(std::holds_alternative<CatalogAbsent>(run->catalog));
    // A missing file gives an empty set, which is a usable answer and not the unreadable state
    // checked below.
    EXPECT_EQ(std::get<std::set<std::string>>(run->hidden), std::set<std::string>{});

    RunFixture g;
    spit(g.scan_dir() / "sources.json", "{not json");
    // Both lines end in a newline and neither is valid JSON.
    spit(g.scan_dir() / "hidden.jsonl", "{\"photo\":\n{bad}\n");
    auto broken = g.run(g.plan({}));
    EXPECT_TRUE(std::holds_alternative<CatalogUnreadable>(broken->catalog));
    EXPECT_TRUE(std::holds_alternative<HiddenUnreadable>(broken->hidden));
}

TEST(JobRunHalt, TheSlotKeepsTheHigherRank) {
    RunFixture f;
    auto run = f.run(f.plan({}));
    EXPECT_FALSE(halt_of(*run));
    // halt() tells whether the slot took the value. PasswordGone fills the empty slot, AlbumGone
    // ranks higher and replaces it, and the second PasswordGone is turned away.
    EXPECT_TRUE(run->halt(ledger::Halt(ledger::Halt::PasswordGone{PasswordId{4}})));
    EXPECT_TRUE(run->halt(ledger::Halt(ledger::Halt::AlbumGone{})));
    EXPECT_FALSE(run->halt(ledger::Halt(ledger::Halt::PasswordGone{PasswordId{5}})));
    EXPECT_EQ(halt_of(*run), ledger::Halt(ledger::Halt::AlbumGone{}));
    // take_halt hands the halt over and empties the slot, while halt_of just looks.
    EXPECT_EQ(run->take_halt(), ledger::Halt(ledger::Halt::AlbumGone{}));
    EXPECT_FALSE(halt_of(*run));
}

}  // namespace
}  // namespace zev::upload::engine
