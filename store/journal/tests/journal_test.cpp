/*
 * Exercises opening, repairing, upgrading and appending to a journal on real files in temporary
 * directories. Most tests write the starting bytes by hand, open through open_at, then compare the
 * returned state with the bytes left on disk or with their replay. The constants for job, studio,
 * device and actor feed both open_at and header_line, so a prepared header matches the opener
 * unless a test changes it on purpose. The last test kills an opener at one step after another and
 * looks for a sequence number spent on two different lines.
 */
#include "store/journal/journal.hpp"

#include "store/fs/tests/support/killed_at.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/event/tests/support/events.hpp"
#include "store/journal/high_water.hpp"

namespace zev::store::journal {
namespace ZEV_TEST_FILE {

using zev::fs::testing::slurp;

using namespace zev::event::testing;

using fs::testing::KilledRun;
using fs::testing::run_killed_at;
using fs::testing::TempDir;

// Replaces the whole file but makes no parent directory, so tests that use `dir` create it first.
// The temporary stream closes at the end of the statement, so the bytes are written out before the
// journal is opened.
void put(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

const EventStamp stamp{BootId{"boot"}, 1700000000000, 60, 42};
const JobId job{7};
const StudioId studio{3};
const DeviceId me{"D"};
const PersonId actor{"person-1"};

// The returned Journal holds the writer lock while it lives. `free_space` can be replaced, which
// lets a test pretend the disk is full.
std::expected<Journal, StoreError> open_at(const std::filesystem::path& dir, FreeSpace free_space = system_free_space) {
    return Journal::opened(dir, job, studio, me, actor, false, stamp, free_space);
}

// Version 5 is what a new journal gets, so the default can be compared with the file byte for
// byte. Tests pass 3 for an older file and 6 for one this build refuses.
std::string header_line(std::uint32_t version = 5) {
    return ::zev::journal::encode(::zev::journal::Header{"zev.device-journal", version, job, studio, me, actor})
        .value();
}
// One complete record with its line end, so lines can be joined into a file. The lines differ in
// their sequence number and carry the same tap.
std::string event_line(std::uint64_t seq) { return ::zev::journal::encode(ev("D", seq, tap({issued(1)}))).value(); }

class JournalStore : public ::testing::Test {
protected:
    // Members are built in this order, and `dir` and `file` derive from `tmp`, so it must stay
    // first. The fixture does not create `dir`, because some tests check whether opening does.
    TempDir tmp;
    std::filesystem::path dir = tmp.path() / "Journals" / "dev" / "7";
    std::filesystem::path file = dir / "journal.jsonl";
};

TEST_F(JournalStore, OpeningAMissingJournalWritesAHeaderOnly) {
    auto j = open_at(dir);
    ASSERT_TRUE(j) << j.error().message();
    EXPECT_EQ(slurp(file), header_line());
    EXPECT_EQ(j->next_seq(), 1u);
    EXPECT_EQ(j->recovery().loss, Loss::Clean);
    auto appended = j->append(tap({issued(9)}), stamp);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->seq, 1u);
    // The file holds the next number to hand out, not the last one used: after event 1 it reads 2.
    EXPECT_EQ(read_high_water(dir / "sequence.high").value(), (HighWater{HighWater::State::Read, 2}));
    auto replayed = ::zev::journal::replay(slurp(file));
    EXPECT_FALSE(replayed.tear);
    EXPECT_EQ(replayed.records.size(), 2u);
}

// The good part is the header with events 1 and 2. The tail has three lines: garbage, a whole
// event 5, and the first 20 bytes of event 6.
TEST_F(JournalStore, TornTailIsCutSetAsideAndResumedAboveEveryNumber) {
    std::filesystem::create_directories(dir);
    const std::string good = header_line() + event_line(1) + event_line(2);
    const std::string torn = "garbage\n" + event_line(5) + event_line(6).substr(0, 20);
    put(file, good + torn);
    auto j = open_at(dir);
    ASSERT_TRUE(j) << j.error().message();
    EXPECT_EQ(j->recovery().loss, Loss::Lost);
    ASSERT_TRUE(j->recovery().tear);
    EXPECT_EQ(j->recovery().tear->lines, 3u);
    // Event 5 after the tear was readable: its number is never reused.
    EXPECT_EQ(j->events().back().kind, (event::LogEventKind{event::LogEventKind::Resume{2, 3}}));
    // The largest number readable in the tail is 5, so the resume takes 6 and the next tap 7.
    // Going on from event 2 would have handed out 5 a second time.
    EXPECT_EQ(j->events().back().seq, 6u);
    EXPECT_EQ(j->append(tap({issued(2)}), stamp)->seq, 7u);

    const std::string bytes = slurp(file);
    EXPECT_TRUE(bytes.starts_with(good));
    auto replayed = ::zev::journal::replay(bytes);
    EXPECT_FALSE(replayed.tear);
    // The header, events 1 and 2, the resume and the new tap.
    EXPECT_EQ(replayed.records.size(), 5u);

    // The cut bytes must survive unchanged in a single file beside the journal, since they are the
    // remaining copy of the lost lines.
    int cuts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("journal.jsonl.cut-")) {
            ++cuts;
            EXPECT_EQ(slurp(entry.path()), torn);
        }
    }
    EXPECT_EQ(cuts, 1);
}

