/*
 * Exercises album creation against a fake platform, and the sorting of a plan's albums into found,
 * to make and left unmade. The creation tests script failed or cut-off answers and then count the
 * requests, because a creation whose answer is lost may still have made the album. The rule they
 * hold is that the job's albums are listed again before a second creation is sent, so one name
 * does not end up with two albums. Failures come back as a Halt in the expected value. The last
 * test needs no platform script and works on the run's shared maps directly.
 */
#include "desktop/src/upload/albums/making.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/src/upload/albums/tests/support/album_run.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
namespace ZEV_TEST_FILE {

using ledger::Halt;
using ledger::JobStop;
using testing::AlbumRun;

const AlbumTuning quick{std::chrono::milliseconds(300'000), std::chrono::milliseconds(1), std::chrono::milliseconds(2)};

class MakingAnAlbum : public ::testing::Test {
protected:
    // The job starts with one album, id 11, so the first album the fake makes by itself gets id
    // 12.
    void SetUp() override {
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            s.jobs.push_back(
                zev::provider::testing::FakeJob{7, "Day", "day", "created", std::nullopt, std::nullopt, std::nullopt});
            s.albums = {{11, 7, "Class 4A", false}};
        });
    }
    // Matches the whole target, so a listing of the same path, which carries a query after a
    // question mark, is not counted.
    std::size_t creations() {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.method == "POST" && r.target == "/v4/jobs/7/galleries";
        return n;
    }
    // The next creations answer 503 (the album not made).
    void lost_creations(int times) {
        // The trailing method limits the failure to creations, so the listing that follows a lost
        // answer is still answered normally.
        fake.script(zev::provider::testing::Scripted{"/v4/jobs/7/galleries", 503, "{}", {}, {}, times, {}, "POST"});
    }
    zev::provider::testing::FakePlatform fake;
};

TEST_F(MakingAnAlbum, ANewAlbumIsHandedOverEmptyAndListsWithoutARequest) {
    AlbumRun run(fake);
    auto made = make_album(run, "Class 4B", quick);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, AlbumId{12});
    EXPECT_EQ(fake.studio().albums.back().name, "Class 4B");
    EXPECT_EQ(run.state.names_by_id().at(AlbumId{12}), "Class 4B");
    EXPECT_TRUE(run.state.agreed_at(AlbumId{12}));
    // Clears the requests spent on making the album, so that the count below covers listing_of
    // alone.
    fake.forget_requests();
    auto listed = listing_of(run, AlbumId{12}, true, true);
    ASSERT_TRUE(listed && std::holds_alternative<naming::AgreedListing>(listed->value));
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(MakingAnAlbum, ALostAnswerIsLookedForBeforeTheAlbumIsMadeAgain) {
    AlbumRun run(fake);
    // The platform makes the album, then the answer is lost (a 503).
    fake.script(zev::provider::testing::Scripted{"/v4/jobs/7/galleries",
                                                 503,
                                                 "{}",
                                                 {},
                                                 {},
                                                 1,
                                                 [&] {
                                                     // Runs as the scripted request is handled and adds
                                                     // album 40, which leaves the platform with the album
                                                     // although the caller just sees a 503.
                                                     fake.edit([](zev::provider::testing::FakeStudio& s) {
                                                         s.albums.push_back(zev::provider::testing::FakeAlbum{
                                                             40, 7, "Class 4B", false});
                                                     });
                                                 },
                                                 "POST"});
    auto made = make_album(run, "Class 4B", quick);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, AlbumId{40});
    // One creation is enough because the listing after the 503 showed "Class 4B" as album 40, and
    // that id was taken over.
    EXPECT_EQ(creations(), 1u);
    EXPECT_EQ(fake.studio().albums.size(), 2u);  // not made twice

    // Not there after the lost answer: sent again.
    lost_creations(1);
    // Here the 503 made nothing, so the listing lacks "Class 4C" and a second creation, no longer
    // scripted to fail, makes it.
    auto again = make_album(run, "Class 4C", quick);
    ASSERT_TRUE(again);
    EXPECT_EQ(fake.studio().albums.back().name, "Class 4C");

    // Found, but held for everyone while individual frames go into it.
    run.refuse_binding = {AlbumId{40}};
    lost_creations(1);
    // The creation fails again, and the listing finds album 40 from the first part of the test.
    // Binding it is refused, so the job halts with the lower-cased key in place of returning the
    // id.
    EXPECT_EQ(make_album(run, "Class 4B", quick),
              std::unexpected(Halt::job(JobStop::IntoAlbumForEveryone{{"class 4b"}})));
}

