/*
 * Checks how a survey and a reading are merged into the sheet the page draws, and how refusals are
 * put into words. Fixture builds one matching pair of the two, and the tests change single values
 * in it before calling sheet::shown again. Schemes are matched by position: prepared[i] in the
 * survey belongs with schemes[i] in the reading, so both lists must keep the same order. Expected
 * values are compact JSON, so a renamed or reordered key fails the golden test too.
 */
#include "desktop/src/upload/confirm/sheet.hpp"

#include <gtest/gtest.h>

#include "wire/records.hpp"

namespace zev::upload::confirm {
namespace ZEV_TEST_FILE {

// An album left empty means the frame goes into the upload's one_album.
provider::UploadFrame frame(std::string name, std::optional<std::string> album, std::vector<std::int64_t> passwords,
                            std::uint32_t order, provider::PhotoKind kind = provider::PhotoKind::individual) {
    provider::UploadFrame f;
    f.photo = std::move(name);
    f.album = std::move(album);
    f.kind = kind;
    for (std::int64_t p : passwords) f.passwords.push_back(provider::PasswordId{p});
    f.order = order;
    return f;
}

// The number matters for a changed photo. Callers leave it at 0 for a deleted one.
PhotoState elsewhere(std::int64_t album, PhotoState::Elsewhere::Fare fare, std::uint64_t number = 0) {
    return PhotoState{PhotoState::Elsewhere{provider::AlbumId{album}, fare, number}};
}

// Two schemes over four photos: the one album, and by class with albums b,
// A and a listed in that order (a and A fall together in the counts).
struct Fixture {
    Survey survey;
    Surveyed reading;
    Fixture() {
        Prepared one = Prepared::nothing(JobId{9});
        one.upload.one_album = "Picture Day";
        // class.jpg carries passwords 1 and 2, so it is listed under both people and again under
        // the group photos. Individual photos are therefore 3 of the 4.
        one.upload.frames = {frame("ada.jpg", {}, {1}, 1), frame("bob.jpg", {}, {2}, 2),
                             frame("class.jpg", {}, {1, 2}, 3, provider::PhotoKind::group),
                             frame("new.jpg", {}, {3}, 4)};
        // Cloned so that both schemes hold the same frames and differ just in scheme fields and
        // albums.
        Prepared by_class = one.clone();
        by_class.upload.scheme = {"Group"};
        by_class.upload.frames[0].album = "A";
        by_class.upload.frames[1].album = "A";
        by_class.upload.frames[2].album = "a";
        by_class.upload.frames[3].album = "b";
        survey.prepared = {one, by_class};
        survey.fields = {"Group"};
        // Password 3 is left out on purpose: its entry in the golden falls back to the number,
        // with 3 as both key and name.
        survey.whose = {{provider::PasswordId{1}, Whose{"11", "Ada Lovelace"}},
                        {provider::PasswordId{2}, Whose{"12", "Bob Ross"}}};
        // Listed with bob.jpg first, while the golden has the tiles in order of frame name.
        survey.tiles = {{"bob.jpg", "zev-thumb://localhost/9/b.tile.jpg"},
                        {"ada.jpg", "zev-thumb://localhost/9/a.tile.jpg"}};

        SchemeStanding first;
        // The golden puts Everyone ahead of Picture Day, so the albums are sorted by name and not
        // kept in this order.
        first.albums = {AlbumStanding{provider::AlbumId{50}, "Picture Day", false, true},
                        AlbumStanding{provider::AlbumId{51}, "Everyone", true, true}};
        first.to_send = 100;
        first.changes = 4;
        // Just one of four frames has a state. The other three are drawn as new in the album, yet
        // toUpload stays 0, because the scheme totals count the entries of this map and not the
        // frames.
        first.states = {{"ada.jpg", PhotoState{PhotoState::Here{}}}};
        SchemeStanding second;
        // A and a each have a row of their own, but the frame counts ignore case, so both rows
        // show the same 3 photos: ada.jpg, bob.jpg and class.jpg.
        second.albums = {
            AlbumStanding{std::nullopt, "b", false, false}, AlbumStanding{provider::AlbumId{60}, "A", false, true},
            AlbumStanding{std::nullopt, "a", false, false}, AlbumStanding{std::nullopt, "Empty", false, false}};
        second.fields = std::vector<std::string>{"Group"};
        second.to_send = 200;
        second.changes = 2;
        // These four states give the totals: class.jpg is the 1 to upload, ada.jpg and bob.jpg are
        // the 2 to update, and old.jpg is the 1 to delete. old.jpg belongs to no frame, so it
        // shows up in toDelete but in no album.
        second.states = {{"ada.jpg", elsewhere(50, PhotoState::Elsewhere::Fare::changed, 7)},
                         {"bob.jpg", PhotoState{PhotoState::ToReplace{3}}},
                         {"class.jpg", PhotoState{PhotoState::ToSend{}}},
                         {"old.jpg", elsewhere(50, PhotoState::Elsewhere::Fare::deleted)}};
        // Marks class.jpg as found in album 50 while its state stays new. Album A thus counts 2
        // elsewhere, ada.jpg and class.jpg, and the group photos name Picture Day. The second
        // person keeps a null there although class.jpg is among their frames.
        second.followed = {{"class.jpg", provider::AlbumId{50}}};
        reading.schemes = {first, second};
        reading.raws = {"r.CR3"};
        // In the golden these read as allowed 1000, used 850 and free 150. The first scheme's 100
        // bytes fit into the free 150, the second's 200 do not.
        reading.storage = provider::Storage{1000, 850, 150, false};
        reading.album_names = {{provider::AlbumId{50}, "Picture Day"}, {provider::AlbumId{51}, "Everyone"}};
        // The sheet shows the opposite of this flag as selling, so true here gives selling false.
        reading.planning = true;
    }
};

TEST(UploadSheet, DrawsEverySchemeAsGolden) {
    Fixture f;
    const json::Out shown = wire::to_json(sheet::shown(f.survey, f.reading, Ahead{2, 4096}));
    // The prints are computed because they are hashes; their text is pinned in the survey tests.
    // The flags are selling, then fits, and must agree with the values in the golden.
    const std::string first_print = sheet::sheet_print(sheet::plan_print(f.survey.prepared[0], f.survey.whose), false,
                                                       true, f.reading.schemes[0].states, {});
    const std::string second_print = sheet::sheet_print(sheet::plan_print(f.survey.prepared[1], f.survey.whose), false,
                                                        false, f.reading.schemes[1].states, {});
    // Both opensOn and uploadedUnder are 1 here: the second scheme has 2 changes against 4 in the
    // first, so it is the closest to what was uploaded.
    const std::string golden =
        R"({"photos":4,"names":3,"schemes":[)"
        R"({"fields":[],"albums":[)"
        R"({"name":"Everyone","existing":true,"forEveryone":true,"photos":0,"individual":0,"new":0,"updated":0,"here":0,"elsewhere":0,"people":[],"groupPhotos":null},)"
        R"({"name":"Picture Day","existing":true,"forEveryone":false,"photos":4,"individual":3,"new":3,"updated":0,"here":1,"elsewhere":0,"people":[)"
        R"({"key":"11","name":"Ada Lovelace","frames":[{"frame":"ada.jpg","state":"here"},{"frame":"class.jpg","state":"new"}],"new":1,"updated":0,"elsewhere":null},)"
        R"({"key":"12","name":"Bob Ross","frames":[{"frame":"bob.jpg","state":"new"},{"frame":"class.jpg","state":"new"}],"new":2,"updated":0,"elsewhere":null},)"
        R"({"key":"3","name":"3","frames":[{"frame":"new.jpg","state":"new"}],"new":1,"updated":0,"elsewhere":null}],)"
        R"("groupPhotos":{"frames":[{"frame":"class.jpg","state":"new"}],"new":1,"updated":0,"elsewhere":null}}],)"
        R"("toSend":100,"toUpload":0,"toUpdate":0,"toDelete":0,"intoEveryone":["Everyone"],"already":1,"fits":true,"changes":4,"print":")" +
        first_print +
        R"("},)"
        R"({"fields":["Group"],"albums":[)"
        R"({"name":"A","existing":true,"forEveryone":false,"photos":3,"individual":1,"new":1,"updated":2,"here":0,"elsewhere":2,"people":[)"
        R"({"key":"11","name":"Ada Lovelace","frames":[{"frame":"ada.jpg","state":"updated-elsewhere"},{"frame":"class.jpg","state":"new"}],"new":1,"updated":1,"elsewhere":"Picture Day"},)"
        R"({"key":"12","name":"Bob Ross","frames":[{"frame":"bob.jpg","state":"updated"},{"frame":"class.jpg","state":"new"}],"new":1,"updated":1,"elsewhere":null}],)"
        R"("groupPhotos":{"frames":[{"frame":"class.jpg","state":"new"}],"new":1,"updated":0,"elsewhere":"Picture Day"}},)"
        R"({"name":"a","existing":false,"forEveryone":false,"photos":3,"individual":1,"new":1,"updated":2,"here":0,"elsewhere":2,"people":[)"
        R"({"key":"11","name":"Ada Lovelace","frames":[{"frame":"ada.jpg","state":"updated-elsewhere"},{"frame":"class.jpg","state":"new"}],"new":1,"updated":1,"elsewhere":"Picture Day"},)"
        R"({"key":"12","name":"Bob Ross","frames":[{"frame":"bob.jpg","state":"updated"},{"frame":"class.jpg","state":"new"}],"new":1,"updated":1,"elsewhere":null}],)"
        R"("groupPhotos":{"frames":[{"frame":"class.jpg","state":"new"}],"new":1,"updated":0,"elsewhere":"Picture Day"}},)"
        R"({"name":"b","existing":false,"forEveryone":false,"photos":1,"individual":1,"new":1,"updated":0,"here":0,"elsewhere":0,"people":[)"
        R"({"key":"3","name":"3","frames":[{"frame":"new.jpg","state":"new"}],"new":1,"updated":0,"elsewhere":null}],"groupPhotos":null},)"
        R"({"name":"Empty","existing":false,"forEveryone":false,"photos":0,"individual":0,"new":0,"updated":0,"here":0,"elsewhere":0,"people":[],"groupPhotos":null}],)"
        R"("toSend":200,"toUpload":1,"toUpdate":2,"toDelete":1,"intoEveryone":[],"already":0,"fits":false,"changes":2,"print":")" +
        second_print +
        R"("}],)"
        R"("opensOn":1,"uploadedUnder":1,"raws":["r.CR3"],"storage":{"used":850,"allowed":1000,"free":150,"unlimited":false},)"
        R"("tiles":[{"frame":"ada.jpg","tile":"zev-thumb://localhost/9/a.tile.jpg"},{"frame":"bob.jpg","tile":"zev-thumb://localhost/9/b.tile.jpg"}],)"
        R"("selling":false,"ahead":{"jobs":2,"bytes":4096}})";
    EXPECT_EQ(json::write_compact(shown), golden);
}