TEST_F(JournalStore, BadFirstLineStartsAFreshHeaderAndAResume) {
    std::filesystem::create_directories(dir);
    // Events 1 and 2 are readable, but without a usable header they cannot stay in the journal.
    // Their numbers still count as spent, which is why the resume below gets 3.
    put(file, "damaged\n" + event_line(1) + event_line(2));
    auto j = open_at(dir);
    ASSERT_TRUE(j) << j.error().message();
    auto replayed = ::zev::journal::replay(slurp(file));
    ASSERT_EQ(replayed.records.size(), 2u);
    EXPECT_EQ(replayed.records[0],
              ::zev::journal::Record(::zev::journal::Header{"zev.device-journal", 5, job, studio, me, actor}));
    const auto* resume = replayed.records[1].get<event::LogEvent>();
    ASSERT_TRUE(resume);
    // Nothing was kept before the tear, hence 0, and all three lines were lost, hence 3.
    EXPECT_EQ(resume->kind, (event::LogEventKind{event::LogEventKind::Resume{0, 3}}));
    EXPECT_EQ(resume->seq, 3u);
}

TEST_F(JournalStore, StaleTemporaryIsRemoved) {
    std::filesystem::create_directories(dir);
    // There is no journal.jsonl here, so the sweep must not depend on finding one.
    put(dir / "journal.jsonl.writing", "half an upgrade");
    ASSERT_TRUE(open_at(dir));
    EXPECT_FALSE(std::filesystem::exists(dir / "journal.jsonl.writing"));
}

TEST_F(JournalStore, SequenceHighAheadBehindAndUnreadable) {
    struct Case {
        std::string high;
        std::uint64_t next;
    };
    // The events in the file alone would give 3. A stored 42 is ahead and wins, a stored 1 is
    // behind and loses, and the rest cannot be read as a 64-bit unsigned number, so they fall back
    // to 3. The last value is one more than the largest such number.
    const Case cases[] = {{" 42\n", 42}, {"1", 3}, {"-4", 3}, {"x", 3}, {"18446744073709551616", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.high);
        // A fresh directory for each case keeps the rewritten sequence.high of one from reaching
        // the next.
        TempDir t;
        put(t.path() / "journal.jsonl", header_line() + event_line(1) + event_line(2));
        put(t.path() / "sequence.high", c.high);
        auto j = open_at(t.path());
        ASSERT_TRUE(j) << j.error().message();
        EXPECT_EQ(j->next_seq(), c.next);
        // Opening also writes the value back in plain form, so " 42\n" becomes "42".
        EXPECT_EQ(slurp(t.path() / "sequence.high"), std::to_string(c.next));
    }
}

TEST_F(JournalStore, TrailingBlankLineIsRemovedBeforeAppending) {
    std::filesystem::create_directories(dir);
    // The extra newline makes an empty last line. It is not a tear, but a record appended behind
    // it would leave a blank line in the middle of the file.
    put(file, header_line() + event_line(1) + "\n");
    {
        auto j = open_at(dir);
        ASSERT_TRUE(j);
        EXPECT_FALSE(j->recovery().tear);
        ASSERT_TRUE(j->append(tap({issued(3)}), stamp));
    }
    auto replayed = ::zev::journal::replay(slurp(file));
    EXPECT_FALSE(replayed.tear);
    EXPECT_EQ(replayed.records.size(), 3u);
}

