/*
 * Checks which planned albums need not be made because their people's photos already sit in other
 * albums, and which existing album the remaining class photos then go into. Each test pairs a plan
 * with a hand-written state per frame name and passes both to unmade_and_followed, or to
 * followed_frames for the frames that are redirected. The two maps must name the same frames.
 * Albums are compared by lower-cased name, so the expected sets and maps hold keys such as "class
 * a".
 */
#include "desktop/src/upload/albums/followed.hpp"

#include <gtest/gtest.h>

namespace zev::upload::albums {
namespace ZEV_TEST_FILE {

provider::UploadFrame frame(std::string name, std::string album,
                            provider::PhotoKind kind = provider::PhotoKind::individual) {
    provider::UploadFrame f;
    f.photo = std::move(name);
    f.album = std::move(album);
    f.kind = kind;
    return f;
}

// Stands for a frame whose photo is already in the given album. The fare says what becomes of it
// there and defaults to staying; the byte count is zero because these tests don't look at it.
confirm::PhotoState sits(std::int64_t album,
                         confirm::PhotoState::Elsewhere::Fare fare = confirm::PhotoState::Elsewhere::Fare::stays) {
    return confirm::PhotoState{confirm::PhotoState::Elsewhere{provider::AlbumId{album}, fare, 0}};
}

const confirm::PhotoState to_send{confirm::PhotoState::ToSend{}};

engine::Prepared plan(std::vector<provider::UploadFrame> frames) {
    engine::Prepared p = engine::Prepared::nothing(JobId{7});
    p.frames = std::move(frames);
    p.one_album = "Everyone";
    return p;
}

TEST(UnmadeAndFollowed, AnAlbumWhoseFramesAllSitElsewhereIsUnmadeAndFollowedIntoTheFullest) {
    using Fare = confirm::PhotoState::Elsewhere::Fare;
    // "class a" on the second frame differs just in case, so it joins the frames of "Class A"
    // under one key and does not form an album of its own.
    const auto prepared =
        plan({frame("a1", "Class A"), frame("a2", "class a"), frame("a3", "Class A"),
              frame("ag", "Class A", provider::PhotoKind::group),  //
              frame("b1", "Class B"), frame("b2", "Class B"), frame("b3", "Class B"), frame("b4", "Class B"),
              frame("bg", "Class B", provider::PhotoKind::group),  //
              frame("g1", "Groups", provider::PhotoKind::group), frame("g2", "Groups", provider::PhotoKind::group),
              frame("c1", "Class C"), frame("c2", "Class C")});
    // Among the people of "class a", album 20 holds two and album 21 one, so 20 is followed; a
    // photo changed or listed to delete still counts as sitting elsewhere. "class b" ties at two
    // each in 30 and 31, and the lower id wins. "groups" has no individual frame, so it is unmade
    // but has no album to follow.
    const std::map<std::string, confirm::PhotoState> states{{"a1", sits(20)},
                                                            {"a2", sits(20, Fare::changed)},
                                                            {"a3", sits(21, Fare::deleted)},
                                                            {"ag", sits(20)},
                                                            {"b1", sits(31)},
                                                            {"b2", sits(31)},
                                                            {"b3", sits(30)},
                                                            {"b4", sits(30)},
                                                            {"bg", sits(40)},
                                                            {"g1", sits(50)},
                                                            {"g2", sits(51)},
                                                            {"c1", sits(60)},
                                                            {"c2", to_send}};  // one still to send: made as planned
    EXPECT_EQ(unmade_and_followed(prepared, states),
              (UnmadeAndFollowed{{"class a", "class b", "groups"},
                                 {{"class a", provider::AlbumId{20}}, {"class b", provider::AlbumId{30}}}}));
}

TEST(UnmadeAndFollowed, OnlyClassPhotosStillToSendFollowTheirPeople) {
    const auto prepared =
        plan({frame("a1", "Class A"), frame("a2", "Class A"), frame("ag", "Class A", provider::PhotoKind::group),
              frame("ah", "Class A", provider::PhotoKind::group), frame("g1", "Groups", provider::PhotoKind::group),
              frame("g2", "Groups", provider::PhotoKind::group)});
    // ag is a group frame still to send, and that does not keep "Class A" made, since both of its
    // people sit elsewhere. In "Groups" there are no people to go by, so the unsent g2 does keep
    // that album made.
    std::map<std::string, confirm::PhotoState> states{{"a1", sits(20)}, {"a2", sits(21)}, {"ag", to_send},
                                                      {"ah", sits(22)}, {"g1", sits(5)},  {"g2", to_send}};
    // "Class A" is unmade and followed into 20 (equal counts: the lower id);
    // "Groups" still has a photo to send and is made.
    EXPECT_EQ(unmade_and_followed(prepared, states),
              (UnmadeAndFollowed{{"class a"}, {{"class a", provider::AlbumId{20}}}}));
    // Just ag is redirected: a1, a2 and ah already have a photo elsewhere, and g2 goes into its
    // own album.
    EXPECT_EQ(followed_frames(prepared, states),
              (std::map<std::string, provider::AlbumId>{{"ag", provider::AlbumId{20}}}));

    // Every group frame sitting elsewhere: unmade, followed nowhere.
    states["g2"] = sits(6);
    EXPECT_EQ(unmade_and_followed(prepared, states).unmade, (std::set<std::string>{"class a", "groups"}));
    EXPECT_FALSE(unmade_and_followed(prepared, states).followed.contains("groups"));
    // A person still to send keeps the album made: nothing follows.
    states["a2"] = to_send;
    // With a2 to send, "Class A" has to be made, so ag goes there with it and no longer into album
    // 20.
    EXPECT_TRUE(followed_frames(prepared, states).empty());
}

}  // namespace
}  // namespace zev::upload::albums
