/*
 * Drives MailboxPull against a temporary directory and checks both its answers and the files it
 * leaves. A pull is opened for device "me", then passed by value through record, which hands it
 * back with the turn's result and counts, so each page continues from the state the last one left.
 * Files are read back through peer_journals, each_peer_journal, phones::read and peers_status. The
 * later tests rely on an open pull holding the store's lock until it is destroyed.
 */
#include "store/peers/pull.hpp"

#include <gtest/gtest.h>

#include "core/text/sha256.hpp"
#include "core/event/tests/support/events.hpp"
#include "core/journal/record.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/peers/peer_journals.hpp"
#include "store/peers/phones.hpp"
#include "store/peers/removal.hpp"

namespace zev::peers {
namespace ZEV_TEST_FILE {

using fs::testing::slurp;
using fs::testing::spit;
using fs::testing::TempDir;

std::string sha(std::string_view bytes) { return text::sha256::hex_of(bytes); }

// Members of a braced list are evaluated left to right, so the digest is computed before bytes is
// moved into the last member. Swapping the two would hash a moved-from string.
PageRow row(std::string device, std::uint64_t generation, std::uint64_t batch, std::uint64_t start, std::string bytes) {
    return PageRow{std::move(device), generation, batch, start, sha(bytes), std::move(bytes)};
}

// Successive pages share epoch "e1" unless a test passes another, so an epoch change is a
// deliberate choice in the test that makes it.
RelayAnswer page(std::vector<PageRow> rows, std::string next = "c1", bool caught_up = false, std::string epoch = "e1") {
    return RelayAnswer{Page{std::move(epoch), std::move(next), caught_up, std::move(rows)}};
}

// The returned pull still holds the store, so callers must let it go out of scope before opening
// another or removing the store.
MailboxPull opened(const TempDir& dir) {
    auto pull = MailboxPull::open(dir.path(), "me");
    EXPECT_TRUE(pull.has_value());
    return std::move(*pull);
}

std::string line(const journal::Record& record) { return journal::encode(record).value(); }

TEST(MailboxPullRecord, PagesFileBatchesThatReadBackAsJournals) {
    TempDir dir;
    const journal::Header header{std::string(journal::journal_format),
                                 journal::written_framing_version,
                                 JobId{7},
                                 StudioId{3},
                                 DeviceId{"A"},
                                 PersonId{"anna"}};
    const std::string first = line(header);
    const std::string second =
        line(zev::event::testing::ev("A", 1, zev::event::testing::tap({zev::event::testing::issued(1)}), 10));

    // Both rows count as seen, but the one from "me" is this machine's own and is not appended,
    // hence 2 rows and 1 appended.
    auto r1 = MailboxPull::record(opened(dir), page({row("A", 1, 0, 0, first), row("me", 1, 0, 0, "own")}));
    ASSERT_TRUE(std::holds_alternative<PageRecorded>(r1.turn));
    EXPECT_EQ(r1.applied.rows, 2u);
    EXPECT_EQ(r1.applied.appended, 1u);
    // Batch 1 must start where batch 0 ended, so its start is first.size().
    auto r2 = MailboxPull::record(std::move(r1.pull), page({row("A", 1, 1, first.size(), second)}, "c2", true));
    const auto recorded = std::get<PageRecorded>(r2.turn);
    EXPECT_TRUE(recorded.caught_up);
    EXPECT_FALSE(recorded.fruitless);
    EXPECT_TRUE(r2.pull.finished());
    EXPECT_EQ(r2.applied.devices, std::vector<std::string>{"A"});

    // The stored cursor is the one from the last page, kept together with its epoch, so a later
    // pull can resume there.
    EXPECT_EQ(read_pull_state(dir.path()).value(), (PullState{"e1", "c2"}));
    const auto journals = peer_journals(dir.path()).value();
    ASSERT_EQ(journals.size(), 1u);  // this machine's own batch is never filed
    EXPECT_EQ(journals[0].vouched_bytes(), first + second);
    const clock::Phones phones = phones::read(dir.path(), JobId{7});
    EXPECT_EQ(phones.devices, std::set<DeviceId>{DeviceId{"A"}});
}

// Follows three peers through repeats, gaps and conflicts. A repeated batch with the same bytes is
// a no-op, a batch ahead of its turn is held, and a batch that contradicts the file freezes the
// peer without altering what is already filed.
TEST(MailboxPullRecord, BatchesThatDoNotFitStrandOrFreezeAndRepeatsChangeNothing) {
    TempDir dir;
    auto r = MailboxPull::record(opened(dir),
                                 page({row("A", 1, 0, 0, "aa"), row("B", 1, 0, 0, "bb"), row("C", 1, 0, 0, "cc")}));
    // A: the same batch again; B: batch 2 ahead of 1; C: batch 1 starting past the file's end.
    r = MailboxPull::record(std::move(r.pull),
                            page({row("A", 1, 0, 0, "aa"), row("B", 1, 2, 4, "b2"), row("C", 1, 1, 5, "c1")}, "c2"));
    // Nothing is written on this page. C's file holds 2 bytes, so a batch 1 starting at 5 cannot
    // follow it and C freezes, while B's batch 2 waits for batch 1.
    EXPECT_EQ(r.applied.appended, 0u);
    EXPECT_EQ(r.applied.frozen, 1u);
    EXPECT_EQ(r.pull.waiting(), (std::vector<StrandedPeer>{{"B", 1}}));
    EXPECT_EQ(slurp(dir / "peers/A.1.journal"), "aa");
    EXPECT_NE(slurp(dir / "peers/C.state").find("\"frozen\":true"), std::string::npos);

    // The missing batch places the held one behind it; a changed batch 0 freezes A.
    r = MailboxPull::record(std::move(r.pull), page({row("B", 1, 1, 2, "b1"), row("A", 1, 0, 0, "zz")}, "c3"));
    // Both appends belong to B: "b1" fits at offset 2, and then the held "b2" fits at offset 4,
    // giving "bb" + "b1" + "b2".
    EXPECT_EQ(r.applied.appended, 2u);
    EXPECT_TRUE(r.pull.waiting().empty());
    EXPECT_EQ(slurp(dir / "peers/B.1.journal"), "bbb1b2");
    EXPECT_EQ(slurp(dir / "peers/A.1.journal"), "aa");

    // A new generation starts the frozen peer over in a new file.
    r = MailboxPull::record(std::move(r.pull), page({row("A", 2, 5, 0, "new")}, "c4"));
    EXPECT_EQ(r.applied.appended, 1u);
    const auto journals = peer_journals(dir.path()).value();
    ASSERT_EQ(journals.size(), 3u);
    // Journals come in device order A, B, C. A now reads from its new generation and is no longer
    // frozen, while C at index 2 still is.
    EXPECT_EQ(journals[0].vouched_bytes(), "new");
    EXPECT_FALSE(journals[0].frozen);
    EXPECT_TRUE(journals[2].frozen);

    // Visited one at a time, the peers come in the same order with the same
    // bytes, vouched prefixes and flags.
    std::vector<PeerJournal> visited;
    // The callback gets a reference to the visited journal, so the test copies it to compare after
    // the walk has ended.
    ASSERT_TRUE(each_peer_journal(dir.path(), [&](PeerJournal& peer) { visited.push_back(peer); }).has_value());
    ASSERT_EQ(visited.size(), journals.size());
    for (std::size_t i = 0; i < visited.size(); ++i) {
        EXPECT_EQ(visited[i].device, journals[i].device);
        EXPECT_EQ(visited[i].bytes, journals[i].bytes);
        EXPECT_EQ(visited[i].vouched, journals[i].vouched);
        EXPECT_EQ(visited[i].generation, journals[i].generation);
        EXPECT_EQ(visited[i].frozen, journals[i].frozen);
    }
}

// An unlistable store must be an error and not an empty list, or a caller would take it for a job
// without peers.
TEST(PeerJournals, AStoreThatCannotBeListedIsAnErrorAndVisitsNone) {
    TempDir dir;
    spit(dir / "peers", "not a folder");
    int visits = 0;
    auto listed = each_peer_journal(dir.path(), [&](PeerJournal&) { ++visits; });
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(visits, 0);
    EXPECT_FALSE(peer_journals(dir.path()).has_value());
    // No store at all is no peers.
    TempDir empty;
    EXPECT_TRUE(each_peer_journal(empty.path(), [&](PeerJournal&) { ++visits; }).has_value());
    EXPECT_EQ(visits, 0);
}

// Rows that fail a check are dropped one by one without failing the page. They still count in
// rows, but leave no peer file behind.
TEST(MailboxPullRecord, UnsafeDeviceIdsAndFalseDigestsWriteNothing) {
    TempDir dir;
    auto bad = row("B", 1, 0, 0, "bb");
    bad.sha256 = sha("other");
    // Device names become part of file names, so "../x" and ".." could point outside the store.
    // The third row has a usable name but a digest of other bytes.
    auto r = MailboxPull::record(opened(dir), page({row("../x", 1, 0, 0, "evil"), row("..", 1, 0, 0, "e"), bad}));
    ASSERT_TRUE(std::holds_alternative<PageRecorded>(r.turn));
    EXPECT_EQ(r.applied.rows, 3u);
    EXPECT_EQ(r.applied.appended, 0u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        names.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    // The cursor is written even though all rows were dropped, so the pull moves past this page.
    EXPECT_EQ(names, (std::vector<std::string>{"peers", "peers.lock", "peers/pull.cursor"}));
}

// A page is fruitless when its epoch differs from the last, even if its row would continue the
// file, as "b" at offset 1 does here, and also when it brings no rows in an unchanged epoch.
TEST(MailboxPullRecord, EpochChangesAndEmptyPagesAreFruitless) {
    TempDir dir;
    auto r = MailboxPull::record(opened(dir), page({row("A", 1, 0, 0, "a")}, "c1", false, "e1"));
    EXPECT_FALSE(std::get<PageRecorded>(r.turn).fruitless);
    r = MailboxPull::record(std::move(r.pull), page({row("A", 1, 1, 1, "b")}, "c2", false, "e2"));
    EXPECT_TRUE(std::get<PageRecorded>(r.turn).fruitless);
    r = MailboxPull::record(std::move(r.pull), page({}, "c3", false, "e2"));
    EXPECT_TRUE(std::get<PageRecorded>(r.turn).fruitless);
}

TEST(MailboxPullRecord, AWriteThatFailsBreaksThePullAndKeepsTheCursor) {
    TempDir dir;
    // A non-empty directory at the journal's path makes the write fail, whatever rights the test
    // runs with.
    std::filesystem::create_directories(dir / "peers/A.1.journal/in-the-way");
    auto r = MailboxPull::record(opened(dir), page({row("A", 1, 0, 0, "a")}));
    ASSERT_TRUE(std::holds_alternative<StoreFailed>(r.turn));
    EXPECT_TRUE(r.pull.broken());
    // No cursor is stored, so the page that could not be filed is not skipped by a later pull.
    EXPECT_EQ(read_pull_state(dir.path()).value(), std::nullopt);
}

TEST(MailboxPullOpen, CutsFilesBackResetsDamagedCursorsAndTurnsAwayASecondPull) {
    TempDir dir;
    {
        // r keeps the first pull alive to the end of this block, which is why the second open is
        // turned away. The braces then release the store for the next step.
        auto r = MailboxPull::record(opened(dir), page({row("A", 1, 0, 0, "aa")}, "c1"));
        auto clean = MailboxPull::open(dir.path(), "me");
        ASSERT_FALSE(clean.has_value());
        EXPECT_EQ(clean.error().kind, PullNotOpened::Kind::already_being_read);
    }
    {
        auto whole = opened(dir);
        EXPECT_TRUE(whole.resumed_whole());
        EXPECT_EQ(whole.cursor(), "c1");
    }
    // Simulates a write that got further than its sidecar: 2 bytes are vouched and the file has 7.
    // Opening cuts it back to "aa" and keeps the cursor, as the recorded batches are intact.
    spit(dir / "peers/A.1.journal", "aa-torn");
    {
        auto cut = opened(dir);
        EXPECT_FALSE(cut.resumed_whole());
        EXPECT_EQ(slurp(dir / "peers/A.1.journal"), "aa");
        EXPECT_EQ(cut.cursor(), "c1");
    }
    spit(dir / "peers/pull.cursor", "{not json");
    auto reset = opened(dir);
    EXPECT_FALSE(reset.resumed_whole());
    EXPECT_EQ(reset.cursor(), "");
    // The reset is also written to disk, so the damaged text is replaced by an empty state.
    EXPECT_EQ(read_pull_state(dir.path()).value(), std::optional<PullState>(PullState{}));
}

TEST(PeersStore, StatusAndRemoval) {
    TempDir dir;
    EXPECT_EQ(remove_peers_store(dir.path()).kind, store::retention::PeersRemoval::Kind::absent);
    {
        // B's second batch 0 has different bytes from its first, which freezes B and gives the one
        // frozen peer counted below.
        auto r = MailboxPull::record(opened(dir),
                                     page({row("A", 1, 0, 0, "aa"), row("B", 1, 0, 0, "b"), row("B", 1, 0, 0, "x")}));
        EXPECT_EQ(remove_peers_store(dir.path()).kind, store::retention::PeersRemoval::Kind::held);
    }
    // A sidecar that does not parse is counted as unreadable and not as a peer, so peers stays at
    // 2.
    spit(dir / "peers/Z.state", "{");
    const auto status = peers_status(dir.path()).value();
    EXPECT_EQ(status.peers, 2u);
    EXPECT_EQ(status.frozen, 1u);
    EXPECT_EQ(status.unreadable, 1u);

    // Removal goes through the PeerStores implementation here, which must give the same result as
    // the free function used above.
    const PeerStoreFiles stores;
    EXPECT_EQ(stores.remove_peers_store(dir.path()).kind, store::retention::PeersRemoval::Kind::removed);
    EXPECT_FALSE(std::filesystem::exists(dir / "peers"));
    EXPECT_FALSE(std::filesystem::exists(dir / "peers.lock"));
    EXPECT_EQ(peers_status(dir.path()).value().peers, 0u);
}

}  // namespace
}  // namespace zev::peers
