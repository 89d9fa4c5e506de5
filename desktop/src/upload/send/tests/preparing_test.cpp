/*
 * Runs prepare_album against a fake platform and checks what it returns, what it writes to the
 * run's ledger and what it leaves in the run's shared listings. Each test writes photos to disk
 * and starts a run over frames for them, and where a frame should already hold a photo, it records
 * that before the call. The cases differ in the last two flags: whether the album's listing counts
 * as agreed, and whether reading is strict.
 */
#include "desktop/src/upload/albums/preparing.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/src/upload/send/tests/support/plan_run.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
namespace ZEV_TEST_FILE {

using engine::testing::frame;
using testing::class_a;
using testing::class_b;
using testing::photo;
using Preparing = testing::OverPlatform;

// Rereads the ledger file from the start on each call, so comparing two calls shows whether rows
// were added. Lines that read_row rejects are left out.
std::vector<std::string> kinds(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (auto row = ledger::read_row(line)) out.emplace_back(row->event.kind());
    return out;
}

TEST_F(Preparing, FollowsMovedPhotosNotesLostOnesAndNamesTheFramesPlannedForTheAlbum) {
    // Adding the name's length gives 109, 108 and 107, so no two files are written with the same
    // number.
    for (const char* name : {"moved.jpg", "lost.jpg", "new.jpg"}) write(name, 100 + int(std::string(name).size()));
    start({frame("moved.jpg", {}, "Class A"), frame("lost.jpg", {}, "Class A"), frame("new.jpg", {}, "Class A")});
    // The key is the album name in lower case, while the frames spell it "Class A".
    run->planned.lock()->insert_or_assign("class a", class_a);
    held("moved.jpg", 1, class_a);
    held("lost.jpg", 2, class_a);
    // moved.jpg now sits in Class B, as the round's listing of it shows;
    // lost.jpg is listed nowhere.
    const ledger::SizeCrc moved = *now("moved.jpg").sent.bytes();
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        s.photos.push_back(
            zev::provider::testing::FakePhoto{photo(1).text(), 12, "moved-1.jpg", moved.size, moved.crc, "individual"});
    });
    // The size and checksum repeat those given to the fake platform, so both describe one photo;
    // only its name and album differ from what the run holds.
    run->listings.lock()->read(naming::AlbumListing{
        {AlbumPhoto{photo(1), "moved-1.jpg", moved.size, moved.crc, ListedKind::individual, false}}, class_b});

    auto prepared = prepare_album(*run, of->albums(), class_a, true, true);
    ASSERT_TRUE(prepared);
    // new.jpg is not listed either, but it never held a photo and so cannot be gone.
    EXPECT_EQ(prepared->gone, std::vector<std::string>{"lost.jpg"});
    EXPECT_FALSE(prepared->unsettled);
    const ledger::FrameRecord m = run->record()->frame("moved.jpg");
    ASSERT_TRUE(m.photo);
    EXPECT_EQ(m.photo->album, class_b);
    EXPECT_EQ(m.photo->name, "moved-1.jpg");
    EXPECT_TRUE(m.photo->adopted);  // Class B is not where the plan puts it
    // The frame with nothing held is named in Class A.
    EXPECT_EQ(run->record()->frame("new.jpg").fixed_name->album, class_a);
    EXPECT_TRUE(run->listings.lock()->listing_of(class_a)->second);
    EXPECT_EQ(run->album_listings.lock()->size(), 1u);
}

TEST_F(Preparing, ASingleReadNamesNothingAndAnUnreadableAlbumLeavesItsFramesUnsure) {
    write("held.jpg", 120);
    write("new.jpg", 121);
    start({frame("held.jpg", {}, "Class A"), frame("new.jpg", {}, "Class A")});
    run->planned.lock()->insert_or_assign("class a", class_a);
    held("held.jpg", 1, class_a);
    // Counted after held.jpg is recorded, so any later growth would come from prepare_album.
    const std::size_t before = kinds(f.ledger->file()).size();

    auto once = prepare_album(*run, of->albums(), class_a, false, true);
    ASSERT_TRUE(once);
    EXPECT_EQ(*once, albums::AlbumPrepared{});  // not agreed: nothing is called gone
    EXPECT_FALSE(run->listings.lock()->listing_of(class_a)->second);
    EXPECT_FALSE(run->record()->frame("new.jpg").fixed_name);
    EXPECT_EQ(kinds(f.ledger->file()).size(), before);

    // An album that will not read (not strict) is unsettled and its frames wait.
    fake.answer_status(422, 10, "/v4/jobs/7/galleries/11/photos");
    auto unsettled = prepare_album(*run, of->albums(), class_a, true, false);
    ASSERT_TRUE(unsettled);
    EXPECT_TRUE(unsettled->unsettled);
    // Only held.jpg waits; new.jpg holds no photo that the failed read could put in doubt.
    EXPECT_EQ(run->waiting.copy(), std::set<std::string>{"held.jpg"});
}

TEST_F(Preparing, AMissingAlbumIsTheAlbumGoneHaltWhenStrict) {
    write("a.jpg", 130);
    start({frame("a.jpg", {}, "Class C")});
    // With the last flag true, the missing album comes back as an error, not as an unsettled
    // result.
    auto prepared = prepare_album(*run, of->albums(), AlbumId{44}, true, true);
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().is<ledger::Halt::AlbumGone>());
}

}  // namespace
}  // namespace zev::upload::send
