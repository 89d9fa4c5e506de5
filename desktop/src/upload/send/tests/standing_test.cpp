/*
 * Checks how the planned frames are compared with what the platform already holds, and how many
 * bytes are left to send. The first tests give standing_of() its album ids and listings by hand
 * and read the state it finds for each frame. The planning tests call albums_and_to_send(), which
 * fetches listings from the fake platform, settles which albums are to be made and leaves its
 * decisions in the run. Each test writes its photo files first, then starts the run with the
 * frames; album ids are looked up by the lower-case album name.
 */
#include "desktop/src/upload/albums/standing.hpp"

#include <gtest/gtest.h>

#include "desktop/src/upload/albums/followed.hpp"
#include "desktop/src/upload/send/tests/support/plan_run.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoKind;

void PrintTo(const confirm::PhotoState& state, std::ostream* out) {
    std::visit(
        [out](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            // The branches are chosen at compile time because "number", "album" and "fare" exist
            // only on some of the alternatives; an ordinary if would not compile for the others.
            if constexpr (std::is_same_v<T, confirm::PhotoState::ToSend>) *out << "to send";
            if constexpr (std::is_same_v<T, confirm::PhotoState::Here>) *out << "here";
            if constexpr (std::is_same_v<T, confirm::PhotoState::ToReplace>) *out << "to replace " << arm.number;
            if constexpr (std::is_same_v<T, confirm::PhotoState::Elsewhere>)
                *out << "in " << arm.album.value << " fare " << int(arm.fare) << " " << arm.number;
        },
        state.value);
}

