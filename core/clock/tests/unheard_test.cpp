/*
 * Checks which clock screens are held for phones not heard yet. Codes come from three sources,
 * decoded photos, picked inputs and kept lines, and are merged by session and body with the
 * earliest shot time. The phones' heard set then removes known sessions, and a dismissal lifts the
 * hold on a session.
 */
#include "core/clock/unheard.hpp"

#include <gtest/gtest.h>

#include "core/clock/tests/support/clock_fixture.hpp"

namespace zev::clock {
namespace ZEV_TEST_FILE {

using namespace zev::clock::testing;

// Without a shot the line says only that the session was seen on that body, not when.
KeptScreen seen(std::string session, std::string body, std::optional<std::int64_t> shot = std::nullopt) {
    return KeptScreen{KeptScreen::Seen{std::move(session), std::move(body), shot}};
}
KeptScreen dismissed(std::string session) { return KeptScreen{KeptScreen::Dismissed{std::move(session)}}; }

TEST(UnheardScreens, EarliestShotPerSessionAndBody) {
    const Phones phones = phones_with({pass("P", 0)});
    const auto photos = photos_of({
        screen_photo("late", "A", 10 * 3600'000 + 5000, 1, "0042"),
        screen_photo("early", "A", 10 * 3600'000 + 1000, 1, "0042"),
        screen_photo("heard", "A", 0, 1, "s-P"),
        screen_photo("other", "C", 99, 1, "0077"),
    });
    // The first line has no time, so the photo's 10 h + 1 s stands for body A. Body B is known
    // from its line alone, and the "s-P" line is dropped because P is heard.
    const std::vector<KeptScreen> lines = {seen("0042", "A"), seen("0042", "B", 7), seen("s-P", "A", 1)};
    const Unheard unheard = Unheard::of(photos, {}, lines, phones);
    EXPECT_EQ(unheard.holds.at("0042").at(BodyKey{"A"}), 10 * 3600'000 + 1000);
    EXPECT_EQ(unheard.holds.at("0042").at(BodyKey{"B"}), 7);
    EXPECT_EQ(unheard.bodies(), (std::vector<BodyKey>{BodyKey{"A"}, BodyKey{"B"}, BodyKey{"C"}}));
    EXPECT_EQ(unheard.screens,
              (std::map<std::string, std::string>{{"early", "0042"}, {"late", "0042"}, {"other", "0077"}}));
    ASSERT_EQ(unheard.held().size(), 3u);
    EXPECT_EQ(unheard.held().back(), (Unheard::Held{"0077", BodyKey{"C"}, 99}));

    // Once the phone's journal is read, its session is heard and holds nothing.
    Phones later = phones;
    // Only heard changes, not sessions or passes, and that alone drops both the photos and the
    // kept lines of 0042. C's 0077 stays.
    later.heard.insert("0042");
    EXPECT_EQ(Unheard::of(photos, {}, lines, later).bodies(), std::vector<BodyKey>{BodyKey{"C"}});
}

TEST(UnheardScreens, DismissalAnywhereLiftsTheHoldButKeepsTheScreens) {
    const auto photos = photos_of({screen_photo("shot", "A", 5, 1, "0042")});
    // The dismissal stands between two sightings, and the later one on body B does not bring the
    // hold back.
    const std::vector<KeptScreen> lines = {seen("0042", "A", 3), dismissed("0042"), seen("0042", "B", 4)};
    const Unheard unheard = Unheard::of(photos, {}, lines, Phones{});
    EXPECT_TRUE(unheard.holds.empty());
    EXPECT_EQ(unheard.screens.at("shot"), "0042");
}

TEST(UnheardScreens, PickedInputsCountOnlyWithACodeAndAPhoto) {
    const auto photos = photos_of({shot_photo("kept", "A", 5), shot_photo("blank", "A", 6)});
    // The first pick has no photo in the job and the second has no code. "kept" was not decoded
    // itself, so its 0043 comes from the pick.
    const std::vector<Input> inputs = {picked("gone", {{1, "0042"}}), picked("blank", std::nullopt),
                                       picked("kept", {{1, "0043"}})};
    const Unheard unheard = Unheard::of(photos, inputs, {}, Phones{});
    EXPECT_EQ(unheard.screens, (std::map<std::string, std::string>{{"kept", "0043"}}));
    EXPECT_EQ(unheard.holds.size(), 1u);
}

}  // namespace
}  // namespace zev::clock
