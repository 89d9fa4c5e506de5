/*
 * Exercises the erase counter beside a roster and the ending of a job through `close_roster`,
 * using real files in a temporary directory. The `Closing` tests mostly lay out the same name
 * files for job 7, put one obstacle in the way, and then check which files stand, what the marker
 * says and where the counter is. Together they pin an order: the stale check, the marker, the
 * drain and annex checks, the counter, the name files, and last the peers store. A step that stops
 * the close leaves the later ones undone, and the assertions on untouched files are there to prove
 * it.
 */
#include "store/retention/closing.hpp"

#include <gtest/gtest.h>

#include "store/cache/annex.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/fs/files.hpp"
#include "store/retention/tests/retention_fixture.hpp"

namespace zev::store::retention {
namespace ZEV_TEST_FILE {

using namespace zev::store::retention::testing;
using namespace zev::event::testing;
using cache::roster_cache::CachedRoster;
using cache::roster_cache::CloseControl;
using cache::roster_cache::ClosingMarker;

TEST(EraseCounter, ReadsTrailingSpaceButNotLeading) {
    TempDir tmp;
    const auto roster = tmp.path() / "7.roster";
    // A missing counter reads as the default `Generation`, which is not the unreadable one: the
    // next test moves on from it without a refusal.
    EXPECT_EQ(generation(roster), Generation{});
    struct Case {
        std::string_view text;
        Generation read;
    };
    const Generation unreadable{Generation::Kind::unreadable, 0};
    // A leading plus and trailing white space are accepted, so "+7 \t" reads as 7, while a leading
    // space, a minus or trailing letters are not. 18446744073709551615 is the largest unsigned
    // 64-bit value, so the number one above it is unreadable rather than wrapped to 0.
    const Case cases[] = {
        {"7", {Generation::Kind::count, 7}},
        {"7\n", {Generation::Kind::count, 7}},
        {"+7 \t", {Generation::Kind::count, 7}},
        {"18446744073709551615", {Generation::Kind::count, 18446744073709551615ull}},
        {" 7", unreadable},
        {"18446744073709551616", unreadable},
        {"-1", unreadable},
        {"", unreadable},
        {"7x", unreadable},
        {"\xff", unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(generation_beside(roster), c.text);
        EXPECT_EQ(generation(roster), c.read);
    }
}

TEST(EraseCounter, MovesOnByOneAndRefusesAtTheLimit) {
    TempDir tmp;
    const auto roster = tmp.path() / "7.roster";
    // With no file yet the first move writes 1 and the second 2, stored as bare digits with no
    // newline.
    ASSERT_TRUE(bump_generation(roster));
    ASSERT_TRUE(bump_generation(roster));
    EXPECT_EQ(fs::read_whole(generation_beside(roster), 100).value(), "2");
    // One more would wrap to 0 and repeat old counts, so the move is refused. An unreadable
    // counter is refused with a different message, and is not started afresh.
    put(generation_beside(roster), "18446744073709551615");
    EXPECT_EQ(bump_generation(roster).error().message(),
              "the erase counter beside the roster cache cannot be moved on");
    put(generation_beside(roster), " 1");
    EXPECT_EQ(bump_generation(roster).error().message(), "the erase counter beside the roster cache could not be read");
    // Neither the moves nor the refusals leave a temporary file behind.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"7.roster.generation"});
}

class Closing : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it, and members are initialised in
    // declaration order.
    TempDir tmp;
    std::filesystem::path folder = tmp.path() / "Rosters" / "anna";
    std::filesystem::path roster = cache::roster_cache::roster_path(folder, JobId{7});
    std::filesystem::path journal = tmp.path() / "Journals" / "root" / "7";
    FakePeerStores peers;

    // `done` chooses between the two controls, and the fixed time 1234 is what the marker is
    // expected to carry. The drain is ignored unless a test asks for it.
    CloseOutcome close(bool done, bool ignore_drain = true) {
        return close_roster(roster, "anna", test_key(), journal, ignore_drain, done, 1234, peers);
    }
    // Besides the roster this leaves numbered temporaries, codes and refresh-held files, so a
    // removal that knew only the roster's own name would fail the tests. The peers file lies under
    // the journal, outside the account folder.
    void lay_out_names() {
        put(roster, roster_text("anna", 7, 1700000000000));
        put(fs::temporary_beside(roster, 0));
        put(fs::temporary_beside(roster, 63));
        put(cache::roster_cache::refresh_held_beside(roster));
        put(folder / "7.roster.codes");
        put(folder / "7.roster.codes.writing.5");
        put(folder / "7.roster.refresh-held.marking");
        put(journal / "peers" / "P.state", "{}");
    }
};

TEST_F(Closing, NoJournalDoesNothing) {
    EXPECT_EQ(close_roster(roster, "anna", test_key(), std::nullopt, true, false, 1, peers),
              CloseOutcome{CloseOutcome::NoJournal{}});
    // The answer comes before the account folder or a lock file is created.
    EXPECT_FALSE(stands(tmp.path() / "Rosters"));
}

TEST_F(Closing, StaleControlWritesNothing) {
    lay_out_names();
    // The control has to agree with what the device holds: "done" goes with recorded work, removal
    // with none. Here no work stands, giving `Stale{false}`; after the tap is written the other
    // control is the stale one, giving `Stale{true}`.
    EXPECT_EQ(close(/*done=*/true), CloseOutcome{CloseOutcome::Stale{false}});
    put(journal / "journal.jsonl", journal_text("D", 7, {ev("D", 1, tap({issued(1)}), 1700000001000)}));
    EXPECT_EQ(close(/*done=*/false), CloseOutcome{CloseOutcome::Stale{true}});
    EXPECT_FALSE(cache::roster_cache::closing(roster));
    EXPECT_TRUE(stands(roster));
}

TEST_F(Closing, RemovesEveryNameAndKeepsMarkerCounterAndLock) {
    lay_out_names();
    EXPECT_EQ(close(/*done=*/false), CloseOutcome{CloseOutcome::Removed{}});
    // The counter has to outlive the names: the second close below reaches 2, where a deleted
    // counter would give 1 again.
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"7.roster.closing", "7.roster.generation", "7.roster.lock"}));
    EXPECT_EQ(cache::roster_cache::closing(roster), (ClosingMarker{1234, CloseControl::remove_from_device}));
    EXPECT_EQ(generation(roster), (Generation{Generation::Kind::count, 1}));
    EXPECT_FALSE(stands(journal / "peers"));

    // Ending an ended job again rewrites the marker and moves the counter on.
    EXPECT_EQ(close(false), CloseOutcome{CloseOutcome::Removed{}});
    EXPECT_EQ(generation(roster), (Generation{Generation::Kind::count, 2}));
}

