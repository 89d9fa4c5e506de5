/*
 * Drives the album reads against a fake platform through an AlbumRun, checking both what each call
 * returns and what it leaves in the run's state. Job 7 holds albums 11, 12 and 13, while album 20
 * belongs to job 8 and so plays the album that job 7 does not have. Several tests also count
 * requests, since an answer given from state and one read afresh can look alike. The log of
 * requests is cleared first wherever setup calls would blur that count.
 */
#include "desktop/src/upload/albums/reading.hpp"

#include <gtest/gtest.h>

#include "desktop/src/upload/albums/tests/support/album_run.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
namespace ZEV_TEST_FILE {

using ledger::Halt;
using ledger::JobStop;
using testing::AlbumRun;

// Pads the number to twelve digits, so 1 ends in 000000000001 and the text has the 36 characters
// of a UUID, which with the terminator fits the buffer of 40.
std::string photo_text(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

class AlbumReading : public ::testing::Test {
protected:
    void SetUp() override {
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            s.jobs.push_back(
                zev::provider::testing::FakeJob{7, "Day", "day", "created", std::nullopt, std::nullopt, std::nullopt});
            s.jobs.push_back(zev::provider::testing::FakeJob{8, "Other", "other", "created", std::nullopt, std::nullopt,
                                                             std::nullopt});
            // "Class 4/A" and "class 4-a" are different names that fall on one key once the slash
            // is replaced and case is ignored. The flag set on 12 and 13 is what puts them in
            // for_everyone.
            s.albums = {{11, 7, "Class 4/A", false},
                        {12, 7, "class 4-a", true},
                        {13, 7, "Everyone", true},
                        {20, 8, "Elsewhere", false}};
            // All three photos go into album 11, so 12 and 13 start out empty.
            for (int i = 1; i <= 3; ++i)
                s.photos.push_back(
                    zev::provider::testing::FakePhoto{photo_text(i), 11, "p" + std::to_string(i) + ".jpg", 10, 1});
        });
    }
    std::size_t requests_to(std::string_view prefix) {
        std::size_t n = 0;
        // starts_with gives a bool, which adds 1 for a match and 0 otherwise.
        for (const auto& r : fake.requests()) n += r.target.starts_with(prefix);
        return n;
    }
    zev::provider::testing::FakePlatform fake;
};

TEST_F(AlbumReading, TheAlbumListNamesTheAlbumsAndCountsGenerations) {
    AlbumRun run(fake);
    auto list = album_list(run);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::pair<AlbumId, std::string>>{
                         {AlbumId{11}, "Class 4/A"}, {AlbumId{12}, "class 4-a"}, {AlbumId{13}, "Everyone"}}));
    EXPECT_EQ(run.state.for_everyone(), (std::set<AlbumId>{AlbumId{12}, AlbumId{13}}));
    EXPECT_EQ(run.state.albums_listed()->generation, 1u);
    EXPECT_EQ(run.state.names_by_id().at(AlbumId{11}), "Class 4/A");
    ASSERT_TRUE(album_list(run));
    EXPECT_EQ(run.state.albums_listed()->generation, 2u);

    // The list hangs below the job in the path, so a 404 here means that the job is not found, not
    // that an album is missing.
    fake.answer_status(404, 1, "/v4/jobs/7/galleries?");
    EXPECT_EQ(album_list(run), std::unexpected(Halt::job(JobStop::JobNotFound{})));
    // Another failing status must still give a job stop, but of a different kind. Comparing the
    // variants' indexes checks the kind alone and ignores what the stop carries.
    fake.answer_status(418, 1, "/v4/jobs/7/galleries?");
    EXPECT_FALSE(album_list(run).error().as_job_stop()->value.index() == JobStop{JobStop::JobNotFound{}}.value.index());
}