TEST_F(MakingAnAlbum, ACreationWhoseConnectionIsCutBeforeTheAnswerIsSentOnceAndLookedFor) {
    AlbumRun run(fake);
    // The job's albums are read first: the creation goes out on the connection
    // that read left open.
    ASSERT_TRUE(albums(run));
    // The platform makes the album, then the connection closes before any
    // byte of the answer.
    fake.hang_up(1, "/v4/jobs/7/galleries", "POST", true);
    auto made = make_album(run, "Class 4B", quick);
    ASSERT_TRUE(made);
    EXPECT_EQ(creations(), 1u);
    const auto studio = fake.studio();
    ASSERT_EQ(studio.albums.size(), 2u) << "made once";
    EXPECT_EQ(*made, AlbumId{studio.albums.back().id});
    // After the creation, the albums were listed before anything else was sent.
    const auto sent = fake.requests();
    // The album read at the start also stands in the request log, so the search goes to the
    // creation first and then looks at its successor.
    auto creation = std::find_if(sent.begin(), sent.end(),
                                 [](const zev::provider::testing::Received& r) { return r.method == "POST"; });
    ASSERT_NE(creation, sent.end());
    // Must come before the next line, which reads the element after the creation and would run
    // past the end if nothing had followed it.
    ASSERT_NE(creation + 1, sent.end());
    // The question mark tells a listing from a second creation, whose target is the same path
    // without a query.
    EXPECT_TRUE((creation + 1)->target.starts_with("/v4/jobs/7/galleries?")) << (creation + 1)->target;
}

TEST_F(MakingAnAlbum, RefusalsAndEndlessDoubtStopTheJob) {
    AlbumRun run(fake);
    // A name of blanks is refused locally with a 422 of its own making, which the zero request
    // count confirms.
    EXPECT_EQ(make_album(run, "  ", quick), std::unexpected(Halt::job(JobStop::AlbumNotMade{provider::ProviderError::of(
                                                provider::ProviderError::Kind::refused, 422)})));
    EXPECT_EQ(fake.request_count(), 0u);

    fake.script(zev::provider::testing::Scripted{"/v4/jobs/7/galleries", 418, "{}", {}, {}, 1, {}, "POST"});
    // The script answers 418 once, so a resend would have succeeded; the halt shows that a refusal
    // is final, unlike a 503.
    EXPECT_EQ(make_album(run, "Class 4B", quick),
              std::unexpected(Halt::job(
                  JobStop::AlbumNotMade{provider::ProviderError::of(provider::ProviderError::Kind::refused, 418)})));

    // creations() counts over the whole log, so without this the refused creation above would make
    // the count ten.
    fake.forget_requests();
    lost_creations(9);
    // Nine failures use up the script exactly. A tenth creation would have succeeded, so the
    // Faulted halt shows that the attempts end at nine, and it carries the last status.
    EXPECT_EQ(make_album(run, "Class 4B", quick), std::unexpected(Halt::job(JobStop::Faulted{503})));
    EXPECT_EQ(creations(), 9u);
}

TEST(MakingAlbums, FoundNamesAreBoundTheRestMadeUnlessLeftUnmade) {
    using engine::testing::frame;
    engine::testing::RunFixture f;
    // Frames a and b name one album in different case, so the five frames plan four albums.
    auto run = f.run(f.plan({frame("a", {}, "Class 4A"), frame("b", {}, "class 4a"), frame("c", {}, "Class 4B"),
                             frame("d", {}, "Class 4C"), frame("e", {}, "Class 4D")},
                            "Everyone"));
    // "class 4a" is marked unmade but is found on the platform below, so it is bound and its mark
    // dropped. "class 4c" is not found, so its mark stays and keeps it out of to_make.
    run->unmade.lock()->insert({"class 4a", "class 4c"});
    // A leftover from an earlier round, expected to be gone afterwards: the call replaces what was
    // to be made and does not add to it.
    run->to_make.lock()->emplace("old", "Old");
    ASSERT_EQ(make_albums(*run, {{"class 4a", AlbumId{11}}, {"class 4d", AlbumId{14}}}), std::nullopt);
    EXPECT_EQ(run->album_ids_by_key.copy(),
              (std::map<std::string, AlbumId>{{"class 4a", AlbumId{11}}, {"class 4d", AlbumId{14}}}));
    EXPECT_EQ(run->to_make.copy(), (std::map<std::string, std::string>{{"class 4b", "Class 4B"}}));
    EXPECT_EQ(run->unmade.copy(), std::set<std::string>{"class 4c"});

    // An album held for everyone that an individual frame would go into.
    run->held_for_everyone(AlbumId{14}, true);
    // Frame e is individual and would go into album 14, so the call is refused. "class 4b" is
    // offered an id in the same call, yet the sizes below stay at two and one, so a refusal leaves
    // the earlier binding as it was.
    auto refused = make_albums(*run, {{"class 4d", AlbumId{14}}, {"class 4b", AlbumId{12}}});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is<Halt::Job>());
    EXPECT_EQ(run->album_ids_by_key.copy().size(), 2u);
    EXPECT_EQ(run->to_make.copy().size(), 1u);
}

}  // namespace
}  // namespace zev::upload::albums
