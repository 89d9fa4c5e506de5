/*
 * Checks how the retention code reads an account folder: which job and part a file name stands
 * for, what state each job is listed in, how journals and colleagues' work attach to it, and
 * whether its walk-up annex lets the names go. The tests write small files into a temporary
 * directory and compare whole results, so a change in one field or in the order shows up. File
 * names come first because the listing rests on them: a job whose only files have names that map
 * to no part does not appear at all.
 */
#include "store/retention/listing.hpp"

#include <gtest/gtest.h>

#include "store/cache/annex.hpp"
#include "store/fs/files.hpp"
#include "store/retention/annex_standing.hpp"
#include "store/retention/tests/retention_fixture.hpp"

namespace zev::store::retention {
namespace ZEV_TEST_FILE {

using namespace zev::store::retention::testing;
using cache::roster_cache::CloseControl;

TEST(RosterFileNames, JobAndPart) {
    struct Case {
        std::string_view name;
        std::optional<NamedPart> part;
    };
    // The job number is a signed 64-bit integer with an optional single sign, so "+12" is job 12
    // and the smallest value fits, while 9223372036854775808 is one too large. The suffix must
    // match in full. Temporaries of codes and annex files count as that same part, but the
    // roster's have a part of their own. Lock, counter and refresh-held files map to nothing, as
    // does the marker's own temporary.
    const Case cases[] = {
        {"12.roster", NamedPart{JobId{12}, FilePart::roster}},
        {"12.roster.writing.3", NamedPart{JobId{12}, FilePart::roster_temporary}},
        {"12.roster.writing", NamedPart{JobId{12}, FilePart::roster_temporary}},
        {"12.roster.closing", NamedPart{JobId{12}, FilePart::closing_marker}},
        {"12.roster.codes", NamedPart{JobId{12}, FilePart::codes}},
        {"12.roster.codes.writing.7", NamedPart{JobId{12}, FilePart::codes}},
        {"12.roster.annex", NamedPart{JobId{12}, FilePart::annex}},
        {"12.roster.annex.writing", NamedPart{JobId{12}, FilePart::annex}},
        {"+12.roster", NamedPart{JobId{12}, FilePart::roster}},
        {"-3.roster", NamedPart{JobId{-3}, FilePart::roster}},
        {"-9223372036854775808.roster", NamedPart{JobId{INT64_MIN}, FilePart::roster}},
        {"9223372036854775808.roster", std::nullopt},
        {"12.roster.roster", std::nullopt},
        {"12.roster.lock", std::nullopt},
        {"12.roster.generation", std::nullopt},
        {"12.roster.generation.counting", std::nullopt},
        {"12.roster.closing.marking", std::nullopt},
        {"12.roster.refresh-held", std::nullopt},
        {"12.roster.annexx", std::nullopt},
        {"12.roster.codes.lock", std::nullopt},
        {"x.roster", std::nullopt},
        {"12.rosterx", std::nullopt},
        {"-.roster", std::nullopt},
        {".roster", std::nullopt},
        {"+-1.roster", std::nullopt},
        {"1 .roster", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(job_and_part(c.name), c.part);
    }
}

class Listing : public ::testing::Test {
protected:
    TempDir tmp;
    std::filesystem::path folder = tmp.path() / "anna";
    std::filesystem::path file(std::string_view name) { return folder / name; }
};

TEST_F(Listing, MissingFolderIsEmptyAndAFileInItsPlaceCouldNotBeRead) {
    EXPECT_TRUE(scan(folder)->empty());
    // Puts a plain file where the folder belongs. That must be a fault, since an empty list would
    // say the account holds no names.
    put(folder);
    auto listed = scan(folder);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), RosterCacheFault::Kind::could_not_be_read);
}

TEST_F(Listing, StatesAndFields) {
    // A marker alone lists the job as ended and holding no names.
    put(file("5.roster.closing"), "zev.roster-closing\t2\t1000\tdone\n");
    // Job 6 has only a lock and a counter, so it must be missing from the expected list.
    put(file("6.roster.lock"));
    put(file("6.roster.generation"), "1");
    put(file("7.roster"), roster_text("anna", 7, 1700000000000));
    put(file("7.roster.codes"));
    // Two temporaries: the one read is attempt 10, whose name sorts first.
    put(file("8.roster.writing.2"), roster_text("anna", 8, 1600000000002));
    put(file("8.roster.writing.10"), roster_text("anna", 8, 1600000000010));
    // An annex temporary alone is enough for the job to count as holding names, though it supplies
    // no time.
    put(file("9.roster.annex.writing.4"));
    // A roster whose preamble claims another version still lists as held.
    std::string other = roster_text("anna", 10, 1650000000000);
    // The replacement has the same 11 characters in length, so only the version digit changes and
    // the pull time can still be read.
    other.replace(other.find("\"version\":3"), 11, "\"version\":2");
    put(file("10.roster"), other);
    // Bytes that read but form no roster give `no_roster`, while the directory standing at job
    // 12's path gives `unreadable`. Both still count as holding names.
    put(file("11.roster"), "not a roster");
    std::filesystem::create_directories(file("12.roster"));  // will not read
    // A marker that does not parse is listed as no marker, so it does not turn job 12 into an
    // ended one.
    put(file("12.roster.closing"), "garbage");

    auto listed = scan(folder);
    ASSERT_TRUE(listed) << listed.error().message();
    // Ordered by job number and not by file name, which would put "10.roster" ahead of "5.roster".
    // Job 8 has a time in the second field only, because that time comes from a temporary and not
    // from a roster.
    std::vector<RosterListing> expected{
        {std::nullopt, std::nullopt, std::nullopt, ClosingMarker{1000, CloseControl::done}, JobId{5}, false,
         ListingState::ended},
        {1700000000000, 1700000000000, 1, std::nullopt, JobId{7}, true, ListingState::held},
        {std::nullopt, 1600000000010, std::nullopt, std::nullopt, JobId{8}, true, ListingState::no_roster},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, JobId{9}, true, ListingState::no_roster},
        {1650000000000, 1650000000000, 1, std::nullopt, JobId{10}, true, ListingState::held},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, JobId{11}, true, ListingState::no_roster},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, JobId{12}, true, ListingState::unreadable},
    };
    EXPECT_EQ(*listed, expected);
}

