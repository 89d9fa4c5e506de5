/*
 * Runs the launch pass over a temporary directory and checks the counts it returns, its status
 * JSON and the files left standing. The fixture lays out rosters, journals and scans under one
 * root, while the fakes decide which peers stores are held and which scan directories an upload
 * keeps, so a test fills them in before it calls the pass. A roster still standing for a job
 * shields that job's journals and scans, which means the rosters put down also steer the orphan
 * counts. The last test drives the wrapper around the pass with a slot that can be busy and a
 * sleep that records.
 */
#include "store/retention/pass.hpp"

#include <gtest/gtest.h>

#include "store/cache/closing_marker.hpp"
#include "store/retention/closing.hpp"
#include "store/retention/tests/retention_fixture.hpp"

namespace zev::store::retention {
namespace ZEV_TEST_FILE {

using namespace zev::store::retention::testing;
using namespace zev::event::testing;

// Epoch milliseconds for 2024-06-01 00:00 UTC, fixed so that now - 1000 is one second before the
// pass on each run.
constexpr std::int64_t now = 1717200000000;

// Members initialise in declaration order, and the fixture relies on it: where needs tmp.path(),
// own_root needs where.journals, and neighbours needs the two fakes. Tests change the fakes after
// neighbours is built, and the pass sees those changes.
class LaunchPass : public ::testing::Test {
protected:
    TempDir tmp;
    Where where = Where::under(tmp.path());
    std::filesystem::path own_root = where.journals / "p256.own";
    FakePeerStores peers;
    FakeScans scans;
    Neighbours neighbours{peers, scans};

