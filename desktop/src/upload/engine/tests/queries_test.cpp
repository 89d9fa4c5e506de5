/*
 * Checks the answers a JobRun gives from what it already holds: the plan's frames, the events in
 * its record and the lock-guarded maps filled in as the job goes along. Each test builds a run
 * from a small plan, writes to those maps or appends events, and compares the answers before and
 * after. Album maps are keyed by the name in lower case, so a test binds "class" for a frame whose
 * album reads "Class". Nothing is sent; the clock moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using testing::frame;
using testing::RunFixture;
using ::zev::provider::PhotoKind;

// Both are parsed and dereferenced unchecked before the tests run, so the strings must stay
// well-formed ids. They differ in the first digit alone.
const PhotoId P = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const PhotoId Q = *PhotoId::parse("1f8fad5b-d9cb-469f-a165-70867728950e");

// Opens an attempt that stays pending until answered() names the same frame. The first pair, size
// 10 and CRC 11, is what stored_from() sets against a listing.
Event sent(std::string frame_name, AlbumId album, std::string name = "n.jpg") {
    return Event::Sending{std::move(frame_name), album,        std::move(name), "d", {10, 11}, {12, 13},
                          std::nullopt,          std::nullopt, std::nullopt};
}

Event answered(std::string frame_name, const PhotoId& photo) { return Event::Answered{std::move(frame_name), photo}; }

TEST(JobRunQueries, AlbumNamesByFirstSpellingOfEachKey) {
    RunFixture f;
    // Three frames give two names: "Class 4A" and "class 4a" share a key and the first spelling
    // wins, while "c" has no album and falls to the plan's "Everyone".
    auto run = f.run(f.plan({frame("a", {}, "Class 4A"), frame("b", {}, "class 4a"), frame("c")}, "Everyone"));
    EXPECT_EQ(run->album_names(), (std::vector<std::string>{"Class 4A", "Everyone"}));

    run->album_ids_by_key.lock()->emplace("everyone", AlbumId{5});
    run->planned.lock()->emplace("class 4a", AlbumId{9});
    run->planned.lock()->emplace("zzz", AlbumId{5});
    // "class 4a" is missing because it is bound in `planned` alone, which this query does not
    // read.
    EXPECT_EQ(run->album_ids(), (std::vector<std::pair<std::string, AlbumId>>{{"Everyone", AlbumId{5}}}));
    // Album 5 was entered under two keys, yet the answer holds it once.
    EXPECT_EQ(run->planned_albums(), (std::vector<AlbumId>{AlbumId{5}, AlbumId{9}}));
}

TEST(JobRunQueries, OnlyAGroupPhotoGoesIntoAnAlbumBoundByPlanning) {
    RunFixture f;
    auto run = f.run(f.plan({frame("g", {}, "Class", PhotoKind::group), frame("i", {}, "CLASS")}));
    run->planned.lock()->emplace("class", AlbumId{3});
    EXPECT_EQ(run->album_of(run->prepared.frames[0]), AlbumId{3});
    // "CLASS" has the same key as "Class", but a binding made by planning does not serve an
    // individual photo. Once the key is in `album_ids_by_key`, the same frame gets album 4.
    EXPECT_EQ(run->album_of(run->prepared.frames[1]), std::nullopt);
    run->album_ids_by_key.lock()->emplace("class", AlbumId{4});
    EXPECT_EQ(run->album_of_frame("i"), AlbumId{4});
    EXPECT_EQ(run->album_of_frame("nobody"), std::nullopt);
    run->unmade.lock()->insert("class");
    EXPECT_TRUE(run->is_unmade(run->prepared.frames[1]));
    EXPECT_EQ(run->name_of(Work::at(0)), "g");
    // A named work item carries its own name, so it needs no frame in the plan; Work::at(0) is
    // looked up there.
    EXPECT_EQ(run->name_of(Work::named("x")), "x");
}

TEST(JobRunQueries, OnTheListOfAlbums) {
    RunFixture f;
    auto run = f.run(f.plan({}));
    EXPECT_TRUE(run->on_the_list(AlbumId{1}));  // nothing listed yet

    // The 4 marks which listing this is. An answer by id has to carry the same number to count, so
    // the one with 3 below changes nothing.
    const net::Clock::Instant listed = f.clock.now();
    *run->album_list.lock() = AlbumList{{AlbumId{1}}, {}, 4, listed};
    // An album made after the listing was read cannot appear in it, so it counts as listed. One
    // made 1 s before and still absent does not.
    run->made_at.lock()->emplace(AlbumId{2}, listed + 1s);
    run->made_at.lock()->emplace(AlbumId{3}, listed - 1s);
    EXPECT_TRUE(run->on_the_list(AlbumId{1}));
    EXPECT_TRUE(run->on_the_list(AlbumId{2}));
    EXPECT_FALSE(run->on_the_list(AlbumId{3}));
    EXPECT_FALSE(run->on_the_list(AlbumId{4}));

    run->answered_by_id(AlbumId{4}, 3, true);  // about an older listing: dropped
    EXPECT_FALSE(run->on_the_list(AlbumId{4}));
    run->answered_by_id(AlbumId{4}, 4, true);
    EXPECT_TRUE(run->on_the_list(AlbumId{4}));
    run->answered_by_id(AlbumId{6}, 4, false);
    // A "no" is remembered as well, in a set of its own.
    EXPECT_TRUE(run->album_list.lock()->value().not_the_jobs.contains(AlbumId{6}));
}

TEST(JobRunQueries, AListingAgesStrictlyPastTheAge) {
    RunFixture f;
    auto run = f.run(f.plan({}));
    // An album that has not been listed counts as older than any age.
    EXPECT_TRUE(run->listing_older_than(AlbumId{1}, 300s));
    run->listed_at.lock()->emplace(AlbumId{1}, f.clock.now());
    f.clock.advance(300s);
    // Exactly 300 s is not yet older; 301 s is.
    EXPECT_FALSE(run->listing_older_than(AlbumId{1}, 300s));
    f.clock.advance(1s);
    EXPECT_TRUE(run->listing_older_than(AlbumId{1}, 300s));
    run->listed_at.lock()->insert_or_assign(AlbumId{1}, f.clock.now() + 10s);  // ahead: no time elapsed
    EXPECT_FALSE(run->listing_older_than(AlbumId{1}, 0s));
}

TEST(JobRunQueries, TouchesFollowsPendingAttemptsAndHeldPhotos) {
    RunFixture f;
    auto run = f.run(f.plan({frame("a", {}, "Planned")}));
    run->album_ids_by_key.lock()->emplace("planned", AlbumId{1});
    // The plan puts "a" into album 1 while its open attempt goes to album 2, so touches() must say
    // yes to both. append() gives back something only on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(run->append({Event::Begun{1}, sent("a", AlbumId{2})}));
    EXPECT_TRUE(run->touches("a", AlbumId{1}));
    EXPECT_TRUE(run->touches("a", AlbumId{2}));  // its pending attempt goes there
    EXPECT_FALSE(run->touches("a", AlbumId{3}));
    EXPECT_TRUE(run->lost_answer("a"));
    ASSERT_FALSE(run->append({answered("a", P)}));
    EXPECT_FALSE(run->lost_answer("a"));
    EXPECT_EQ(run->album_of_photo("a"), AlbumId{2});
    EXPECT_TRUE(run->touches("a", AlbumId{2}));
    EXPECT_EQ(run->albums_held(), std::set<AlbumId>{AlbumId{2}});
    EXPECT_EQ(held_in_job(*run), std::set<AlbumId>{AlbumId{2}});
    *run->album_list.lock() = AlbumList{{}, {}, 1, f.clock.now()};
    // With no listing read, a held album counts as the job's. An empty listing is different: album
    // 2 is neither on it nor made since, so it drops out.
    EXPECT_EQ(held_in_job(*run), std::set<AlbumId>{});
}

TEST(JobRunQueries, CountsWaitForEveryPasswordsCheck) {
    RunFixture f;
    auto run = f.run(f.plan({frame("a", {PasswordId{1}}), frame("b", {PasswordId{2}}),
                             frame("g", {}, std::nullopt, PhotoKind::group), frame("n")}));
    // "a" is filed under its password and "g" is a group photo with an answer but no filing. "b"
    // and "n" have not been sent and do not count below.
    ASSERT_FALSE(run->append({Event::Begun{4}, sent("a", AlbumId{1}), answered("a", P),
                              Event::Filed{"a", P, {PasswordId{1}}}, sent("g", AlbumId{1}), answered("g", Q)}));
    // Password 1's check has not been reached yet.
    EXPECT_EQ(run->counts({}).uploaded, 0u);
    // The key's presence marks the check as reached, even with an empty map, so "a" now counts.
    run->by_password.lock()->emplace(PasswordId{1}, std::map<std::string, FrameRecord>{});
    EXPECT_EQ(run->counts({}).uploaded, 1u);
    // Frames named here are left out of the count.
    const std::string leave[] = {"a"};
    EXPECT_EQ(run->counts(leave).uploaded, 0u);
    // The group photo has no password to wait for; it counts once its photo is closed, which makes
    // 1 + 1 = 2.
    run->closed.lock()->insert(Q);
    EXPECT_EQ(run->counts({}).uploaded, 2u);
}

TEST(JobRunQueries, AboutAPasswordTakesPlannedAndFiledPlanFrames) {
    RunFixture f;
    auto run = f.run(f.plan({frame("a", {PasswordId{1}}), frame("b", {PasswordId{2}})}));
    ASSERT_FALSE(
        run->append({Event::Begun{2}, sent("b", AlbumId{1}), answered("b", P), Event::Filed{"b", P, {PasswordId{1}}},
                     sent("x", AlbumId{1}), answered("x", Q), Event::Filed{"x", Q, {PasswordId{1}}}}));
    // "a" is planned for password 1, and "b" is planned for 2 but was filed under 1, so both
    // belong in the answer. "a" comes with 0, as the record holds nothing about it.
    auto about = run->about(PasswordId{1});
    ASSERT_EQ(about.size(), 2u);  // "x" is no plan frame
    EXPECT_EQ(about.at("a").second, 0u);
    EXPECT_EQ(about.at("b").second, 3u);
    EXPECT_TRUE(about.at("b").first.holds(P));
}

TEST(JobRunQueries, StoredFromComparesOnlyWhatTheListingGives) {
    RunFixture f;
    auto run = f.run(f.plan({frame("a"), frame("b")}));
    ASSERT_FALSE(run->append({Event::Begun{2}, sent("a", AlbumId{1}, "a.jpg"), answered("a", P),
                              sent("b", AlbumId{1}, "b.jpg"), answered("b", Q)}));
    run->stored.lock()->insert(P);
    run->stored.lock()->insert(Q);
    const std::vector<AlbumPhoto> listed = {
        AlbumPhoto{P, "a.jpg", 10, std::nullopt, ListedKind::unknown},  // no CRC: nothing to compare
        AlbumPhoto{Q, "b.jpg", 10, 99, ListedKind::unknown},
    };
    // Sizes agree at 10, but "b" was sent with CRC 11 and is listed with 99. The event carries
    // both pairs, sent first and listed second.
    auto events = run->stored_from(AlbumId{1}, listed);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Event(Event::Stored{"b", Q, {10, 11}, {10, 99}}));
    // Both ids are taken out, including the one that had nothing to compare.
    EXPECT_TRUE(run->stored.lock()->empty());
}

TEST(JobRunQueries, MayBindRefusesAnAlbumForEveryone) {
    RunFixture f;
    auto run = f.run(f.plan({frame("g", {}, "Staff", PhotoKind::group), frame("i", {}, "Class")}));
    EXPECT_EQ(run->may_bind("class", AlbumId{4}), std::nullopt);
    run->held_for_everyone(AlbumId{4}, true);
    // With no name known for the album, the stop names it by its key; once album 4 has a name,
    // that is used instead.
    EXPECT_EQ(run->may_bind("class", AlbumId{4}), ledger::JobStop{ledger::JobStop::IntoAlbumForEveryone{{"class"}}});
    run->album_names_by_id.lock()->emplace(AlbumId{4}, "Whole School");
    EXPECT_EQ(run->may_bind("class", AlbumId{4}),
              ledger::JobStop{ledger::JobStop::IntoAlbumForEveryone{{"Whole School"}}});
    run->held_for_everyone(AlbumId{5}, true);
    EXPECT_EQ(run->may_bind("staff", AlbumId{5}), std::nullopt);  // only a group photo goes there
    // Passing false takes the mark off again and lifts the refusal.
    run->held_for_everyone(AlbumId{4}, false);
    EXPECT_EQ(run->may_bind("class", AlbumId{4}), std::nullopt);
}

TEST(JobRunQueries, WhatAFixIsAbout) {
    RunFixture f;
    auto run = f.run(f.plan({frame("a", {PasswordId{2}, PasswordId{1}}, "Class"), frame("b", {}, "Class")}));
    ASSERT_FALSE(run->append({Event::Begun{2}, sent("a", AlbumId{1}), answered("a", P),
                              Event::Filed{"a", P, {PasswordId{3}, PasswordId{1}}}}));
    naming::Listings listings;
    // The plan does not call "a" a group photo; this listing does, and that is where `group` comes
    // from below.
    listings.read(naming::AlbumListing{{AlbumPhoto{P, "n.jpg", 1, 1, ListedKind::group}}, AlbumId{1}});
    *run->listings.lock() = listings;
    run->album_names_by_id.lock()->emplace(AlbumId{1}, "Old Class");

    using ledger::Fix;
    using ledger::Wrong;
    auto somebody_else =
        run->fix_about("a", Fix{Fix::Delete{Wrong::filed_under_somebody_else}}, run->prepared.frames[0]);
    // What is filed comes out sorted, 3 and 1 as 1 and 3, while `wanted` keeps the plan's order.
    EXPECT_EQ(somebody_else.filed, (std::vector<PasswordId>{PasswordId{1}, PasswordId{3}}));
    EXPECT_EQ(somebody_else.wanted, (std::vector<PasswordId>{PasswordId{2}, PasswordId{1}}));
    EXPECT_TRUE(somebody_else.group);

    auto moved = run->fix_about("a", Fix{Fix::Delete{Wrong::in_another_album}}, run->prepared.frames[0]);
    // `album` is where the photo lies now, named through its id; `belongs_in` comes from the plan.
    EXPECT_EQ(moved.album, "Old Class");
    EXPECT_EQ(moved.belongs_in, "Class");

    auto none_held = run->fix_about("b", Fix{Fix::Delete{Wrong::in_another_album}}, run->prepared.frames[1]);
    EXPECT_EQ(none_held.album, std::nullopt);
    EXPECT_EQ(none_held.belongs_in, "Class");
    EXPECT_FALSE(none_held.group);

    // Works without a plan frame: a Move leaves `filed` empty, and the held photo still tells that
    // it is a group photo.
    auto move = run->fix_about("a", Fix{Fix::Move{PasswordId{1}, PasswordId{2}}}, std::nullopt);
    EXPECT_TRUE(move.filed.empty());
    EXPECT_TRUE(move.group);
}

TEST(JobRunQueries, OneMakingLockPerAlbumKey) {
    RunFixture f;
    auto run = f.run(f.plan({}));
    // Compares the locks themselves. Two makers of one album have to meet at the same lock or both
    // could make it; different albums need not wait for each other.
    EXPECT_EQ(run->making("class"), run->making("class"));
    EXPECT_NE(run->making("class"), run->making("staff"));
}

}  // namespace
}  // namespace zev::upload::engine
