/*
 * Checks the job-level operations against directories laid out by hand: the own journal at the top
 * and peer journals with their sidecars under "peers". journal_of builds the bytes of a journal,
 * put writes them, and put_peer adds the sidecar that says how many of them are vouched. Tests
 * then call an operation and look at its result, at the files left behind, or at a second reading
 * through another operation. Device D is the own device throughout, and other letters stand for
 * colleagues.
 */
#include "store/journal/operations.hpp"

#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/event/tests/support/events.hpp"
#include "store/drain/drain_state.hpp"
#include "store/journal/high_water.hpp"

namespace zev::store::journal {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

using fs::testing::TempDir;

// Creates the parent directories, so a test can write into `dir` or "peers" without preparing
// them.
void put(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

const EventStamp stamp{BootId{"boot"}, 1700000000000, 60, 42};

// The events are encoded as given and may name another device than the header, which one test uses
// to plant a foreign event.
std::string journal_of(const std::string& device, std::vector<event::LogEvent> events) {
    std::string out = ::zev::journal::encode(::zev::journal::Header{"zev.device-journal", 5, JobId{7}, StudioId{3},
                                                                    DeviceId{device}, PersonId{"p"}})
                          .value();
    for (auto& e : events) out += ::zev::journal::encode(e).value();
    return out;
}

// A peer in the store: its journal file and its sidecar vouching `vouched`
// bytes (at most the whole file).
void put_peer(const std::filesystem::path& dir, const std::string& device, const std::string& bytes,
              std::uint64_t vouched, const std::string& file = "") {
    const std::string name = file.empty() ? device + ".jsonl" : file;
    // The cap lets callers pass a large number such as 1000000 to vouch for the whole file.
    vouched = std::min<std::uint64_t>(vouched, bytes.size());
    put(dir / "peers" / name, bytes);
    json::Out state = json::Out::object();
    state["device"] = device;
    state["file"] = name;
    state["generation"] = 1;
    json::Out batch = json::Out::object();
    batch["index"] = 0;
    // The end of the single batch is the number of vouched bytes, so bytes from this offset on are
    // not vouched.
    batch["end"] = vouched;
    batch["sha256"] = "00";
    state["batches"] = json::Out::array({batch});
    state["frozen"] = false;
    put(dir / "peers" / (device + ".state"), json::write_compact(state));
}

class JournalOperations : public ::testing::Test {
protected:
    TempDir tmp;
    std::filesystem::path dir = tmp.path() / "7";
    JournalSite site{dir, JobId{7}, StudioId{3}, DeviceId{"D"}, PersonId{"person-1"}};
};

TEST_F(JournalOperations, NothingHere) {
    // A job directory that does not exist is an empty reading, not an error.
    auto reading = job_reading(dir, JobId{7}, DeviceId{"D"});
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->log);
    EXPECT_FALSE(reading->vouched_peers);
    EXPECT_EQ(journal_probe(dir), JournalProbe{});
    EXPECT_EQ(erase_own_journal(dir).state, JournalErase::State::NothingHere);
}

TEST_F(JournalOperations, PeersContributeOnlyTheirVouchedOwnEvents) {
    // P's file holds P/1, X/1 and P/2 in that order. X/1 is dropped because it is not P's own
    // event, and P/2 because it lies behind the vouched bytes, so P/1 alone reaches the log.
    const std::string p =
        journal_of("P", {ev("P", 1, tap({issued(1)})), ev("X", 1, tap({issued(2)})), ev("P", 2, tap({issued(3)}))});
    // The offset where the third record starts, which is also the length of the header and the
    // first two events.
    const auto cut = p.find(::zev::journal::encode(ev("P", 2, tap({issued(3)}))).value());
    put_peer(dir, "P", p, cut);
    // Q has a valid sidecar that vouches for nothing. It is still listed as a peer but adds no
    // events.
    put_peer(dir, "Q", journal_of("Q", {ev("Q", 1, tap({issued(4)}))}), 0);
    // A device named ".." and a sidecar that is not JSON must both be passed over without failing
    // the whole reading, which leaves P and Q.
    put_peer(dir, "..", journal_of("..", {ev("..", 1, tap({issued(5)}))}), 1000000, "evil.jsonl");
    put(dir / "peers" / "broken.state", "{not json");

    auto peers = peers::peer_journals(dir);
    ASSERT_TRUE(peers);
    ASSERT_EQ(peers->size(), 2u);
    EXPECT_EQ((*peers)[0].device, DeviceId{"P"});
    EXPECT_EQ((*peers)[0].vouched, cut);

    auto reading = job_reading(dir, JobId{7}, DeviceId{"D"});
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->vouched_peers);
    ASSERT_TRUE(reading->log);
    ASSERT_EQ(reading->log->events.size(), 1u);
    EXPECT_EQ(reading->log->events[0].id(), id_of("P", 1));

    // A peer with nothing vouched gives no log by itself.
    EXPECT_FALSE(merged_with_peers(std::nullopt, std::span(peers->data() + 1, 1)));
}

