/*
 * Calibrates a small two-day job with the clock library, turns the view into its wire form and
 * compares the whole JSON text. The comparison is exact, so the order of the fields, the nulls and
 * the empty lists are all part of what is checked. One body is found on the first day; another has
 * only a designated photo on the second.
 */
#include "desktop/src/calibration/view_json.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/clock/tests/support/clock_fixture.hpp"
#include "wire/records.hpp"

namespace zev::calibration {
namespace ZEV_TEST_FILE {

using namespace zev::clock::testing;

constexpr std::int64_t day0 = 20'000 * clock::day_ms;
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t hour = 3'600'000;
constexpr std::int64_t noon = day0 + 12 * hour;

TEST(CalibrationViewJson, WrittenForThePage) {
    const clock::Phones phones = phones_with({pass("P", noon)});
    const clock::Photos photos =
        photos_of({screen_photo("s", "B", noon, noon, "s-P"), shot_photo("n", "C", noon + clock::day_ms)});
    const std::vector<clock::Input> inputs = {designated("n")};
    clock::Phones two_days = phones;
    // The second pass is at 12:20 the next day, while photo n was shot at 12:00. Twenty minutes is
    // too far to count as nearby, so n appears only in the designated list.
    two_days.passes.push_back(pass("P", noon + clock::day_ms + 20 * minute));
    const clock::Calibrated calibrated = calibrate_job(photos, inputs, {}, two_days);
    const clock::CalibrationView v = view(photos, two_days, calibrated, nullptr);
    const auto text = json::write_compact(wire::to_json(to_wire(
        v, [](const clock::PhotoRef& ref) { return clock::ImageAddresses{"tile/" + ref.id, "thumb/" + ref.id}; })));
    const std::string s_ref = fmt::format(
        R"({{"id":"s","tile":"tile/s","thumbnail":"thumb/s","body":"B","model":"model-B","shotAtMs":{}}})", noon);
    const std::string n_ref =
        fmt::format(R"({{"id":"n","tile":"tile/n","thumbnail":"thumb/n","body":"C","model":"model-C","shotAtMs":{}}})",
                    noon + clock::day_ms);
    // Doubled braces stand for single ones in fmt, and each bare {} takes the next argument, so
    // the arguments must follow the order of the text: day, time, photo, then the same for the
    // second day.
    const std::string expected = fmt::format(
        R"({{"days":[)"
        R"({{"day":"{}","passes":[{{"device":"P","phone":null,"atMs":{},"zoneKnown":false,"bodies":[)"
        R"({{"body":"B","model":"model-B","outcome":{{"outcome":"found","detail":{{"photos":[{}],"offsetMs":500,"windowMs":1000,"typed":false,"secondUndecoded":null}}}},"designated":[]}}]}}]}},)"
        R"({{"day":"{}","passes":[{{"device":"P","phone":null,"atMs":{},"zoneKnown":false,"bodies":[)"
        R"({{"body":"C","model":"model-C","outcome":{{"outcome":"nothing-shot-nearby"}},"designated":[{}]}}]}}]}}],)"
        R"("refused":null,"attention":1}})",
        clock::day_text(noon), noon, s_ref, clock::day_text(noon + clock::day_ms), noon + clock::day_ms + 20 * minute,
        n_ref);
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace zev::calibration
