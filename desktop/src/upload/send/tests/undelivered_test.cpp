/*
 * Checks what becomes of a frame that has left the plan while the upload record still holds its
 * photo. The fixture plans only frame "a" but records "old" as sent and answered with photo 1 in
 * album 3. The tests then feed album listings to the run and compare both the returned step and
 * what was written to the record. The last test covers `fix_seen`, which reads the record alone.
 */
#include "desktop/src/upload/send/undelivered.hpp"

#include <gtest/gtest.h>

#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using engine::testing::frame;
using engine::testing::RunFixture;
using ledger::Event;
using O = DeliverOutcome;

// The number is padded to twelve digits, so photo 1 ends in 000000000001 and the text keeps the
// length of an id.
PhotoId photo(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return *PhotoId::parse(id);
}

naming::AlbumListing listing(std::int64_t album, std::vector<int> photos) {
    naming::AlbumListing out;
    out.album = AlbumId{album};
    // Name, size 10 and CRC 11 equal those the fixture records as sent for "old", so a listed
    // photo 1 agrees with the record.
    for (int n : photos) out.photos.push_back(AlbumPhoto{photo(n), "old.jpg", 10, 11, ListedKind::individual, false});
    return out;
}

const O done = O::Finished{std::nullopt, std::nullopt, 0};

class NoLongerDelivered : public ::testing::Test {
protected:
    void SetUp() override {
        run = f.run(f.plan({frame("a")}));
        ASSERT_FALSE(run->append(
            {Event::Sending{
                 "old", AlbumId{3}, "old.jpg", "d", {10, 11}, {10, 11}, std::nullopt, std::nullopt, std::nullopt},
             Event::Answered{"old", photo(1)}}));
    }
    RunFixture f;
    std::unique_ptr<engine::JobRun> run;
};

TEST_F(NoLongerDelivered, APhotoStillInItsAlbumIsListedToFixOnce) {
    // Album 3 has not been listed yet, so the step asks for its listing and writes nothing.
    EXPECT_EQ(undelivered(*run, "old"), O(O::ListAlbum{AlbumId{3}, false, false}));
    run->listings.lock()->read(listing(3, {1}));
    EXPECT_EQ(undelivered(*run, "old"), done);
    // The second call finds the entry already in the record, which is why `to_fix` still has one
    // entry below.
    EXPECT_EQ(undelivered(*run, "old"), done);
    const auto to_fix = run->record()->to_fix;
    ASSERT_EQ(to_fix.size(), 1u);
    EXPECT_EQ(to_fix[0].photo, photo(1));
    EXPECT_TRUE(std::holds_alternative<ledger::Fix::Delete>(to_fix[0].fix.value));
}

TEST_F(NoLongerDelivered, APhotoFoundElsewhereIsRecordedAsMoved) {
    run->listings.lock()->read(listing(3, {}));
    // Album 3 is known to be empty and photo 1 turns up in album 4, so the record must follow it
    // there.
    run->listings.lock()->read(listing(4, {1}));
    EXPECT_EQ(undelivered(*run, "old"), O(O::MoveOn{}));
    const auto held = run->record()->frame("old").photo;
    ASSERT_TRUE(held);
    EXPECT_EQ(held->album, AlbumId{4});
    EXPECT_TRUE(held->adopted);
}

TEST_F(NoLongerDelivered, UnheldUnknownOrWaitingFramesNeedNothing) {
    run->listings.lock()->read(listing(3, {}));
    EXPECT_EQ(undelivered(*run, "old"), done);  // gone from the platform
    EXPECT_EQ(undelivered(*run, "never"), done);
    run->listings.lock()->read(listing(3, {1}));
    // With photo 1 listed again this frame would be put on the fix list; being in `waiting` ends
    // the call before that.
    run->waiting.lock()->insert("old");
    EXPECT_EQ(undelivered(*run, "old"), done);
    EXPECT_TRUE(run->record()->to_fix.empty());
}

TEST_F(NoLongerDelivered, AHeldPhotoListedToFixIsSeenBeforeItsFrameGoesOn) {
    EXPECT_EQ(fix_seen(*run->record(), "old"), std::nullopt);
    EXPECT_EQ(fix_seen(*run->record(), "never"), std::nullopt);
    // The entry names photo 2 while the record holds photo 1, so the frame name alone must not
    // match.
    ASSERT_FALSE(run->append({Event::ToFix{"old", photo(2), "x.jpg", ledger::Fix{ledger::Fix::MaybeDuplicate{}}, {}}}));
    EXPECT_EQ(fix_seen(*run->record(), "old"), std::nullopt);  // another photo
    ASSERT_FALSE(
        run->append({Event::ToFix{"old", photo(1), "old.jpg", ledger::Fix{ledger::Fix::MaybeDuplicate{}}, {}}}));
    EXPECT_EQ(fix_seen(*run->record(), "old"), std::optional<Event>(Event::FixSeen{"old", photo(1)}));
}

}  // namespace
}  // namespace zev::upload::send
