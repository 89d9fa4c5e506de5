#include "core/match/photos_view.hpp"

#include <gtest/gtest.h>

#include "core/match/tests/support/view_day.hpp"

namespace zev::matching {
namespace ZEV_TEST_FILE {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;
using view_day::DayJob;
using view_day::hour_ms;
using view_day::indexed;
using view_day::photo;
using view_day::row_of;

TEST(PhotosView, StatusOverrides) {
    // A code held back for an absent phone turns "uncalibrated" and
    // "before-first-tap" into "awaiting-phone-log", and nothing else.
    DayJob job;
    job.in.photos = {photo("early", "cam", 5'000), photo("n1", "cam", 20'500), photo("u1", "stray", 1'000),
                     photo("s1", "cam", 2'100)};
    job.sources.index.clear();
    for (const auto& p : job.in.photos) job.sources.index.push_back(indexed(p, true));
    job.sources.tags = {code_tag("early", {issued(7)}), code_tag("n1", {issued(7)}), code_tag("u1", {issued(7)}),
                        code_tag("s1", {issued(7)})};
    job.sources.unheard_bodies = {BodyKey{"cam"}, BodyKey{"stray"}};
    auto view = job.view();
    ASSERT_TRUE(job.matched);
    struct Case {
        const char* id;
        matching::FrameStatusDto without;
        matching::FrameStatusDto with;
    };
    using S = matching::FrameStatusDto;
    const Case cases[] = {{"early", S::before_first_tap, S::awaiting_phone_log},
                          {"u1", S::uncalibrated, S::awaiting_phone_log},
                          {"s1", S::calibration_frame, S::calibration_frame}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const bool held = job.matched->awaiting.contains(c.id);
        EXPECT_EQ(row_of(view, c.id).status, held ? c.with : c.without);
    }
    EXPECT_EQ(row_of(view, "early").status, S::awaiting_phone_log);
    EXPECT_NE(row_of(view, "n1").status, S::awaiting_phone_log);  // near a tap: the matcher's own word stands

    // The job cannot be matched: nothing but the clock screen has a status,
    // and no code is drawn.
    job.in.matching = nullptr;
    view = matching::photos_view(job.in);
    for (const auto& p : view.photos) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(p.status, p.id == "s1" ? std::optional(S::calibration_frame) : std::nullopt);
        EXPECT_FALSE(p.tagged);
        EXPECT_FALSE(p.falls);
        EXPECT_TRUE(p.nearby.empty());
    }
    EXPECT_TRUE(view.uncalibrated.empty());
}

// The wall-offset chain: the segment's first screen's pass, else the phone's
// offset; an overflowing corrected instant is null while the offset saturates.
TEST(PhotosView, OffsetsFollowTheScreenThenThePhone) {
    DayJob job;
    auto& calibration = *job.calibrated.calibration;
    calibration.bodies = {body_on("cam", "P", 500), body_on("huge", "P", INT64_MAX - 10)};
    calibration.bodies[0].segments.push_back(segment(100'000, 700));
    calibration.bodies[0].segments.back().photos = {"s1"};
    job.phones.passes[0].mark.readings->wall_offset_minutes = 120;  // the pass recorded +2 h; the phone +1 h
    job.in.photos = {photo("early", "cam", 50'000), photo("late", "cam", 150'000), photo("big", "huge", 1'000)};
    job.in.matching = nullptr;
    const auto view = matching::photos_view(job.in);
    EXPECT_EQ(row_of(view, "early").offsetMs, 500 + hour_ms);
    EXPECT_EQ(row_of(view, "early").correctedAtMs, 50'000 + 500 + hour_ms);
    EXPECT_EQ(row_of(view, "late").offsetMs, 700 + 2 * hour_ms);
    EXPECT_EQ(row_of(view, "big").offsetMs, INT64_MAX);
    EXPECT_EQ(row_of(view, "big").correctedAtMs, std::nullopt);
    EXPECT_EQ(row_of(view, "big").shotAtMs, 1'000);
    // A pass that recorded no offset moves nothing, whatever the phone's.
    job.phones.passes[0].mark.readings.reset();
    EXPECT_EQ(row_of(matching::photos_view(job.in), "late").offsetMs, 700);
}

}  // namespace
}  // namespace zev::matching