TEST_F(JournalStore, SecondOpenerIsRefusedAtOnceEvenFromAnotherProcess) {
    auto first = open_at(dir);
    ASSERT_TRUE(first);
    auto second = open_at(dir);
    ASSERT_FALSE(second);
    ASSERT_TRUE(second.error().get<StoreError::Held>());
    EXPECT_EQ(second.error().message(), file.string() + " is already open for writing; a journal file has one writer");

    // The child inherits the parent's open files, yet its own attempt must be refused as well.
    // `first` has to stay alive until the child has finished.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs no destructors: otherwise its copy of the fixture
    // could delete the directory the parent still uses. Exit status 0 means that the refusal was
    // Held.
    if (child == 0) {
        auto other = open_at(dir);
        ::_exit(!other && other.error().get<StoreError::Held>() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(JournalStore, DeviceLocalActorIsRefusedBeforeAnyDirectoryIsMade) {
    auto j = Journal::opened(dir, job, studio, me, PersonId{"person-local-x"}, false, stamp);
    ASSERT_FALSE(j);
    ASSERT_TRUE(j.error().get<StoreError::UnissuedActor>());
    // The actor is checked before anything touches the disk, so a refusal leaves no empty
    // directory behind.
    EXPECT_FALSE(std::filesystem::exists(dir));
    // Without the final dash and a suffix the id is accepted, so a looser prefix test would fail
    // here.
    EXPECT_TRUE(Journal::opened(dir, job, studio, me, PersonId{"person-local"}, false, stamp));
}

TEST_F(JournalStore, ForeignJournalsAreRefusedAndLeftAlone) {
    std::filesystem::create_directories(dir);
    const std::string other_device =
        ::zev::journal::encode(::zev::journal::Header{"zev.device-journal", 5, job, studio, DeviceId{"E"}, actor})
            .value();
    put(file, other_device);
    auto another = open_at(dir);
    ASSERT_FALSE(another);
    EXPECT_EQ(another.error().message(),
              "journal.jsonl holds job 7 from E, not job 7 from D; a received journal is stored beside the local one, "
              "never appended into it");
    // A refusal must not repair or rewrite: the file stays byte for byte the same.
    EXPECT_EQ(slurp(file), other_device);

    put(file, header_line(6));
    auto foreign = open_at(dir);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message(),
              "journal.jsonl is zev.device-journal framing version 6; this build reads zev.device-journal framing "
              "versions 3, 4, 5");
}

TEST_F(JournalStore, VersionThreeIsUpgradedAndAFullDiskRefuses) {
    std::filesystem::create_directories(dir);
    const std::string rest = event_line(1) + event_line(2);
    put(file, header_line(3) + rest);
    // Ten bytes are too few because the upgrade writes a second copy beside the journal. The size
    // asked for is that of the whole old file.
    auto full = open_at(dir, [](const std::filesystem::path&) -> std::optional<std::uint64_t> { return 10; });
    ASSERT_FALSE(full);
    ASSERT_TRUE(full.error().get<StoreError::NoRoomToUpgrade>());
    EXPECT_EQ(full.error().message(), "bringing journal.jsonl forward needs " +
                                          std::to_string((header_line(3) + rest).size()) +
                                          " bytes beside it and this device has 10; the journal is untouched");
    EXPECT_EQ(slurp(file), header_line(3) + rest);

    auto j = open_at(dir);
    ASSERT_TRUE(j) << j.error().message();
    const std::string bytes = slurp(file);
    // Only the header line changes in an upgrade; the event lines are carried over byte for byte.
    EXPECT_TRUE(bytes.ends_with(rest));
    auto replayed = ::zev::journal::replay(bytes);
    EXPECT_EQ(replayed.claim->version, 5u);
    EXPECT_EQ(replayed.records.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir / "journal.jsonl.writing"));
}

TEST_F(JournalStore, AppendRefusals) {
    auto j = open_at(dir);
    ASSERT_TRUE(j);
    auto tapped = j->append(tap({issued(1)}), stamp);
    ASSERT_TRUE(tapped);
    ASSERT_TRUE(j->append(void_of("D", 1), stamp));
    const std::string before = slurp(file);
    // The tap is event 1 and its void event 2. The second void is refused before anything is
    // written, so the bytes stay the same and number 3 is still free.
    auto again = j->append(void_of("D", 1), stamp);
    ASSERT_FALSE(again);
    ASSERT_TRUE(again.error().get<StoreError::AlreadyVoided>());
    EXPECT_TRUE(again.error().message().starts_with("D/1 was already taken back by D/2; "));
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(j->next_seq(), 3u);
}

TEST_F(JournalStore, SequenceExhaustion) {
    std::filesystem::create_directories(dir);
    // One below the largest 64-bit value. With no events in the file, the starting number comes
    // from here alone. It can still be handed out, but the maximum itself cannot, so the second
    // append is refused.
    put(dir / "sequence.high", "18446744073709551614");
    auto j = open_at(dir);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->append(tap({issued(1)}), stamp)->seq, 18446744073709551614u);
    auto refused = j->append(tap({issued(1)}), stamp);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "the sequence has reached its maximum; a journal claiming that `seq` is corrupt");
}

