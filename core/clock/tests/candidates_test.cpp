#include "core/clock/candidates.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/clock/tests/support/clock_fixture.hpp"

namespace zev::clock {
namespace ZEV_TEST_FILE {

using namespace zev::clock::testing;
using Strings = std::vector<std::string>;

constexpr std::int64_t day0 = 20'000 * day_ms;
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t noon = day0 + 12 * 60 * minute;

Strings ids_of(const std::vector<PhotoRef>& refs) {
    Strings out;
    for (const auto& r : refs) out.push_back(r.id);
    return out;
}

TEST(CalibrationCandidates, NearMeansFifteenMinutesInclusive) {
    const Phones phones = phones_with({pass("P", noon)});
    const Photos photos = photos_of({
        shot_photo("before-edge", "B", noon - 15 * minute),
        shot_photo("after-edge", "B", noon + 15 * minute),
        shot_photo("too-early", "B", noon - 15 * minute - 1),
        shot_photo("too-late", "B", noon + 15 * minute + 1),
        // An hour-fast camera's screen photos are still found.
        shot_photo("hour-fast", "C", noon + 60 * minute + 3),
    });
    EXPECT_EQ(candidates(photos, phones), (Strings{"after-edge", "before-edge", "hour-fast"}));
    EXPECT_EQ(ids_of(nearby(photos, Search{"B", noon, false})), (Strings{"before-edge", "after-edge"}));
    EXPECT_EQ(ids_of(nearby(photos, Search{"B", noon, true})),
              (Strings{"too-early", "before-edge", "after-edge", "too-late"}));
}

// The whole day adds the day's photos to those near the pass: a pass just
// after midnight keeps the screen photos shot just before it.
TEST(CalibrationCandidates, AWholeDaySearchKeepsThePhotosNearAPassAcrossMidnight) {
    const std::int64_t after_midnight = day0 + 5 * minute;
    const Photos photos = photos_of({
        shot_photo("eve-near", "B", day0 - 10 * minute),
        shot_photo("eve-far", "B", day0 - 16 * minute),
        shot_photo("late", "B", day0 + 23 * 60 * minute),
        shot_photo("next-day", "B", day0 + day_ms),
        shot_photo("other-body", "C", day0 + minute),
    });
    EXPECT_EQ(ids_of(nearby(photos, Search{"B", after_midnight, true})), (Strings{"eve-near", "late"}));
    EXPECT_EQ(ids_of(nearby(photos, Search{"B", after_midnight, false})), (Strings{"eve-near"}));
    const std::int64_t before_midnight = day0 + day_ms - 5 * minute;
    EXPECT_EQ(ids_of(nearby(photos, Search{"B", before_midnight, true})), (Strings{"late", "next-day"}));
}

TEST(CalibrationCandidates, EachSearchTakesItsFortyNearest) {
    const Phones phones = phones_with({pass("P", noon)});
    std::vector<Photo> list;
    // 100 photos within 10 minutes of the pass, two at each distance.
    for (int i = 0; i < 50; ++i) {
        list.push_back(shot_photo(fmt::format("a{:03}", i), "B", noon + i * 1000));
        list.push_back(shot_photo(fmt::format("b{:03}", i), "B", noon - i * 1000));
    }
    list.push_back(shot_photo("hour-later", "B", noon + 60 * minute));
    const Photos photos = photos_of(std::move(list));
    Strings expected = {"a000", "b000"};  // distance 0 ties by id
    for (int i = 1; i < 20; ++i) {
        expected.push_back(fmt::format("a{:03}", i));
        expected.push_back(fmt::format("b{:03}", i));
    }
    expected.push_back("hour-later");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(candidates(photos, phones), expected);
}

TEST(CalibrationCandidates, DaysWithoutAPassTakeEachBodysFirstTen) {
    const Phones phones = phones_with({pass("P", noon), pass("Q", noon + 2 * day_ms)});
    std::vector<Photo> list;
    for (int i = 0; i < 12; ++i) {
        // Day 1 has no pass: its first ten per body count. Days 0 and 2 have one each.
        list.push_back(shot_photo(fmt::format("d1-b-{:02}", i), "B", noon + day_ms + i * 1000));
        list.push_back(shot_photo(fmt::format("d1-c-{:02}", i), "C", noon + day_ms + i * 1000));
        list.push_back(shot_photo(fmt::format("d2-b-{:02}", i), "B", noon + 2 * day_ms - 5 * 60 * minute + i));
    }
    // Shot in the same millisecond: id order decides.
    list.push_back(shot_photo("d1-b-00a", "B", noon + day_ms + 9000));
    const auto chosen = candidates(photos_of(std::move(list)), phones);
    Strings expected;
    for (int i = 0; i < 10; ++i) {
        if (i < 9) expected.push_back(fmt::format("d1-b-{:02}", i));
        expected.push_back(fmt::format("d1-c-{:02}", i));
    }
    expected.push_back("d1-b-00a");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(chosen, expected);

    // A job without passes: the first ten of each body on each day.
    const Photos plain = photos_of({shot_photo("x", "B", noon), shot_photo("y", "B", noon + day_ms)});
    EXPECT_EQ(candidates(plain, Phones{}), (Strings{"x", "y"}));

    // Photos without a reading are never candidates.
    Photos unread;
    unread.emplace("u", Photo{"u", std::nullopt, CodeSeen::untried, 0, {}});
    EXPECT_TRUE(candidates(unread, phones).empty());
}

TEST(CalibrationCandidates, BodiesTakeTheModelOfTheirFirstPhotoById) {
    Photos photos = photos_of({shot_photo("b", "B", 2), shot_photo("a", "B", 1)});
    photos.at("b").shot->model = "later";
    photos.at("a").shot->model = "first";
    const Shots shots = Shots::of(photos);
    EXPECT_EQ(shots.bodies().at("B"), "first");
}

}  // namespace
}  // namespace zev::clock