TEST_F(JournalOperations, AppendFlagsWritesOverThePeersMark) {
    // The peer's mark is nine seconds later than our stamp, so the clearing wins only if it is
    // written over that mark.
    put_peer(dir, "P",
             journal_of(
                 "P", {ev("P", 1, flag(issued(4), event::FlagKind::absent, event::FlagState::raised), 1700000009000)}),
             1000000);
    auto flagged = append_flags(site, false, issued(4), event::FlagKind::absent, event::FlagState::cleared, stamp);
    ASSERT_TRUE(flagged) << flagged.error().message();
    ASSERT_EQ(flagged->tally.flags.size(), 1u);
    EXPECT_EQ(flagged->tally.flags[0].state, event::FlagState::cleared);
    EXPECT_TRUE(flagged->tally.flags[0].mine);

    auto reading = job_reading(dir, JobId{7}, DeviceId{"D"});
    ASSERT_TRUE(reading && reading->log);
    const auto& own = reading->log->events;
    // Despite the name `own`, this is the merged log and holds the peer's mark too, so the search
    // picks the event written by D.
    auto it =
        std::find_if(own.begin(), own.end(), [](const event::LogEvent& e) { return e.device_id == DeviceId{"D"}; });
    ASSERT_NE(it, own.end());
    EXPECT_EQ(it->kind.get<event::LogEventKind::SubjectFlag>()->after_ms, 1700000009000);

    auto replayed = ::zev::journal::replay(fs::read_whole(dir / "journal.jsonl", 1 << 20).value());
    // The header, the clock sample and the flag. The sample comes first, so it is already in the
    // file when the flag is written.
    ASSERT_EQ(replayed.records.size(), 3u);
    EXPECT_TRUE(replayed.records[1].get<clock::ClockSample>());
}

TEST_F(JournalOperations, BindingRefusesADamagedJournal) {
    put(dir / "journal.jsonl", journal_of("D", {ev("D", 10, tap({walk_up("D", 10)}))}));
    // The stored value is the next number, so 12 means that 11 was handed out. The file ends at
    // event 10, yet high_seq must report 11.
    put(dir / "sequence.high", "12");
    const JournalProbe probe = journal_probe(dir);
    EXPECT_EQ(probe.high_seq, 11u);
    EXPECT_TRUE(probe.damaged);
    auto bound = bind_subject(site, false, ProvisionalRef{DeviceId{"D"}, 10}, SubjectId{70}, stamp);
    ASSERT_FALSE(bound);
    EXPECT_TRUE(bound.error().get<StoreError::Damaged>());
    // Opening could have repaired the journal and moved this number. It still reads 12, so the
    // refusal came before any of that.
    EXPECT_EQ(fs::read_whole(dir / "sequence.high", 100).value(), "12");
}

// Ignores its arguments and returns what the test has set. Left empty, it stands for an annex that
// cannot be read.
struct FakeAnnex : AnnexReader {
    std::optional<annex::Annex> annex;
    std::optional<annex::Annex> read(const std::filesystem::path&, std::span<const std::uint8_t>, std::string_view,
                                     JobId) const override {
        return annex;
    }
};

annex::WalkUp walk_up_of(std::uint64_t seq, std::optional<std::int64_t> created) {
    annex::WalkUp w;
    w.key = "k" + std::to_string(seq);
    w.provisional = ProvisionalRef{DeviceId{"D"}, seq};
    // Without a subject id the provider state keeps its default, which is a walk-up that has no
    // answer yet.
    if (created) w.provider.state = annex::ProviderState::Created{SubjectId{*created}};
    return w;
}

TEST_F(JournalOperations, DischargeBindsAnsweredWalkUpsOnce) {
    FakeAnnex annex;
    const std::uint8_t key[32] = {};
    EXPECT_EQ(discharge_walk_up_bindings(annex, "roster", key, "acct", site, false, stamp), Discharged{});

    // Event 3 already binds D/1 to subject 50, so that walk-up must not be bound again.
    put(dir / "journal.jsonl", journal_of("D", {ev("D", 1, tap({walk_up("D", 1)})), ev("D", 2, tap({walk_up("D", 2)})),
                                                ev("D", 3, bound("D", 1, 50))}));
    annex.annex.emplace();
    annex.annex->walk_ups = {walk_up_of(1, 50), walk_up_of(2, 60), walk_up_of(3, 60), walk_up_of(4, std::nullopt)};
    // D/1 is already bound and D/4 has no answer, which leaves D/2 and D/3. Both go to subject 60:
    // two walk-ups may turn out to be one person.
    EXPECT_EQ(discharge_walk_up_bindings(annex, "roster", key, "acct", site, false, stamp), (Discharged{2, false}));
    EXPECT_EQ(bound_references(dir),
              (std::vector<ProvisionalRef>{{DeviceId{"D"}, 1}, {DeviceId{"D"}, 2}, {DeviceId{"D"}, 3}}));
    // A second run finds those bindings in the journal and writes nothing, so discharging can be
    // repeated.
    EXPECT_EQ(discharge_walk_up_bindings(annex, "roster", key, "acct", site, false, stamp), Discharged{});
}

