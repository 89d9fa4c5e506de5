/*
 * Checks how phones::read turns the peer journals of a job directory into one clock::Phones. The
 * tests write the store by hand, a .jsonl file of encoded records and a .state sidecar naming it
 * for each peer, then read it back. They cover how far past the vouched prefix reading goes,
 * whether folding journals one by one equals folding them together, and what a missing or
 * unlistable store gives.
 */
#include "store/peers/phones.hpp"

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"
#include "core/journal/record.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/journal/operations.hpp"
#include "store/peers/peer_journals.hpp"

namespace zev::peers {
namespace ZEV_TEST_FILE {

using fs::testing::spit;
using fs::testing::TempDir;

// Encodes one record as its journal text; value() throws if encoding fails, so a bad fixture stops
// the test instead of writing a short journal.
std::string line(const journal::Record& record) { return journal::encode(record).value(); }

TEST(PhonesRead, PeersAreReplayedWholeWhileTheLogKeepsToTheVouchedPrefix) {
    TempDir dir;
    const journal::Header header{std::string(journal::journal_format),
                                 journal::written_framing_version,
                                 JobId{7},
                                 StudioId{3},
                                 DeviceId{"A"},
                                 PersonId{"anna"}};
    // The header and event 1 form the prefix that the sidecar vouches for, because its single
    // batch ends at vouched.size().
    const std::string vouched =
        line(header) + line(event::testing::ev("A", 1, event::testing::tap({event::testing::issued(1)}), 10));
    // These two records lie past the vouched end. The mark at 5000 must still be found, while
    // event 2 must stay out of the merged log.
    const std::string beyond = line(clock::CalibrationMark{DeviceId{"A"}, 5000, std::nullopt}) +
                               line(event::testing::ev("A", 2, event::testing::tap({event::testing::issued(2)}), 20));
    spit(dir / "peers/A.jsonl", vouched + beyond);
    spit(dir / "peers/A.state", R"({"device":"A","file":"A.jsonl","generation":1,"batches":[{"index":0,"end":)" +
                                    std::to_string(vouched.size()) + R"(,"sha256":"x"}],"frozen":false})");

    const clock::Phones phones = peers::phones::read(dir.path(), JobId{7});
    EXPECT_EQ(phones.devices, std::set<DeviceId>{DeviceId{"A"}});
    EXPECT_EQ(phones.actors.at(DeviceId{"A"}), PersonId{"anna"});
    ASSERT_EQ(phones.passes.size(), 1u);
    // The pass comes from the unvouched tail, which shows that marks are taken from the whole
    // file.
    EXPECT_EQ(phones.passes[0].mark.at_ms, 5000);
    const auto* log = std::get_if<event::MergedLog>(&phones.log.value);
    ASSERT_NE(log, nullptr);
    // Two events are on disk, but the merged log stops at the vouched end and so holds just the
    // first.
    EXPECT_EQ(log->events.size(), 1u);
}

// Journals one device wrote: its header (for `job`, or under another
// device's name), passes with and without readings, clock samples with and
// without an offset, events, and records filed by another device.
std::string journal_of(const std::string& device, const std::string& header_device, std::int64_t job,
                       std::uint32_t seed) {
    // The studio varies with the seed, 4 for odd seeds and 3 for even ones, so journals of one job
    // disagree about it and both ways of folding must settle that alike.
    const journal::Header header{std::string(journal::journal_format),
                                 journal::written_framing_version,
                                 JobId{job},
                                 StudioId{3 + static_cast<std::int64_t>(seed % 2)},
                                 DeviceId{header_device},
                                 PersonId{"p-" + device}};
    std::string out = line(header);
    for (std::uint32_t i = 0; i < 6; ++i) {
        // The remainder makes times jump backwards within a journal. With seed 1, i = 4 gives
        // 1,426,835 and i = 5 gives 1,031,564, so record order and time order differ.
        const std::int64_t at = 1'000'000 + static_cast<std::int64_t>((seed * 7919 + i * 104729) % 500'000);
        std::optional<clock::MarkReadings> readings;
        // Readings appear on every third pass. With seed 1 they fall on i = 2 and i = 5, with a
        // first value of 1 * 30 - 60 = -30.
        if ((seed + i) % 3 == 0)
            readings = clock::MarkReadings{static_cast<std::int32_t>((seed % 5) * 30 - 60), 100 + i, BootId{"b"}};
        out += line(clock::CalibrationMark{DeviceId{device}, at, readings});
        if (i % 2 == 0) out += line(clock::CalibrationMark{DeviceId{device}, at, readings});  // a repeat
        std::optional<std::int32_t> offset;
        // Odd rounds carry an offset and even rounds have none. Seed 4 gives an offset of 0, which
        // is a present value and not the same as a missing one.
        if (i % 2 == 1) offset = static_cast<std::int32_t>(seed % 4) * 60;
        out += line(clock::ClockSample{DeviceId{device}, at + 5, offset, 200 + i, BootId{"b"}});
        out += line(event::testing::ev(device, i + 1, event::testing::tap({event::testing::issued(i + 1)}), at,
                                       "p-" + device, job));
        // This mark sits in the journal of `device` but names a different device, at the same time
        // as the genuine mark.
        out += line(clock::CalibrationMark{DeviceId{"someone-else"}, at, std::nullopt});
    }
    return out;
}

// Compares phones::read with an answer built here from all journals held in memory. Both start
// from the same files, so a difference points to state lost or carried over wrongly between
// journals.
TEST(PhonesRead, OneJournalAtATimeAnswersAsAllAtOnce) {
    TempDir dir;
    struct Peer {
        std::string sidecar;
        std::string device;
        std::string header_device;
        std::int64_t job;
    };
    // Two sidecars under one device share its session digits; one journal
    // belongs to another job, one names another device in its header.
    const Peer peers[] = {{"a", "A", "A", 7}, {"b", "B", "B", 7}, {"c", "A", "A", 7},
                          {"d", "D", "D", 8}, {"e", "E", "X", 7}, {"f", "F", "F", 7}};
    std::uint32_t seed = 1;
    // Seeds run from 1 to 6 in table order, so sidecars "a" and "c" share device A but hold
    // different contents.
    for (const Peer& peer : peers) {
        const std::string bytes = journal_of(peer.device, peer.header_device, peer.job, seed++);
        spit(dir / ("peers/" + peer.sidecar + ".jsonl"), bytes);
        // Half the byte count is vouched, and that point may fall inside a record, so the log has
        // to cope with a prefix that ends mid-line.
        spit(dir / ("peers/" + peer.sidecar + ".state"),
             R"({"device":")" + peer.device + R"(","file":")" + peer.sidecar +
                 R"(.jsonl","generation":1,"batches":[{"index":0,"end":)" + std::to_string(bytes.size() / 2) +
                 R"(,"sha256":"x"}],"frozen":false})");
    }

    // The answer with every journal held at once.
    auto held = peers::peer_journals(dir.path());
    ASSERT_TRUE(held);
    ASSERT_EQ(held->size(), 6u);
    clock::Journals log{clock::Journals::NothingHere{}};
    // nullopt stands for this machine's own journal, so the log is built from peers alone. If the
    // merge gives nothing, log stays NothingHere.
    if (auto merged = store::journal::merged_with_peers(std::nullopt, *held)) log.value = std::move(*merged);
    std::vector<clock::JournalBytes> all;
    for (const peers::PeerJournal& peer : *held) all.push_back(clock::JournalBytes{peer.device, peer.bytes});
    const clock::Phones expected = clock::Phones::from_files(JobId{7}, std::move(log), all);

    const clock::Phones phones = peers::phones::read(dir.path(), JobId{7});
    EXPECT_EQ(phones.studio, expected.studio);
    EXPECT_EQ(phones.passes, expected.passes);
    EXPECT_EQ(phones.samples, expected.samples);
    EXPECT_EQ(phones.log, expected.log);
    EXPECT_EQ(phones.actors, expected.actors);
    EXPECT_EQ(phones.zones, expected.zones);
    EXPECT_EQ(phones.devices, expected.devices);
    EXPECT_EQ(phones.sessions, expected.sessions);
    EXPECT_EQ(phones.heard, expected.heard);
    // The set exercises what the fold keeps between journals.
    EXPECT_EQ(phones.devices.size(), 4u);
    // These checks keep the comparison above from passing on two empty answers.
    EXPECT_FALSE(phones.passes.empty());
    EXPECT_TRUE(std::holds_alternative<event::MergedLog>(phones.log.value));
    EXPECT_LT(phones.sessions.size(), phones.heard.size());
}

// A missing store and one that cannot be listed both give no devices, yet the log tells them
// apart: NothingHere for the first, Unreadable for a "peers" path that is a plain file.
TEST(PhonesRead, MissingOrUnreadablePeerStoresYieldLess) {
    TempDir empty;
    const clock::Phones none = peers::phones::read(empty.path(), JobId{7});
    EXPECT_EQ(none.log, clock::Journals{clock::Journals::NothingHere{}});
    EXPECT_TRUE(none.devices.empty());

    TempDir broken;
    spit(broken / "peers", "not a folder");
    const clock::Phones unreadable = peers::phones::read(broken.path(), JobId{7});
    EXPECT_EQ(unreadable.log, clock::Journals{clock::Journals::Unreadable{}});
    EXPECT_TRUE(unreadable.devices.empty());
}

}  // namespace
}  // namespace zev::peers