TEST_F(AlbumReading, AlbumsByKeyKeepTheFirstListedAndReadHeldAlbumsDirectly) {
    AlbumRun run(fake);
    run.held = {AlbumId{11}, AlbumId{20}};  // 20 is not in this job
    auto keyed = albums(run);
    ASSERT_TRUE(keyed);
    // Albums 11 and 12 share the key "class 4-a"; 11 is listed first and keeps it, so 12 does not
    // appear in the map.
    EXPECT_EQ(*keyed, (std::map<std::string, AlbumId>{{"class 4-a", AlbumId{11}}, {"everyone", AlbumId{13}}}));
    EXPECT_TRUE(run.state.albums_listed()->gone.contains(AlbumId{20}));
    fake.forget_requests();
    auto known_gone = album_in_job(run, AlbumId{20});  // known gone: no request
    ASSERT_TRUE(known_gone);
    EXPECT_FALSE(*known_gone);
    EXPECT_EQ(fake.request_count(), 0u);
    // The result has two layers: the outer one fails when the read halts, the inner one is empty
    // when the album is not in the job.
    auto everyone = album_in_job(run, AlbumId{13});
    ASSERT_TRUE(everyone);
    EXPECT_EQ(*everyone, std::optional<std::string>("Everyone"));
}

TEST_F(AlbumReading, AlbumPhotosAreListedAgainWhileTheirCountsDisagree) {
    AlbumRun run(fake);
    auto photos = album_photos(run, AlbumId{11}, true);
    ASSERT_TRUE(photos && *photos);
    EXPECT_EQ((*photos)->size(), 3u);

    // The last argument decides what becomes of a missing album: false gives an empty optional,
    // true gives the AlbumGone halt.
    auto missing = album_photos(run, AlbumId{99}, false);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_EQ(album_photos(run, AlbumId{99}, true), std::unexpected(Halt(Halt::AlbumGone{})));

    // The body holds one photo while the header counts 12, so the listing contradicts itself on
    // each read until album_photos gives up after the fourth.
    std::string body = R"([{"id":")" + photo_text(1) + R"(","file_name":"a.jpg","file_size":1,"file_crc":1}])";
    fake.script(zev::provider::testing::Scripted{
        "/v4/jobs/7/galleries/11/photos?limit=100&page=1", 200, body, {{"X-Total-Count", "12"}}, {}, 4});
    fake.forget_requests();
    EXPECT_EQ(album_photos(run, AlbumId{11}, true), std::unexpected(Halt::job(JobStop::AlbumWillNotList{AlbumId{11}})));
    EXPECT_EQ(requests_to("/v4/jobs/7/galleries/11/photos?limit=100&page=1"), 4u);
}

// The platform's photos change between reads: an album's listing shows them
// as they are now, not as an earlier read found them.
TEST_F(AlbumReading, AlbumPhotosAreListedAsThePlatformHoldsThemNow) {
    AlbumRun run(fake);
    // A halt, a missing album and an empty one all count as 0 here, so the first check, for 3,
    // also shows that the reads work.
    auto count = [&](std::int64_t album) {
        auto photos = album_photos(run, AlbumId{album}, false);
        return photos && *photos ? (*photos)->size() : 0u;
    };
    ASSERT_EQ(count(11), 3u);
    ASSERT_EQ(count(13), 0u);
    // Moving one photo takes album 11 from 3 to 2 and album 13 from 0 to 1.
    fake.edit([](zev::provider::testing::FakeStudio& s) { s.photos[0].album = 13; });
    EXPECT_EQ(count(11), 2u);
    EXPECT_EQ(count(13), 1u);
    // Album 11 comes back under the same number with one new photo, so a count of 1 shows that
    // neither of its two earlier photos is still listed.
    fake.remove_album(11);
    fake.edit([](zev::provider::testing::FakeStudio& s) {
        s.albums.push_back({11, 7, "Class 4/A", false});
        s.photos.push_back(zev::provider::testing::FakePhoto{photo_text(9), 11, "p9.jpg", 10, 1});
    });
    EXPECT_EQ(count(11), 1u);
    EXPECT_EQ(count(13), 1u);
}