TEST_F(JournalStore, FlagIsWrittenOverTheStandingMark) {
    auto j = open_at(dir);
    ASSERT_TRUE(j);
    // The peer raised its mark five seconds after our own stamp. By time alone our clearing would
    // lose to it.
    const std::vector<event::LogEvent> peers = {
        ev("P", 1, flag(issued(4), event::FlagKind::absent, event::FlagState::raised), 1700000005000)};
    ASSERT_TRUE(j->append_clamped(flag(issued(4), event::FlagKind::absent, event::FlagState::cleared), peers, stamp));
    const auto* written = j->events().back().kind.get<event::LogEventKind::SubjectFlag>();
    // The clearing therefore records the time of the mark it replaces, which places it after that
    // mark although our clock is behind.
    EXPECT_EQ(written->after_ms, 1700000005000);
    ASSERT_TRUE(j->append_clamped(flag(issued(5), event::FlagKind::absent, event::FlagState::raised), peers, stamp));
    // Subject 5 has no standing mark, so there is nothing to be placed after.
    EXPECT_FALSE(j->events().back().kind.get<event::LogEventKind::SubjectFlag>()->after_ms);
    auto tally = j->job_tally(peers);
    ASSERT_EQ(tally.flags.size(), 2u);
    EXPECT_EQ(tally.flags[0].state, event::FlagState::cleared);
}

TEST_F(JournalStore, NoNumberIsUsedTwiceWhateverStepAnOpenerDiesAt) {
    // Events 1 to 3, then a torn line that spent number 4; "sequence.high" is 5.
    std::string torn = event_line(4);
    // Changing the first character spoils the record but leaves its sequence number readable, so 4
    // counts as spent.
    torn[0] = torn[0] == '0' ? '1' : '0';
    const std::string original = header_line() + event_line(1) + event_line(2) + event_line(3) + torn;
    auto open_and_append = [](const std::filesystem::path& at) {
        auto j = open_at(at);
        if (j) (void)j->append(tap({issued(8)}), stamp);
    };

    bool finished = false;
    // k is the step at which the opener is killed. The loop stops at the first k the run outlives,
    // and the limit of 200 guards against one that never finishes.
    for (std::uint32_t k = 1; !finished && k < 200; ++k) {
        SCOPED_TRACE(k);
        TempDir t;
        put(t.path() / "journal.jsonl", original);
        put(t.path() / "sequence.high", "5");
        const KilledRun run = run_killed_at(k, [&] { open_and_append(t.path()); });
        if (run == KilledRun::untraceable) GTEST_SKIP() << "system calls cannot be traced here";
        finished = run == KilledRun::finished;
        // Two later openings, each appending, must never hand out a spent number.
        open_and_append(t.path());
        open_and_append(t.path());

        // Distinct lines are collected for each number. The same line found in both the journal
        // and a cut file counts once, while two different lines under one number mean that it was
        // reused.
        std::map<std::uint64_t, std::set<std::string>> lines_by_seq;
        auto note_lines = [&](const std::string& bytes) {
            std::size_t start = 0;
            while (start < bytes.size()) {
                std::size_t end = bytes.find('\n', start);
                // A last piece without a newline is looked at too, since a killed write can leave
                // one.
                if (end == std::string::npos) end = bytes.size();
                const std::string line = bytes.substr(start, end - start);
                if (auto seq = ::zev::journal::largest_seq_mentioned(line)) lines_by_seq[*seq].insert(line);
                start = end + 1;
            }
        };
        for (const auto& entry : std::filesystem::directory_iterator(t.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.ends_with(".writing")) << name << " left by the crash was not swept";
            if (name == "journal.jsonl" || name.starts_with("journal.jsonl.cut-")) note_lines(slurp(entry.path()));
        }
        // The torn line must still exist somewhere. If it had been lost, the uniqueness check
        // below would pass with the evidence gone.
        ASSERT_TRUE(lines_by_seq.contains(4));
        for (const auto& [seq, lines] : lines_by_seq) EXPECT_EQ(lines.size(), 1u) << "seq " << seq << " used twice";
    }
    // Fails when 199 steps were not enough to reach an undisturbed run, because later steps would
    // then be untested.
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace zev::store::journal