TEST_F(Listing, DeviceHoldingAttachesJournalAndPeers) {
    using namespace zev::event::testing;
    put(file("4.roster"), roster_text("anna", 4, 1700000000000));
    put(file("5.roster"), roster_text("anna", 5, 1700000000000));
    const auto root = tmp.path() / "journals";
    // Job 4 gets a journal of its own with one tap, so its work is 1 with no peers. Job 5 gets
    // only a colleague's state file that will not parse, which must leave its own journal probe at
    // the default.
    put(root / "4" / "journal.jsonl", journal_text("D", 4, {ev("D", 1, tap({issued(1)}), 1700000001000)}));
    put(root / "5" / "peers" / "P.state", "{not json");
    auto holdings = scan_device(folder, root);
    ASSERT_TRUE(holdings);
    ASSERT_EQ(holdings->size(), 2u);
    EXPECT_EQ((*holdings)[0].journal.work, 1u);
    EXPECT_EQ((*holdings)[0].peers, 0);
    EXPECT_EQ((*holdings)[1].journal, JournalProbe{});
}

TEST_F(Listing, PeerWorkCountsOnlyTheColleaguesOwnWork) {
    using namespace zev::event::testing;
    const auto job = tmp.path() / "7";
    EXPECT_EQ(peer_work(job), 0);
    // Writes a colleague's journal with a state file whose single batch ends at the journal's full
    // length, so all the bytes given are vouched for, a torn tail included.
    const auto vouch = [&](const std::string& device, const std::string& bytes) {
        put(job / "peers" / (device + ".jsonl"), bytes);
        put(job / "peers" / (device + ".state"), R"({"device":")" + device + R"(","file":")" + device +
                                                     R"(.jsonl","generation":1,"batches":[{"index":0,"end":)" +
                                                     std::to_string(bytes.size()) +
                                                     R"(,"sha256":"00"}],"frozen":false})");
    };
    // Neither event counts: a clock sync is not work, and the tap was made by X although it lies
    // in P's journal. Q's tap below is in Q's own journal, so it does count.
    vouch("P", journal_text("P", 7, {ev("P", 1, clock_sync()), ev("X", 1, tap({issued(2)}))}));
    EXPECT_EQ(peer_work(job), 0);
    vouch("Q", journal_text("Q", 7, {ev("Q", 1, tap({issued(2)}))}));
    EXPECT_EQ(peer_work(job), 1);
    std::filesystem::remove_all(job / "peers");
    // The earlier journals are removed first, so the answer comes from R alone. R has no work,
    // only a clock sync, so the 2 is no count of work: it is what a torn line within the vouched
    // length gives.
    vouch("R", journal_text("R", 7, {ev("R", 1, clock_sync())}) + "{torn");
    EXPECT_EQ(peer_work(job), 2);
}