namespace ZEV_TEST_FILE {

using engine::testing::frame;
using testing::photo;
using Fare = confirm::PhotoState::Elsewhere::Fare;
using Standings = testing::PlanRun;
using AlbumPlanning = testing::OverPlatform;
using testing::class_a;
using testing::class_b;

constexpr AlbumId everyone{13};

// The byte count defaults to 0, for a photo that sits in another album and needs nothing sent.
confirm::PhotoState elsewhere(AlbumId album, Fare fare, std::uint64_t bytes = 0) {
    return confirm::PhotoState{confirm::PhotoState::Elsewhere{album, fare, bytes}};
}

TEST_F(Standings, AnAlbumForEveryoneRefusesOnlyWhenAPersonsPhotoWouldGoIntoIt) {
    write("ann.jpg", 64);
    write("group.jpg", 65);
    start({frame("ann.jpg", {}, "Class A"), frame("group.jpg", {}, "Everyone", PhotoKind::group)});
    // Both albums are marked as being for everyone, so the mark alone cannot explain the result.
    // Only Class A also gets an individual photo, which is the combination that into_everyone()
    // reports, under the platform's name for the album.
    run->held_for_everyone(class_a, true);
    run->held_for_everyone(everyone, true);
    const std::map<std::string, AlbumId> albums{{"class a", class_a}, {"everyone", everyone}};
    const albums::Standing s = albums::standing_of(*run, rules, albums, {});
    EXPECT_EQ(s.albums, (std::vector<confirm::AlbumStanding>{{class_a, "Class A", true, true},
                                                             {everyone, "Everyone", true, false}}));
    EXPECT_EQ(into_everyone(s.albums, {{class_a, "class a (platform)"}}),
              std::vector<std::string>{"class a (platform)"});

    // Without an album id the mark for everyone cannot be looked up and reads false, while the
    // fact that a person's photo would go there still follows from the plan.
    const albums::Standing missing = albums::standing_of(*run, rules, {}, {});
    EXPECT_EQ(missing.albums[0], (confirm::AlbumStanding{std::nullopt, "Class A", false, true}));
}

TEST_F(Standings, FramesAreFoundWhereThePlatformHasThem) {
    // twin1 and twin2 hold the same picture and the album lists it twice:
    // each takes its own copy.
    const auto same = zev::testing::make_jpeg({.width = 70});
    zev::testing::write_file(f.photos() / "twin1.jpg", same);
    zev::testing::write_file(f.photos() / "twin2.jpg", same);
    write("moved.jpg", 71);
    write("kept.jpg", 72);
    write("left.jpg", 73);
    write("unknown.jpg", 74);
    write("beside.jpg", 75);
    const PasswordId code{1};
    start({frame("twin1.jpg", {}, "Class A"), frame("twin2.jpg", {}, "Class A"), frame("moved.jpg", {code}, "Class A"),
           frame("kept.jpg", {code}, "Class A"), frame("left.jpg", {}, "Class B"), frame("unknown.jpg", {}, "Class A"),
           frame("beside.jpg", {}, "Class A"), frame("gone.jpg", {}, "Class A")});
    // Records which photo id each frame was sent as, and into which album. The listings below then
    // agree with this for kept.jpg, show moved.jpg in Class B instead, and still show left.jpg in
    // Class A although the plan now wants it in Class B.
    held("moved.jpg", 3, class_a, {code});
    held("kept.jpg", 4, class_a, {code});
    held("left.jpg", 5, class_a);  // the plan moved it to Class B
    const std::map<std::string, AlbumId> albums{{"class a", class_a}, {"class b", class_b}};
    std::map<AlbumId, std::vector<AlbumPhoto>> listings;
    // The second entry is named twin2.jpg but has the content of twin1.jpg. Once one twin has
    // taken photo 1, the other must take photo 2 and not the same copy again.
    listings[class_a] = {listed(1, "twin1.jpg", "twin1.jpg"), listed(2, "twin2.jpg", "twin1.jpg"),
                         listed(4, "kept.jpg", "kept.jpg"), listed(5, "left.jpg", "left.jpg"),
                         listed(6, "unknown.jpg", "unknown.jpg", ListedKind::unknown)};
    listings[class_b] = {listed(3, "moved.jpg", "moved.jpg"), listed(7, "beside.jpg", "beside.jpg")};

    const albums::Standing s = albums::standing_of(*run, rules, albums, listings);
    const std::uint64_t unknown = now("unknown.jpg").sent.bytes()->size;
    const std::map<std::string, confirm::PhotoState> expected{
        {"beside.jpg", elsewhere(class_b, Fare::changed)},                 // found in another album, nothing to send
        {"gone.jpg", confirm::PhotoState{confirm::PhotoState::ToSend{}}},  // no file: nothing to send
        {"kept.jpg", confirm::PhotoState{confirm::PhotoState::Here{}}},
        {"left.jpg", elsewhere(class_a, Fare::deleted)},
        {"moved.jpg", elsewhere(class_b, Fare::stays)},
        {"twin1.jpg", confirm::PhotoState{confirm::PhotoState::ToReplace{0}}},
        {"twin2.jpg", confirm::PhotoState{confirm::PhotoState::ToReplace{0}}},
        {"unknown.jpg", confirm::PhotoState{confirm::PhotoState::ToSend{}}},  // a copy of unknown kind is never taken
    };
    EXPECT_EQ(s.states, expected);
    EXPECT_EQ(s.bytes.at("gone.jpg"), 0u);
    // Of all the frames only unknown.jpg has bytes to send, so the total is its size alone.
    EXPECT_EQ(s.to_send, unknown);
}

// Each frame differs from its record in one respect: new bytes, a second code, or a listing that
// says group where the plan says individual. All three become replacements, but only the changed
// file adds bytes to the total.
TEST_F(Standings, AHeldPhotoChangesWithItsFileItsCodesOrAKindTheListingDisagreesWith) {
    for (const char* name : {"file.jpg", "codes.jpg", "kind.jpg"}) write(name, 80);
    write("other.jpg", 81);
    const PasswordId code{1};
    start({frame("file.jpg", {}, "Class A"), frame("codes.jpg", {code, PasswordId{2}}, "Class A"),
           frame("kind.jpg", {}, "Class A")});
    held("file.jpg", 1, class_a);
    held("codes.jpg", 2, class_a, {code});
    held("kind.jpg", 3, class_a);
    std::map<AlbumId, std::vector<AlbumPhoto>> listings;
    listings[class_a] = {listed(1, "file.jpg", "file.jpg"), listed(2, "codes.jpg", "codes.jpg"),
                         listed(3, "kind.jpg", "kind.jpg", ListedKind::group)};
    // The file changed since it was sent.
    std::filesystem::copy_file(f.photos() / "other.jpg", f.photos() / "file.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    // Drops what the run remembers of the old file, so the size taken next and the standing both
    // come from the new bytes.
    run->forget_now("file.jpg");
    const std::uint64_t size = now("file.jpg").sent.bytes()->size;

    const albums::Standing s = albums::standing_of(*run, rules, {{"class a", class_a}}, listings);
    EXPECT_EQ(s.states.at("file.jpg"), confirm::PhotoState{confirm::PhotoState::ToReplace{size}});
    EXPECT_EQ(s.states.at("codes.jpg"), confirm::PhotoState{confirm::PhotoState::ToReplace{0}});
    EXPECT_EQ(s.states.at("kind.jpg"), confirm::PhotoState{confirm::PhotoState::ToReplace{0}});
    EXPECT_EQ(s.to_send, size);
}

TEST_F(AlbumPlanning, ListsEveryAlbumKeepsTheListingsAndLeavesAnAlbumWhosePeopleSitElsewhereUnmade) {
    write("ann.jpg", 90);
    write("bob.jpg", 91);
    write("class.jpg", 92);
    // Class C is new; its one person already sits in Class B, so it is not
    // made and its class photo follows into Class B.
    start({frame("ann.jpg", {}, "Class A"), frame("bob.jpg", {}, "Class C"),
           frame("class.jpg", {}, "Class C", PhotoKind::group)});
    // The platform's copy is given the size and checksum of the local file, which is what lets the
    // plan recognise bob.jpg in Class B.
    const ledger::SizeCrc bob = *now("bob.jpg").sent.bytes();
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        s.photos.push_back(
            zev::provider::testing::FakePhoto{photo(2).text(), 12, "bob.jpg", bob.size, bob.crc, "individual"});
    });
    // A survey's reading of Class A is handed over and used without a request.
    albums::ReadListings handed;
    // Class A is handed over as an empty listing stamped with the current time, so it is fresh
    // enough to use. The zero requests for gallery 11 below prove that it was.
    handed.emplace(class_a, std::pair{*naming::AgreedListing::of(class_a, {}, {}), of->albums().clock().now()});
    const std::map<std::string, AlbumId> albums{{"class a", class_a}, {"class b", class_b}};