TEST_F(Closing, WorkHeldEndsAsDoneAndDrainKeepsNames) {
    lay_out_names();
    put(journal / "journal.jsonl", journal_text("D", 7, {ev("D", 1, tap({issued(1)}), 1700000001000)}));
    // No drain state exists, so the tap counts as not handed on. The marker is already written by
    // then, so the job is ended while its names and the counter stay untouched.
    const CloseOutcome kept = close(/*done=*/true, /*ignore_drain=*/false);
    ASSERT_TRUE(std::holds_alternative<CloseOutcome::SubjectsStayForNow>(kept.value));
    EXPECT_GT(std::get<CloseOutcome::SubjectsStayForNow>(kept.value).records, 0u);
    EXPECT_EQ(cache::roster_cache::closing(roster), (ClosingMarker{1234, CloseControl::done}));
    EXPECT_TRUE(stands(roster));
    EXPECT_EQ(generation(roster), Generation{});
}

TEST_F(Closing, UnansweredWalkUpsHoldTheNames) {
    lay_out_names();
    put(cache::annex::annex_path(roster), annex_text("anna", 7, {unsent_row("a"), unsent_row("b")}, 2));
    put(fs::temporary_beside(cache::annex::annex_path(roster), 9));
    // Two unsent rows give the "2" in the refusal. The job still counts as ended, and the annex
    // leftover is swept even though the names are held.
    const CloseOutcome held = close(false);
    EXPECT_EQ(held, (CloseOutcome{CloseOutcome::EndedButHolding{{RosterCacheRefusal{
                        cache::annex::annex_path(roster),
                        "the job still holds 2 walk-ups the provider has not answered for, and 0 it has answered "
                        "for that this device has not retired"}}}}));
    EXPECT_TRUE(cache::roster_cache::closing(roster));
    EXPECT_EQ(generation(roster), Generation{});
    EXPECT_TRUE(stands(roster));
    EXPECT_FALSE(stands(fs::temporary_beside(cache::annex::annex_path(roster), 9)));  // leftovers swept
    EXPECT_TRUE(stands(journal / "peers"));
}

