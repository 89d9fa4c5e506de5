/*
 * Checks how a phone's clock reading, typed by hand or decoded from a code on its screen, is tied
 * to a photo's shot time, and how such readings are sorted into calibration input. The fixture
 * builds the phones and photos, a list of inputs is laid over them, and the result splits into
 * readings, screen photos, foreign codes and typed photos. Zones decide most of the numbers: shown
 * times are kept in UTC, while offsets and pass targets are in the phone's local time. Expected
 * lists are in photo id order, not input order.
 */
#include "core/clock/calibration_input.hpp"

#include <gtest/gtest.h>

#include "core/clock/tests/support/clock_fixture.hpp"

namespace zev::clock {
namespace ZEV_TEST_FILE {

using namespace zev::clock::testing;
using Strings = std::vector<std::string>;

constexpr std::int64_t day0 = 20'000 * day_ms;  // a midnight, camera time
constexpr std::int64_t hour = 3'600'000;

// The text must be exactly HH:MM:SS with no sign, blank or further field, and each field must be
// in range. 07:05:00 gives 7 * 3,600,000 + 5 * 60,000 = 25,500,000 ms. Midnight is a real 0, so a
// refusal has to be an empty optional and not a zero.
TEST(TimeOfDay, OnlyTwoDigitHoursMinutesAndSeconds) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> ms;
    };
    const Case cases[] = {
        {"00:00:00", 0},
        {"23:59:59", 86'399'000},
        {"07:05:00", 7 * hour + 5 * 60'000},
        {"7:05:00", std::nullopt},
        {"07:05", std::nullopt},
        {"07:05:00:00", std::nullopt},
        {"24:00:00", std::nullopt},
        {"07:60:00", std::nullopt},
        {"07:05:60", std::nullopt},
        {"+7:05:00", std::nullopt},
        {" 07:05:00", std::nullopt},
        {"07:05:00 ", std::nullopt},
        {"07-05-00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(time_of_day_ms(c.text), c.ms);
    }
}

TEST(TypedReading, TimeIsPlacedOnTheNearerDayAndMovedByTheZone) {
    // Z's pass carries zone +120 itself, and P's carries 0. The expected shown_ms values are UTC,
    // so a typed local time has the zone taken off before it is compared here.
    Phones phones = phones_with({pass("P", day0 + 10 * hour, 0), pass("Z", day0 + 8 * hour, 120)});
    phones.zones[DeviceId{"P"}] = 0;
    const Photos photos = photos_of({
        shot_photo("just-after-midnight", "B", day0 + 10'000),
        shot_photo("noon", "B", day0 + 12 * hour),
        shot_photo("ten", "B", day0 + 10 * hour),
    });
    struct Case {
        const char* photo;
        const char* device;
        const char* typed;
        std::int64_t shown_ms;
    };
    // A typed time has no date, so the shot supplies it. On the shot's own day, 23:59:59 would be
    // 86,389 s from a shot at 00:00:10, more than half a day, while on the day before it is 11 s
    // away. For the noon shot both midnights are 12 hours off, and the tie keeps the shot's day.
    const Case cases[] = {
        // 23:59:59 for a shot at 00:00:10 lands on the day before the shot.
        {"just-after-midnight", "P", "23:59:59", day0 - 1000},
        // Exactly twelve hours away stays on the shot's day.
        {"noon", "P", "00:00:00", day0},
        // Zone +120: the phone's 12:00:05 local is 10:00:05 UTC.
        {"ten", "Z", "12:00:05", day0 + 10 * hour + 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const auto typed = typed_clock_reading(photos, phones, c.photo, DeviceId{c.device}, c.typed);
        ASSERT_TRUE(typed.has_value()) << word(typed.error());
        EXPECT_EQ(typed->reading.shown_ms, c.shown_ms);
        // A typed time names a whole second, so the true instant lies anywhere within 1000 ms
        // after shown_ms. That is where the 5500 below comes from: 5000 ms between shot and shown
        // time plus 500 to the middle, then two hours for zone +120.
        EXPECT_EQ(typed->reading.resolution_ms, 1000u);
    }
    // The offset is the middle of the interval in the phone's local time.
    EXPECT_EQ(typed_reading(photos, phones, Input::Typed{"ten", DeviceId{"Z"}, "12:00:05"}), 5500 + 2 * hour);
}

TEST(TypedReading, RefusalsComeInOrder) {
    Phones phones = phones_with({pass("P", day0, 60)});
    phones.devices.insert(DeviceId{"silent"});  // heard, with no pass and no zone
    phones.zones[DeviceId{"P"}] = -300;         // the pass's own zone wins over this
    Photos photos = photos_of({shot_photo("p", "B", day0)});
    // A photo that is in the map but has no shot data. This is what separates could_not_be_read
    // from no_such_photo.
    photos.emplace("unread", Photo{"unread", std::nullopt, CodeSeen::untried, 0, {}});
    struct Case {
        const char* photo;
        const char* device;
        const char* typed;
        TypedRefusal refusal;
    };
    // The first three rows also break the later rules, so each one passes only if its own check
    // runs before the others: photo present, photo read, phone known, text valid, zone known.
    // "gone" with "nobody" and "xx" must still report the missing photo.
    const Case cases[] = {
        {"gone", "nobody", "xx", TypedRefusal::no_such_photo},
        {"unread", "nobody", "xx", TypedRefusal::could_not_be_read},
        {"p", "nobody", "xx", TypedRefusal::not_a_phone_on_this_job},
        {"p", "P", "7:00:00", TypedRefusal::not_a_time},
        {"p", "silent", "01:00:00", TypedRefusal::zone_unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const auto typed = typed_clock_reading(photos, phones, c.photo, DeviceId{c.device}, c.typed);
        ASSERT_FALSE(typed.has_value());
        EXPECT_EQ(typed.error(), c.refusal);
    }
    // With the pass's +60, 01:00:00 local is midnight UTC, which is day0. The -300 in zones would
    // have given 06:00 UTC instead.
    const auto typed = typed_clock_reading(photos, phones, "p", DeviceId{"P"}, "01:00:00");
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->zone_minutes, 60);
    EXPECT_EQ(typed->reading.shown_ms, day0);
}

TEST(CalibrationInput, LastInputAboutAPhotoWins) {
    // The pass has no zone, so a typed input for P is refused until the loop below adds one to its
    // copy of the phones.
    const Phones phones = phones_with({pass("P", day0)});
    Photos photos = photos_of({
        screen_photo("decoded", "B", day0, day0 + 100, "s-P"),
        shot_photo("a", "B", day0),
        shot_photo("b", "B", day0),
        shot_photo("c", "B", day0),
    });
    photos.emplace("unread", Photo{"unread", std::nullopt, CodeSeen::untried, 0, {}});
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        Strings readings;
        Strings screen_photos;
        std::map<std::string, std::string, std::less<>> foreign;
        Strings typed;
    };
    // After the name come the inputs in order, then the expected readings, screen photos, foreign
    // codes by photo, and typed photos. A later input replaces the earlier one whole: designating
    // "decoded" after excluding it makes it a screen photo and does not bring its decoded reading
    // back. A pick with no code acts like a designation and works even for an unread photo,
    // whereas a pick with a code needs the shot time to make a reading.
    const Case cases[] = {
        {"the scan's decode stands", {}, {"decoded"}, {}, {}, {}},
        {"excluded drops the decode", {excluded("decoded")}, {}, {}, {}, {}},
        {"named again after excluding", {excluded("decoded"), designated("decoded")}, {}, {"decoded"}, {}, {}},
        {"designated then typed", {designated("a"), typed("a", "P", "00:00:01")}, {"a", "decoded"}, {}, {}, {"a"}},
        {"typed then designated", {typed("a", "P", "00:00:01"), designated("a")}, {"decoded"}, {"a"}, {}, {}},
        {"a typed input now refused is passed over", {typed("a", "P", "00:00:01")}, {"decoded"}, {}, {}, {}},
        {"foreign, then known", {picked("b", {{5, "9999"}})}, {"decoded"}, {}, {{"b", "9999"}}, {}},
        {"known after foreign",
         {picked("b", {{5, "9999"}}), picked("b", {{day0, "s-P"}})},
         {"b", "decoded"},
         {},
         {},
         {}},
        {"picked code for an unread photo is skipped", {picked("unread", {{5, "s-P"}})}, {"decoded"}, {}, {}, {}},
        {"picked without a code, or designated, for an unread photo",
         {picked("unread", std::nullopt), designated("c")},
         {"decoded"},
         {"c", "unread"},
         {},
         {}},
        {"inputs about photos that are gone",
         {designated("gone"), picked("gone", {{5, "s-P"}})},
         {"decoded"},
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Phones zoned = phones;
        // Typed inputs count only in the cases whose phone has a known zone.
        if (std::string_view(c.name) != "a typed input now refused is passed over") zoned.zones[DeviceId{"P"}] = 0;
        const Built built = calibration_input(photos, c.inputs, zoned);
        Strings readings;
        for (const auto& r : built.input.readings) readings.push_back(r.photo);
        EXPECT_EQ(readings, c.readings);
        EXPECT_EQ(built.input.screen_photos, c.screen_photos);
        EXPECT_EQ(built.foreign, c.foreign);
        EXPECT_EQ(built.typed, (std::set<std::string>(c.typed.begin(), c.typed.end())));
        // The one pass yields its mark whatever the inputs say, even when no reading is left.
        EXPECT_EQ(built.input.marks.size(), 1u);
    }
}

TEST(CalibrationInput, CalibrationPhotosAreReadingsForeignAndDesignatedScreens) {
    const Phones phones = phones_with({pass("P", day0)});
    // Session "s-P" belongs to P and makes a reading. "0042" matches no session of these phones,
    // so that photo is foreign, and "named" counts only through the input below.
    const Photos photos =
        photos_of({screen_photo("read", "B", day0, day0, "s-P"), screen_photo("foreign", "B", day0, day0, "0042"),
                   shot_photo("named", "B", day0), shot_photo("plain", "B", day0)});
    const std::vector<Input> inputs = {designated("named")};
    const Calibrated calibrated = calibrate_job(photos, inputs, {}, phones);
    ASSERT_TRUE(calibrated.calibration.has_value());
    for (const char* id : {"read", "foreign", "named"}) EXPECT_TRUE(calibrated.is_calibration_photo(id)) << id;
    EXPECT_FALSE(calibrated.is_calibration_photo("plain"));
    // The foreign screen belongs to a phone never heard: it is held as well.
    EXPECT_EQ(calibrated.unheard.screens.at("foreign"), "0042");
}

TEST(DecodedOffset, ZoneComesFromTheReadingsPass) {
    Phones phones = phones_with({pass("P", day0), pass("Q", day0, 60)});
    // This replaces the whole map. Q is left out, so its hour can come only from its pass, and P
    // gets 300 to show that an existing pass is not overruled by it.
    phones.zones = {{DeviceId{"P"}, 300}, {DeviceId{"R"}, 120}};
    phones.sessions["s-R"] = DeviceId{"R"};  // heard, no pass
    const Photos photos = photos_of({shot_photo("p", "B", day0)});
    // 600 is the 100 ms from the shot to the decoded instant plus 500, half of the one-second
    // resolution. The zone is then added: none for P, 60 minutes for Q, 120 for R.
    EXPECT_EQ(decoded_offset(photos, phones, "p", day0 + 100, "s-P"), 600);  // pass without zone: 0, not 300
    EXPECT_EQ(decoded_offset(photos, phones, "p", day0 + 100, "s-Q"), 600 + hour);
    EXPECT_EQ(decoded_offset(photos, phones, "p", day0 + 100, "s-R"), 600 + 2 * hour);
    EXPECT_EQ(decoded_offset(photos, phones, "p", day0 + 100, "7777"), std::nullopt);
    EXPECT_EQ(decoded_offset(photos, phones, "gone", day0, "s-P"), std::nullopt);
}

TEST(ScreenPhotosUnder, ReadingsAndDesignatedPhotosOfThePass) {
    // With zone +60 the two passes lie at local day0 + 1 h and day0 + 6 h. Those are the instants
    // that the targets below have to name.
    const Phones phones = phones_with({pass("P", day0, 60), pass("P", day0 + 5 * hour, 60)});
    Phones heard_only = phones;
    // N gets a session but no pass, so its code still resolves to a phone and gives a reading that
    // no pass can claim.
    heard_only.sessions["s-N"] = DeviceId{"N"};
    const Photos photos = photos_of({
        screen_photo("first", "B", day0 + hour, day0, "s-P"),
        screen_photo("second", "B", day0 + 6 * hour, day0 + 5 * hour, "s-P"),
        screen_photo("other-body", "C", day0 + hour, day0, "s-P"),
        screen_photo("no-pass-phone", "B", day0, day0, "s-N"),
        shot_photo("named-early", "B", day0 + hour + 5),
        shot_photo("named-late", "B", day0 + 6 * hour),
    });
    // A designated photo has no decoded instant, so it goes to a pass by its shot time:
    // "named-early" is 5 ms from the first local instant and "named-late" is exactly on the
    // second.
    const std::vector<Input> inputs = {designated("named-early"), designated("named-late")};
    const Calibrated calibrated = calibrate_job(photos, inputs, {}, heard_only);
    // The device is fixed to P, and `at` is local time. Passing the pass's UTC instant, as the
    // last check does with day0, finds no pass.
    auto under = [&](std::string body, std::int64_t at) {
        return screen_photos_under(photos, heard_only, calibrated, PassTarget{std::move(body), DeviceId{"P"}, at});
    };
    EXPECT_EQ(under("B", day0 + hour), (Strings{"first", "named-early"}));
    EXPECT_EQ(under("B", day0 + 6 * hour), (Strings{"named-late", "second"}));
    EXPECT_EQ(under("C", day0 + hour), (Strings{"other-body"}));
    // No pass at that local instant: only readings of phones without passes.
    EXPECT_EQ(under("B", day0), (Strings{"no-pass-phone"}));
}

}  // namespace
}  // namespace zev::clock