TEST(UploadSheet, OpensOnTheRichestWhenNothingWasUploadedAndKeepsToTheShorterList) {
    Fixture f;
    // With 4 changes for 4 photos no scheme matches an earlier upload, so uploadedUnder is null
    // and the richest scheme is opened instead.
    for (SchemeStanding& s : f.reading.schemes) s.changes = 4;  // every frame a change
    // Unlimited storage makes the second scheme fit although its 200 bytes exceed the 150 free.
    f.reading.storage.unlimited = true;
    f.reading.planning = false;
    json::Out shown = wire::to_json(sheet::shown(f.survey, f.reading, std::nullopt));
    EXPECT_TRUE(shown["uploadedUnder"].is_null());
    EXPECT_EQ(shown["opensOn"], 1);  // "Group" is on the survey's field list
    EXPECT_TRUE(shown["ahead"].is_null());
    EXPECT_EQ(shown["selling"], true);
    EXPECT_EQ(shown["schemes"][1]["fits"], true);

    f.reading.schemes[0].changes = 1;
    f.reading.schemes[1].changes = 1;
    EXPECT_EQ(wire::to_json(sheet::shown(f.survey, f.reading, std::nullopt))["uploadedUnder"],
              0);  // the first of equals

    // One reading scheme against two prepared ones: the sheet stops at the shorter list, so the
    // unmatched scheme is not drawn.
    f.reading.schemes.pop_back();
    EXPECT_EQ(wire::to_json(sheet::shown(f.survey, f.reading, std::nullopt))["schemes"].size(), 1u);
    auto one = f.survey.only(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(wire::to_json(sheet::shown(*one, f.reading, std::nullopt))["schemes"].size(), 1u);
}

// The limit is inclusive: 150 bytes fit into 150 free, 151 do not.
TEST(UploadSheet, FitsWhenBytesEqualTheFreeBytes) {
    Fixture f;
    f.reading.schemes[1].to_send = 150;
    EXPECT_EQ(wire::to_json(sheet::shown(f.survey, f.reading, std::nullopt))["schemes"][1]["fits"], true);
    f.reading.schemes[1].to_send = 151;
    EXPECT_EQ(wire::to_json(sheet::shown(f.survey, f.reading, std::nullopt))["schemes"][1]["fits"], false);
}

TEST(NotReadyWords, RefusalsMapAndWriteAsThePageReadsThem) {
    using NC = NotConfirmed;
    struct Case {
        NotConfirmed refusal;
        std::string_view json;
    };
    // A no-login refusal gets a reason of its own, while no-key is wrapped as unread with its code
    // inside. For Unsettled the order counts: people without a password come before names not on
    // the list, and the unscanned frames are named when neither is present. The texts in NotKept
    // and Fault do not reach the page.
    const Case cases[] = {
        {NC{NC::Unread{CommitRefusal{"no-login"}}}, R"({"why":"no-login"})"},
        {NC{NC::Unread{CommitRefusal{"no-key"}}}, R"({"why":"unread","refusal":{"refusal":"no-key"}})"},
        {NC{NC::SlotHeld{scan::SlotHolder::this_scan}}, R"({"why":"slot-held","by":"this-scan"})"},
        {NC{NC::OtherJob{}}, R"({"why":"fault"})"},
        {NC{NC::Blocked{CommitReadiness{{wire::CommitBlockerDto::unbound_walk_up({.device = "phone-a", .seq = 3})}}}},
         R"({"why":"blocked","blockers":[{"blocker":"unbound-walk-up","device":"phone-a","seq":3}]})"},
        {NC{NC::Unsettled{{"x.jpg"}, {"Ada"}, {}, {"Bob"}}},
         R"({"why":"without-a-password","without":["Ada"],"several":[]})"},
        {NC{NC::Unsettled{{"x.jpg"}, {}, {}, {"Bob"}}}, R"({"why":"not-on-the-names","names":["Bob"]})"},
        {NC{NC::Unsettled{{"x.jpg", "y.jpg"}, {}, {}, {}}}, R"({"why":"unscanned","frames":["x.jpg","y.jpg"]})"},
        {NC{NC::Unusable{}}, R"({"why":"fault"})"},
        {NC{NC::Changed{}}, R"({"why":"changed"})"},
        {NC{NC::NotKept{"disk full"}}, R"({"why":"not-kept"})"},
        {NC{NC::Fault{"bad record"}}, R"({"why":"fault"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::write_compact(write_json(sheet::not_confirmed(c.refusal))), c.json);
    }
    // A successful press carries its number, here 7, under detail. A refused one puts the
    // not-ready reason in the same place.
    EXPECT_EQ(json::write_compact(write_json(UploadPressed{std::uint32_t{7}})),
              R"({"outcome":"queued","detail":{"press":7}})");
    EXPECT_EQ(json::write_compact(write_json(UploadPressed{NotReady::of(NotReady::Why::changed)})),
              R"({"outcome":"refused","detail":{"why":"changed"}})");
}

}  // namespace
}  // namespace zev::upload::confirm