TEST_F(AlbumReading, AListingIsAgreedByTwoReadsOrHandedOver) {
    AlbumRun run(fake);
    auto agreed = listing_of(run, AlbumId{11}, true, true);
    ASSERT_TRUE(agreed);
    ASSERT_TRUE(std::holds_alternative<naming::AgreedListing>(agreed->value));
    EXPECT_EQ(std::get<naming::AgreedListing>(agreed->value).listing().photos.size(), 3u);
    EXPECT_TRUE(run.state.agreed_at(AlbumId{11}));
    EXPECT_EQ(requests_to("/v4/jobs/7/galleries/11/photos?limit=100&page=1"), 2u);  // two reads

    // Without agreement: one read, nothing recorded.
    auto once = listing_of(run, AlbumId{13}, false, true);
    ASSERT_TRUE(once && std::holds_alternative<Listed::Once>(once->value));
    EXPECT_FALSE(run.state.agreed_at(AlbumId{13}));

    // Handed over by the album's making: no request.
    run.state.hand_over(*naming::AgreedListing::of(AlbumId{12}, {}, {}), run.clock().now());
    fake.forget_requests();
    auto handed = listing_of(run, AlbumId{12}, true, true);
    ASSERT_TRUE(handed && std::holds_alternative<naming::AgreedListing>(handed->value));
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(AlbumReading, AnAlbumOffTheListThatIsGoneIsAnEmptyListing) {
    AlbumRun run(fake);
    // Reading the list first tells the run which albums job 7 has, and 20 is not among them.
    ASSERT_TRUE(album_list(run));
    auto gone = listing_of(run, AlbumId{20}, true, true);
    ASSERT_TRUE(gone && std::holds_alternative<naming::AgreedListing>(gone->value));
    // Even with strict reading, a gone album gives an agreed listing without photos rather than a
    // halt, and its number is recorded as gone.
    EXPECT_TRUE(std::get<naming::AgreedListing>(gone->value).listing().photos.empty());
    EXPECT_TRUE(run.state.gone_from_job().contains(AlbumId{20}));
}

TEST_F(AlbumReading, ReadsThatNeverAgreeGiveUpAfterFive) {
    AlbumTuning quick{std::chrono::milliseconds(300'000), std::chrono::milliseconds(1), std::chrono::milliseconds(4)};
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        // A new run for each turn keeps anything recorded in the first from answering the second.
        AlbumRun run(fake);
        // Each answer agrees with its own count of 1 but names a different photo, so every read is
        // whole in itself and no two reads match.
        for (int i = 1; i <= 5; ++i) {
            std::string body = R"([{"id":")" + photo_text(i) + R"(","file_name":"a.jpg","file_size":1,"file_crc":1}])";
            fake.script(zev::provider::testing::Scripted{
                "/v4/jobs/7/galleries/11/photos?limit=100&page=1", 200, body, {{"X-Total-Count", "1"}}, {}, 1});
        }
        // An empty second page with the same count lets a read that asks for it end without
        // upsetting the first page's answer.
        fake.script(zev::provider::testing::Scripted{
            "/v4/jobs/7/galleries/11/photos?limit=100&page=2", 200, "[]", {{"X-Total-Count", "1"}}, {}, 5});
        fake.forget_requests();
        // After the same five reads, strict decides the outcome: true halts with AlbumWillNotList,
        // false hands back an Unsettled listing.
        auto listed = listing_of(run, AlbumId{11}, true, strict, quick);
        if (strict)
            EXPECT_EQ(listed, std::unexpected(Halt::job(JobStop::AlbumWillNotList{AlbumId{11}})));
        else
            EXPECT_TRUE(listed && std::holds_alternative<Listed::Unsettled>(listed->value));
        EXPECT_EQ(requests_to("/v4/jobs/7/galleries/11/photos?limit=100&page=1"), 5u);
    }
}

}  // namespace
}  // namespace zev::upload::albums