TEST_F(Listing, AnnexStanding) {
    const auto roster = cache::roster_cache::roster_path(folder, JobId{7});
    const ProvisionalRef bound_ref{DeviceId{"D"}, 4};
    const auto standing = [&](std::span<const ProvisionalRef> bound) {
        return annex_standing(roster, "anna", test_key(), bound);
    };
    // Standings are told apart by their place in the variant: 1 holds, 2 is interrupted and 3 is a
    // fault.
    const auto is = [](const AnnexStanding& s, std::size_t index) { return s.value.index() == index; };

    EXPECT_TRUE(standing({}).clear());  // no annex at all
    put(cache::annex::annex_path(roster), annex_text("anna", 7, {created_row("a")}, 0));
    // The row is answered, so it only needs a binding on this device. With its reference among the
    // bound ones the annex is clear; with none bound, the same row counts as one unretired.
    EXPECT_TRUE(standing(std::span(&bound_ref, 1)).clear());
    auto unretired = standing({});
    ASSERT_TRUE(is(unretired, 1));
    EXPECT_EQ(std::get<1>(unretired.value), (AnnexStanding::Holds{0, 1}));

    put(fs::temporary_beside(cache::annex::annex_path(roster), 3));
    // The binding that made the annex clear above is passed again, so the leftover temporary alone
    // causes the interruption.
    EXPECT_TRUE(is(standing(std::span(&bound_ref, 1)), 2));
    std::filesystem::remove(fs::temporary_beside(cache::annex::annex_path(roster), 3));

    // Four rows give `Holds{2, 0}`: the two unsent ones are unanswered, the refused one is
    // settled, and the created row carrying null adds to neither count although nothing is bound.
    put(cache::annex::annex_path(roster),
        annex_text(
            "anna", 7,
            {unsent_row("a"), unsent_row("b"), annex_row("c", R"({"state":"refused"})"), created_row("d", "null")}, 2));
    auto holds = standing({});
    ASSERT_TRUE(is(holds, 1));
    EXPECT_EQ(std::get<1>(holds.value), (AnnexStanding::Holds{2, 0}));
    EXPECT_EQ(*standing_reason(holds),
              "the job still holds 2 walk-ups the provider has not answered for, and 0 it has answered for that this "
              "device has not retired");

    put(cache::annex::annex_path(roster), "garbage");
    auto fault = standing({});
    ASSERT_TRUE(is(fault, 3));
    // The first 32 characters are the fixed opening up to the colon. With the ending checked
    // separately, the cause in between is left free to vary.
    EXPECT_EQ(standing_reason(fault)->substr(0, 32), "the walk-up annex is unreadable:");
    EXPECT_TRUE(standing_reason(fault)->ends_with(", so its rows count as unanswered"));

    // A path that names no roster stands interrupted.
    EXPECT_TRUE(is(annex_standing(folder / "7.roster.codes", "anna", test_key(), {}), 2));
}

}  // namespace
}  // namespace zev::store::retention
