// A whole generated picture day taken from the folder to the plan through
// the command bodies: bind the folder, scan it, draw the photo sheet, and
// build the assignment plan the way commit does, then hold every photo's
// filing against the one the day meant.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "core/match/matching.hpp"
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/job_sources.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "store/cache/annex.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/peers/phones.hpp"
#include "net/tests/support/manual_clock.hpp"

namespace zev::decisions {

namespace disk = scan::disk;
namespace sources = scan::sources;
using scan::bind_folder;
using scan::Bound;
using scan::Catalog;
using scan::job_sources;
using scan::JobRecordsOnDisk;
using scan::OperatorInput;
using scan::ScanInputs;
using scan::Scanned;
using scan::Scans;
using scan::ScanStep;
using scan::ScreenLine;
using scan::Telling;
using scan::Where;

using calibration::calibrate_rows;

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using testing::DayPhoto;
using testing::Filing;
using testing::PictureDay;

struct Quiet final : Telling {
    void step(ScanStep) override {}
};

photo::Tagging no_codes() { return photo::Tagging{std::nullopt, "CODE=", false, false}; }

// What the plan made of one photo, in the day's terms.
std::map<std::string, Filing> filings_of(const matching::AssignmentPlan& plan) {
    std::map<std::string, Filing> out;
    for (const auto& d : plan.deliveries) {
        Filing& f = out[d.frame];
        f.is = Filing::Is::subjects;
        f.subjects.push_back(d.subject);
        std::sort(f.subjects.begin(), f.subjects.end());
    }
    for (const auto& g : plan.group_photos) {
        Filing f;
        f.is = Filing::Is::group;
        f.group = g.group;
        out[g.frame] = f;
    }
    for (const auto& l : plan.left_behind) {
        Filing f;
        f.is = Filing::Is::left;
        f.status = l.status;
        out[l.frame] = f;
    }
    return out;
}

std::string text_of(const Filing& f) {
    switch (f.is) {
        case Filing::Is::subjects: {
            std::string out = "subjects";
            for (SubjectId id : f.subjects) out += " " + std::to_string(id.value);
            return out;
        }
        case Filing::Is::group:
            return "group of " + std::to_string(f.group->anchor.value);
        case Filing::Is::screen:
            return "screen";
        case Filing::Is::left:
            return "left behind as " + std::string(matching::kebab_name(f.status));
    }
    return "?";
}

void run_day(std::uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const PictureDay day = testing::plan_day({.seed = seed});
    testing::FixtureDir tmp;
    const auto data = tmp / "data";
    const auto folder = tmp / "photos";
    testing::write_day(day, data, folder);

    // The sealed roster and the annex open under the day's key.
    const auto roster = store::cache::roster_cache::read(day.roster_path(data), day.sealing_key(), day.login, day.job);
    ASSERT_TRUE(roster.has_value()) << roster.error().message();
    EXPECT_EQ(roster->roster.subjects.size(), 60u);
    const auto annex = store::cache::annex::read(day.roster_path(data), day.sealing_key(), day.login, day.job);
    ASSERT_TRUE(annex.has_value()) << annex.error().message();
    ASSERT_EQ(annex->walk_ups.size(), 1u);
    EXPECT_EQ(annex->walk_ups[0].provisional, day.walk_ups[0].provisional);

    const std::optional<std::string> login = day.login;
    const std::int64_t now = day.photos.back().phone_utc_ms + 3'600'000;
    auto scans = Scans::make(Where::under(data));
    JobRecordsOnDisk records;

    // Bind and scan, with the phones' passes the scan command is handed.
    const Bound bound = bind_folder(*scans, login, day.job, {folder}, std::nullopt, now, records);
    ASSERT_EQ(bound.refusal(), nullptr) << write_json(bound).dump();
    const clock::Phones phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    ASSERT_TRUE(std::holds_alternative<event::MergedLog>(phones.log.value));
    EXPECT_EQ(phones.devices.size(), 3u);
    EXPECT_EQ(phones.sessions.size(), 3u);
    EXPECT_EQ(phones.passes.size(), 5u);
    EXPECT_EQ(phones.actors.at(day.phones[1].device), PersonId{"person-ben"});
    ScanInputs inputs{{}, no_codes()};
    for (const clock::Pass& pass : phones.passes)
        inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
    Quiet quiet;
    const Scanned scanned =
        scan::scan(*scans, login, day.job, quiet, inputs, records, ::zev::net::testing::ManualClock(now));
    const auto* finished = std::get_if<Scanned::Finished>(&scanned.value);
    ASSERT_NE(finished, nullptr) << write_json(scanned).dump();
    EXPECT_EQ(finished->photos, day.photos.size());
    EXPECT_EQ(finished->unreadable, 0u);
    EXPECT_EQ(finished->bodies.size(), 2u);

    // The photo sheet: every screen read and kept out, both bodies calibrated.
    SheetInputs sheet_in;
    sheet_in.phones = phones;
    sheet_in.tags.prefix = "CODE=";
    sheet_in.login = day.login;
    sheet_in.job = day.job;
    sheet_in.dir = ScanDir::of(scans->where().scans, day.login, day.job);
    sheet_in.rosters = scans->where().rosters;
    sheet_in.row_key = [](const SubjectRef&) -> std::optional<std::string> { return std::nullopt; };
    sheet_in.phone_name = [](const DeviceId&) -> std::optional<std::string> { return std::nullopt; };
    const SheetBody sheet = sheet_body(sheet_in);
    ASSERT_FALSE(sheet.hidden_fault);
    EXPECT_TRUE(sheet.sheet.photos.uncalibrated.empty());
    EXPECT_TRUE(sheet.sheet.photos.heldScreens.empty());
    ASSERT_EQ(sheet.sheet.photos.photos.size(), day.photos.size());

    // The plan, read as commit reads it.
    const ScanDir& dir = *sheet_in.dir;
    auto physical = disk::read_physical_index(dir);
    ASSERT_TRUE(physical);
    auto projected = sources::project(dir, std::move(*physical));
    ASSERT_TRUE(projected);
    auto logical = disk::logical_of(dir, std::move(*projected));
    ASSERT_TRUE(logical);
    const auto calibrated =
        calibrate_rows(logical->index, disk::read_inputs(dir).value_or(std::vector<OperatorInput>{}),
                       disk::read_screens(dir).value_or(std::vector<ScreenLine>{}), phones);
    ASSERT_TRUE(calibrated.calibration.has_value());
    const auto sources = job_sources(day.job, *logical, phones, calibrated, no_codes());
    auto matched = matching::matching(sources);
    ASSERT_TRUE(matched.has_value());
    const auto plan = matched->plan(std::nullopt);
    ASSERT_TRUE(plan.has_value()) << "the plan was refused with " << plan.error().blockers.size() << " blockers";
    EXPECT_TRUE(plan->findings.empty());
    ASSERT_EQ(plan->bindings.size(), 1u);
    EXPECT_EQ(plan->bindings[0].subject_id, *day.walk_ups[0].created_subject());
    const auto filed = filings_of(*plan);

    // Photo ids to the day's files.
    const auto catalog = Catalog::read(dir);
    ASSERT_TRUE(catalog && *catalog);
    std::map<std::string, std::string> id_of;
    for (const auto& [id, row] : logical->index) {
        const auto paths = (*catalog)->paths(id);
        ASSERT_EQ(paths.size(), 1u) << id;
        id_of[paths[0].filename().string()] = id;
    }
    ASSERT_EQ(id_of.size(), day.photos.size());

    // Calibration: each body against its own phone, one agreed segment per
    // pass, each holding the true offset within its window.
    const clock::Calibration& calibration = *calibrated.calibration;
    ASSERT_EQ(calibration.bodies.size(), 2u);
    std::map<std::string, const DayPhoto*> by_id;
    for (const DayPhoto& p : day.photos) by_id[id_of.at(p.file)] = &p;
    for (const auto& body : calibration.bodies) {
        SCOPED_TRACE(body.body.text);
        const testing::DayCamera* camera = nullptr;
        for (const auto& c : day.cameras)
            if (c.serial == body.body.text) camera = &c;
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(body.device, day.phones[camera->phone].device);
        ASSERT_EQ(body.segments.size(), 2u);
        for (const auto& segment : body.segments) {
            ASSERT_TRUE(segment.offset_ms && segment.window_ms);
            ASSERT_FALSE(segment.photos.empty());
            for (const auto& photo : segment.photos) {
                const std::int64_t truth = camera->true_offset_ms(by_id.at(photo)->phone_utc_ms);
                EXPECT_LE(std::llabs(*segment.offset_ms - truth) * 2, *segment.window_ms + 2)
                    << "offset " << *segment.offset_ms << " window " << *segment.window_ms << " truth " << truth;
            }
        }
    }

    // Every photo's filing against the day's.
    std::map<std::string, const ::zev::matching::PhotoDto*> view;
    for (const auto& p : sheet.sheet.photos.photos) view[p.id] = &p;
    int clear = 0, held = 0, held_filed = 0, screens = 0, pngs = 0, tiffs = 0;
    int groups = 0, voided = 0, siblings = 0, walk_ups = 0;
    for (const DayPhoto& photo : day.photos) {
        SCOPED_TRACE(photo.file);
        const std::string& id = id_of.at(photo.file);
        const auto found = filed.find(id);
        if (photo.expected.is == Filing::Is::screen) {
            ++screens;
            EXPECT_EQ(found, filed.end());
            EXPECT_TRUE(std::binary_search(calibration.screen_photos.begin(), calibration.screen_photos.end(), id));
            EXPECT_TRUE(view.at(id)->calibration.has_value());
            continue;
        }
        pngs += photo.kind == DayPhoto::Kind::png;
        tiffs += photo.kind == DayPhoto::Kind::tiff;
        ASSERT_NE(found, filed.end()) << "not in the plan";
        if (photo.in_band) {
            // Held at a tap: settled onto the right side, or left for a look.
            ++held;
            if (found->second.is == Filing::Is::left && found->second.status == matching::FrameStatus::Undecided)
                continue;
            ++held_filed;
            EXPECT_EQ(text_of(found->second), text_of(photo.expected));
            continue;
        }
        ++clear;
        groups += photo.expected.is == Filing::Is::group;
        voided += photo.expected.is == Filing::Is::left;
        siblings += photo.expected.subjects.size() == 2;
        walk_ups += photo.expected.subjects == std::vector<SubjectId>{*day.walk_ups[0].created_subject()};
        EXPECT_EQ(text_of(found->second), text_of(photo.expected));
        EXPECT_EQ(view.at(id)->status,
                  ::zev::matching::status_dto(photo.expected.is == Filing::Is::left ? photo.expected.status
                                                                                    : matching::FrameStatus::Assigned));
    }
    EXPECT_EQ(screens, 10);
    EXPECT_EQ(pngs, 5);
    EXPECT_EQ(tiffs, 1);
    EXPECT_GT(clear, 500);
    EXPECT_GT(groups, 0);
    EXPECT_EQ(voided, 2);
    EXPECT_GT(siblings, 0);
    EXPECT_GT(walk_ups, 0);
    // The band is exercised: photos held at taps, most settled onto their side.
    EXPECT_GT(held, 0);
    EXPECT_GT(held_filed * 2, held);
}

TEST(PictureDay, ScanCalibrateMatchAndPlanFileEveryPhotoAsMeant) { run_day(1); }

TEST(PictureDay, ASecondSeedsDayAlsoFilesEveryPhotoAsMeant) { run_day(2); }

TEST(PictureDay, SeedsGiveDifferentDaysAndOneSeedTheSameDay) {
    const PictureDay a = testing::plan_day({.seed = 1});
    const PictureDay b = testing::plan_day({.seed = 2});
    const PictureDay again = testing::plan_day({.seed = 1});
    EXPECT_EQ(a.journals, again.journals);
    EXPECT_NE(a.journals, b.journals);
    EXPECT_NE(a.job, b.job);
    ASSERT_EQ(a.photos.size(), 600u);
    ASSERT_EQ(b.photos.size(), 600u);
    EXPECT_NE(a.photos[100].camera_ms, b.photos[100].camera_ms);
    EXPECT_EQ(a.cameras[0].fast_ms, 90'000);
    EXPECT_EQ(a.cameras[1].fast_ms, -40'000);
}

}  // namespace
}  // namespace zev::decisions