    std::filesystem::path roster(std::string_view account, std::int64_t job) {
        return cache::roster_cache::roster_path(where.rosters / account, JobId{job});
    }
    Pass pass() { return swept(where, own_root, true, test_key(), now, neighbours); }
};

TEST_F(LaunchPass, AnEmptyDataDirectoryIsAllZero) {
    const Pass empty = pass();
    EXPECT_EQ(empty, Pass{});
    // A pass that found nothing still reports as ran, with its zeros written out, which keeps it
    // apart from the null of an absent status.
    EXPECT_EQ(json::write_compact(write_json(std::optional<PassStatus>(PassStatus{PassStatus::Ran{empty}}))),
              R"({"state":"ran","detail":{"erased":0,"held":0,"couldNotBeRead":false,"peersRemoved":0,"peersHeld":0,)"
              R"("peersCouldNotBeRead":false,"scansRemoved":0,"scansHeld":0,"scansCouldNotBeRead":false}})");
}

TEST_F(LaunchPass, StatusJsonForms) {
    EXPECT_EQ(json::write_compact(write_json(std::optional<PassStatus>())), "null");
    // The counts all differ, so two swapped fields would show. 4294967295 is the largest 32-bit
    // unsigned value and would print as -1 after a signed 32-bit conversion.
    const Pass counted{1, 2, true, 3, 4, false, 5, 4294967295u, true};
    EXPECT_EQ(json::write_compact(write_json(counted)),
              R"({"erased":1,"held":2,"couldNotBeRead":true,"peersRemoved":3,"peersHeld":4,)"
              R"("peersCouldNotBeRead":false,"scansRemoved":5,"scansHeld":4294967295,"scansCouldNotBeRead":true})");
}

TEST_F(LaunchPass, SweepsAccountsErasesEndedJobsAndClearsTheirScans) {
    // Ended; its roster could not be removed at the close.
    put(roster("anna", 3), roster_text("anna", 3, now - 1000));
    ASSERT_TRUE(
        cache::roster_cache::write_closing_marker(roster("anna", 3), now, cache::roster_cache::CloseControl::done));
    put(where.scans / "anna" / "3" / "thumbs" / "a.jpg");
    // Live roster, old: no calendar date at launch, so it stays.
    put(roster("anna", 4), roster_text("anna", 4, 1600000000000));
    put(where.scans / "anna" / "4" / "thumbs" / "b.jpg");
    // Ended, but its upload is in progress.
    put(roster("anna", 5), roster_text("anna", 5, now - 1000));
    ASSERT_TRUE(
        cache::roster_cache::write_closing_marker(roster("anna", 5), now, cache::roster_cache::CloseControl::done));
    // Job 5 carries the same done marker that lets job 3 be erased, so the upload alone makes it
    // count as held.
    scans.kept.insert(where.scans / "anna" / "5");
    // Not account folders: swept as nothing.
    for (const std::string& name : std::vector<std::string>{"with.dot", "with space", std::string(65, 'a')})
        put(where.rosters / name / "6.roster.codes");

    const Pass done = pass();
    EXPECT_EQ(done.erased, 1u);
    EXPECT_EQ(done.held, 1u);
    EXPECT_EQ(done.scans_removed, 1u);
    // Job 5 counts under held and not here: its roster still stands, so its scans are not
    // orphaned.
    EXPECT_EQ(done.scans_held, 0u);
    EXPECT_FALSE(done.could_not_be_read);
    EXPECT_FALSE(stands(roster("anna", 3)));
    EXPECT_FALSE(stands(where.scans / "anna" / "3" / "thumbs"));
    EXPECT_TRUE(stands(roster("anna", 4)));
    EXPECT_TRUE(stands(where.scans / "anna" / "4" / "thumbs"));
    EXPECT_TRUE(stands(roster("anna", 5)));
    for (const std::string& name : std::vector<std::string>{"with.dot", "with space", std::string(65, 'a')})
        EXPECT_TRUE(stands(where.rosters / name / "6.roster.codes"));
}

TEST_F(LaunchPass, OrphanedPeersAndOldKeyJournals) {
    const std::string journal = journal_text("D", 7, {ev("D", 1, tap({issued(1)}), now - 1000)});
    // Another device key: the journal goes with the peers store, counted once.
    put(where.journals / "p256.old" / "7" / "journal.jsonl", journal);
    put(where.journals / "p256.old" / "7" / "peers" / "P.state", "{}");
    // This machine's own key: the journal stays, the peers store goes.
    put(own_root / "7" / "journal.jsonl", journal);
    put(own_root / "7" / "peers" / "P.state", "{}");
    // A job some account still holds names for is left alone.
    put(roster("anna", 8), roster_text("anna", 8, now));
    put(where.journals / "p256.old" / "8" / "journal.jsonl", journal);
    // Not job ids.
    put(where.journals / "p256.old" / "notes" / "journal.jsonl", journal);
    // A held peers store.
    put(where.journals / "p256.old" / "9" / "peers" / "P.state", "{}");
    // The fake matches held against the job directory, not the peers folder inside it, because
    // that is the path it is given.
    peers.held.insert(where.journals / "p256.old" / "9");

    const Pass done = pass();
    // Job 7 under p256.old adds one although its journal and peers store both go, and job 7 under
    // own_root adds the other. The count is per job directory, not per job id.
    EXPECT_EQ(done.peers_removed, 2u);
    EXPECT_EQ(done.peers_held, 1u);
    EXPECT_FALSE(done.peers_could_not_be_read);
    EXPECT_FALSE(stands(where.journals / "p256.old" / "7" / "journal.jsonl"));
    EXPECT_FALSE(stands(where.journals / "p256.old" / "7" / "peers"));
    EXPECT_TRUE(stands(own_root / "7" / "journal.jsonl"));
    EXPECT_FALSE(stands(own_root / "7" / "peers"));
    EXPECT_TRUE(stands(where.journals / "p256.old" / "8" / "journal.jsonl"));
    EXPECT_TRUE(stands(where.journals / "p256.old" / "notes" / "journal.jsonl"));
}

TEST_F(LaunchPass, OrphanedScansAreCleared) {
    put(where.scans / "anna" / "11" / "thumbs" / "a.jpg");
    // Without a thumbs folder the fake answers nothing_to_clear, so job 12 adds to neither count.
    put(where.scans / "anna" / "12" / "photos.jsonl");  // nothing regenerable
    put(where.scans / "bert" / "+13" / "thumbs" / "a.jpg");
    // The name +13 is still taken as a job: this directory supplies the one held scan, and passing
    // it over would leave scans_held at 0.
    scans.kept.insert(where.scans / "bert" / "+13");
    // There are thumbs to clear here, so the roster is what keeps job 14 out of scans_removed,
    // which would otherwise be 2.
    put(where.scans / "anna" / "14" / "thumbs" / "a.jpg");
    put(roster("anna", 14), roster_text("anna", 14, now));  // still held: untouched

    const Pass done = pass();
    EXPECT_EQ(done.scans_removed, 1u);
    EXPECT_EQ(done.scans_held, 1u);
    EXPECT_FALSE(stands(where.scans / "anna" / "11" / "thumbs"));
    EXPECT_TRUE(stands(where.scans / "anna" / "14" / "thumbs"));
}

TEST_F(LaunchPass, UnlistableFoldersSetTheirFlags) {
    put(where.rosters / "anna");  // a file where an account folder should be
    put(where.journals);
    put(where.scans);
    const Pass done = pass();
    EXPECT_TRUE(done.could_not_be_read);
    EXPECT_TRUE(done.peers_could_not_be_read);
    EXPECT_TRUE(done.scans_could_not_be_read);
    EXPECT_EQ(jobs_holding_names(where.rosters), std::set<JobId>{});  // the file is passed over
    // nullopt means the answer is unknown, while an empty set means no job holds names. Folding
    // the two together would make an unreadable folder look like one without jobs.
    EXPECT_EQ(jobs_holding_names(where.journals), std::nullopt);
    // A folder that does not exist is an answer, not a failure.
    EXPECT_EQ(jobs_holding_names(tmp.path() / "nowhere"), std::set<JobId>{});
}

// Returns null for the first busy_for calls and a hold from then on. With busy_for at 2, calls 1
// and 2 give null and call 3 gives a hold; asked counts the refused calls too.
class Slot final : public JobSlot {
public:
    std::unique_ptr<Hold> take_for_launch_sweep() override {
        ++asked;
        return asked > busy_for ? std::make_unique<Hold>() : nullptr;
    }
    int busy_for = 0;
    int asked = 0;
};

TEST_F(LaunchPass, RunWaitsForTheSlotOrPublishesNoKey) {
    Slot slot;
    slot.busy_for = 2;
    std::vector<std::chrono::milliseconds> slept;
    // Records the wait and returns at once, so the retry delay is checked without being spent.
    const auto sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
    const auto key = test_key().bytes();

    const PassStatus ran =
        run(KeyOutcome(std::span<const std::uint8_t>(key)), own_root, where, now, slot, neighbours, sleep);
    ASSERT_TRUE(std::holds_alternative<PassStatus::Ran>(ran.value));
    // Two refusals give two waits of 500 ms, and nothing is slept after the third request
    // succeeds.
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500))));

    // Shared by both key failures below, so its final count of 0 shows that neither got as far as
    // asking for the slot.
    Slot untouched;
    const wire::KeychainRefusal refusal = wire::KeychainRefusal::unentitled();
    const PassStatus refused =
        run(KeyOutcome(std::unexpected(refusal)), own_root, where, now, untouched, neighbours, sleep);
    EXPECT_EQ(json::write_compact(write_json(std::optional<PassStatus>(refused))),
              R"({"state":"no-key","detail":{"fault":"unentitled"}})");
    // One byte short of the 32 expected. It reports as no-key like a refusal, with filed giving
    // the length found.
    const PassStatus short_key = run(KeyOutcome(key.first(31)), own_root, where, now, untouched, neighbours, sleep);
    EXPECT_EQ(json::write_compact(write_json(std::optional<PassStatus>(short_key))),
              R"({"state":"no-key","detail":{"fault":"wrong-size","detail":{"filed":31,"expected":32}}})");
    EXPECT_EQ(untouched.asked, 0);
}

}  // namespace
}  // namespace zev::store::retention