TEST_F(Closing, CounterAtItsLimitStopsTheErase) {
    lay_out_names();
    // The counter is at its limit, and since it has to move before any file is removed, the roster
    // must still stand.
    put(generation_beside(roster), "18446744073709551615");
    EXPECT_EQ(close(false),
              (CloseOutcome{CloseOutcome::EndedButHolding{{RosterCacheRefusal{
                  generation_beside(roster), "the erase counter beside the roster cache cannot be moved on"}}}}));
    EXPECT_TRUE(stands(roster));
}

TEST_F(Closing, AFileThatWillNotGoIsARefusal) {
    lay_out_names();
    // A directory that is not empty cannot be removed as a file, so it plays a name file that will
    // not go. The erase carries on past it and gives one refusal, but the peers store is kept.
    std::filesystem::create_directories(folder / "7.roster.codes.writing.3" / "inside");
    const CloseOutcome held = close(false);
    ASSERT_TRUE(std::holds_alternative<CloseOutcome::EndedButHolding>(held.value));
    const auto& refusals = std::get<CloseOutcome::EndedButHolding>(held.value).refusals;
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].path, folder / "7.roster.codes.writing.3");
    EXPECT_FALSE(stands(roster));  // what could go went
    EXPECT_TRUE(stands(journal / "peers"));
}

TEST_F(Closing, MarkerNotWrittenAndNotLocked) {
    // A directory in the marker's place makes the write fail. Only the fixed start of the message
    // is compared, since the rest depends on the failure.
    std::filesystem::create_directories(folder / "7.roster.closing" / "inside");
    const CloseOutcome unwritten = close(false);
    ASSERT_TRUE(std::holds_alternative<CloseOutcome::MarkerNotWritten>(unwritten.value));
    EXPECT_TRUE(std::get<CloseOutcome::MarkerNotWritten>(unwritten.value)
                    .text.starts_with("the roster cache could not be written: "));

    // A plain file where the parent folder belongs means neither the folder nor the lock file in
    // it can be made.
    put(tmp.path() / "Blocked");
    EXPECT_EQ(close_roster(tmp.path() / "Blocked" / "7.roster", "anna", test_key(), journal, true, false, 1, peers),
              CloseOutcome{CloseOutcome::NotLocked{}});
}

TEST_F(Closing, ReopenRemovesOnlyTheMarker) {
    EXPECT_TRUE(reopen(roster));  // nothing ended: trivially open
    put(roster, roster_text("anna", 7, 1700000000000));
    ASSERT_EQ(close(false), CloseOutcome{CloseOutcome::Removed{}});
    // Pulled one millisecond later than the erased roster. The same write is tried twice: the
    // marker refuses it as closed, and after `reopen` it succeeds.
    const CachedRoster fresh =
        zev::sealed::roster_cache::open(test_key(), "anna", JobId{7}, roster_text("anna", 7, 1700000000001)).value();
    EXPECT_EQ(
        cache::roster_cache::write(roster, fresh, test_key(), sealed::testing::nonce_filled(2), true).error().kind(),
        RosterCacheError::Kind::closed);
    ASSERT_TRUE(reopen(roster));
    EXPECT_FALSE(stands(folder / "7.roster.closing"));
    // Reopening does not take the counter back: it still records the erase.
    EXPECT_EQ(generation(roster), (Generation{Generation::Kind::count, 1}));
    EXPECT_TRUE(cache::roster_cache::write(roster, fresh, test_key(), sealed::testing::nonce_filled(2), true));
}

}  // namespace
}  // namespace zev::store::retention