TEST_F(JournalOperations, ProbeAndPeerActivity) {
    // An empty file is there but has no header, so it is Unusable and damaged, unlike a missing
    // one.
    put(dir / "journal.jsonl", "");
    EXPECT_EQ(probe_journal(dir / "journal.jsonl").state, ProbeOutcome::State::Unusable);
    EXPECT_TRUE(journal_probe(dir).damaged);

    put(dir / "journal.jsonl", journal_of("D", {ev("D", 1, tap({issued(1)}), 500), ev("D", 2, bound("D", 1, 3), 900),
                                                ev("D", 3, clock_sync(), 700)}));
    const JournalProbe probe = journal_probe(dir);
    // The newest record is the binding at 900, but bindings do not count as activity, so that time
    // is 700 from the clock sync. The binding is left out of the event count too: three events in
    // the file give 2.
    EXPECT_EQ(probe, (JournalProbe{true, 900, true, 700, 3, 2, 2, 4, false}));

    const std::int64_t now = 1700000000000;
    put_peer(dir, "P",
             journal_of("P", {ev("P", 1, tap({issued(1)}), 1500000000000), ev("P", 2, tap({issued(1)}), now - 5),
                              ev("P", 3, tap({issued(1)}), now + 5), ev("P", 4, bound("P", 1, 2), now)}),
             1000000);
    // The binding is not counted, which leaves three events. The one at now + 5 lies in the future
    // and cannot be the newest, so now - 5 is.
    EXPECT_EQ(peer_activity(dir, now), (PeerActivity{3, now - 5}));
    // With this earlier now, the one time not in the future is 1500000000000. The result is
    // 1577836800000 instead, so a time below that floor is not reported as it stands.
    EXPECT_EQ(peer_activity(dir, 1600000000000), (PeerActivity{3, 1577836800000}));
}

TEST_F(JournalOperations, EraseRemovesTheJournalFilesUnderTheLock) {
    // A leftover sequence.high without a journal is enough for Erased instead of NothingHere.
    put(dir / "sequence.high", "3");
    EXPECT_EQ(erase_own_journal(dir).state, JournalErase::State::Erased);
    EXPECT_FALSE(std::filesystem::exists(dir / "sequence.high"));

    {
        // The open journal keeps the writer lock until the end of this block, so erasing must
        // report Held. After the block the same call succeeds.
        auto j = Journal::opened(dir, JobId{7}, StudioId{3}, DeviceId{"D"}, PersonId{"p"}, false, stamp);
        ASSERT_TRUE(j);
        EXPECT_EQ(erase_own_journal(dir).state, JournalErase::State::Held);
    }
    put(dir / "journal.jsonl.cut-1", "tail");
    put(dir / "drain.state", "zev.drain\t2\t7\tnone\tnone\n");
    EXPECT_EQ(erase_own_journal(dir).state, JournalErase::State::Erased);
    for (const char* name : {"journal.jsonl", "sequence.high", "drain.state", "journal.jsonl.cut-1"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(dir / "journal.jsonl.lock"));
}

TEST(StoreFiles, HighWaterAndDrainStateReading) {
    // Spaces and a line end around the number are allowed, and so is a plus sign. A minus sign,
    // trailing letters, a sign alone and a value past 64 bits are not.
    EXPECT_EQ(parse_high_water(" 42 \n"), (HighWater{HighWater::State::Read, 42}));
    EXPECT_EQ(parse_high_water("+7"), (HighWater{HighWater::State::Read, 7}));
    for (std::string_view bad : {"-1", "4a", "", "+", "-", "18446744073709551616"})
        EXPECT_EQ(parse_high_water(bad).state, HighWater::State::Unreadable) << bad;

    // In version 2 the route follows the instant directly, and "none" for the instant reads as
    // absent.
    auto v2 = drain::parse_drain_state("zev.drain\t2\t7\tnone\trelay\tbox\t41\n");
    EXPECT_EQ(v2.state, drain::DrainState::State::Read);
    EXPECT_EQ(v2.handed, 7u);
    EXPECT_FALSE(v2.instant);
    EXPECT_EQ(v2.route, drain::DrainState::Route::Relay);
    EXPECT_EQ(v2.relay, "box");
    EXPECT_EQ(v2.count, 41u);
    // Version 3 has one more field between the instant and the route. That is why the first bad
    // line below, a version 2 layout labelled 3, is refused.
    auto v3 = drain::parse_drain_state("zev.drain\t3\t7\t-5\tnone\thandoff\t9");
    EXPECT_EQ(v3.route, drain::DrainState::Route::Handoff);
    EXPECT_EQ(v3.instant, -5);
    // The others fail on an extra field, an unknown version, another format name and an empty
    // relay name.
    for (std::string_view bad :
         {"zev.drain\t3\t7\tnone\trelay\tbox\t41\n", "zev.drain\t2\t7\tnone\tnone\textra",
          "zev.drain\t4\t7\tnone\tnone", "other\t2\t7\tnone\tnone", "zev.drain\t2\t7\tnone\trelay\t\t1"})
        EXPECT_EQ(drain::parse_drain_state(bad).state, drain::DrainState::State::Unreadable) << bad;
}

}  // namespace
}  // namespace zev::store::journal