    auto plan = albums_and_to_send(*run, of->albums(), albums, handed, true);
    ASSERT_TRUE(plan) << plan.error().value.index();
    EXPECT_EQ(requests_to("/v4/jobs/7/galleries/11"), 0u);
    EXPECT_GT(requests_to("/v4/jobs/7/galleries/12"), 0u);
    // bob.jpg is already on the platform and costs nothing, so the total is ann.jpg plus the class
    // photo.
    EXPECT_EQ(plan->to_send, now("ann.jpg").sent.bytes()->size + now("class.jpg").sent.bytes()->size);
    // Two listings, for Class A and Class B; Class C was never made and has none.
    EXPECT_EQ(run->album_listings.lock()->size(), 2u);
    EXPECT_EQ(run->unmade.copy(), std::set<std::string>{"class c"});
    // Class C now points to Class B, and that is how class.jpg, which has no copy anywhere, still
    // gets an album.
    EXPECT_EQ(run->planned.copy(), (std::map<std::string, AlbumId>{{"class c", class_b}}));
    EXPECT_EQ(run->album_of_frame("class.jpg"), class_b);
    // The listings are handed over for the first rounds.
    EXPECT_TRUE(of->album_state().take_handed_over(class_b));
}

TEST_F(AlbumPlanning, APlannedAlbumFoundGoneIsListedEmptyAndAnyOtherHaltEndsThePlan) {
    write("ann.jpg", 93);
    start({frame("ann.jpg", {}, "Class A")});
    fake.edit([](zev::provider::testing::FakeStudio& s) {
        // The first album is Class A. It goes only after the run has started, so the plan is still
        // given its id and meets the loss when it asks for the listing.
        s.albums.erase(s.albums.begin());
    });  // Class A went after the album list
    auto plan = albums_and_to_send(*run, of->albums(), {{"class a", class_a}}, {}, false);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(run->halt_held());
    // With the listing taken as empty, ann.jpg counts in full and no halt is left on the run.
    EXPECT_EQ(plan->to_send, now("ann.jpg").sent.bytes()->size);

    // A requested stop is a halt of another kind, and it must end the plan with an error instead
    // of being read as an empty album.
    run->stop_asked = std::make_shared<std::atomic<bool>>(true);
    auto stopped = albums_and_to_send(*run, of->albums(), {{"class b", class_b}}, {}, false);
    EXPECT_FALSE(stopped);
}

}  // namespace
}  // namespace zev::upload::send
