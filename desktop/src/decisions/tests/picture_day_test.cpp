// A whole generated picture day taken from the folder to the plan through
// the command bodies: bind the folder, scan it, draw the photo sheet, and
// build the assignment plan the way commit does, then hold every photo's
// filing against the one the day meant.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "core/match/matching.hpp"
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/job_sources.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "desktop/tests/support/volume_image.hpp"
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

// Takes the scan's progress steps and drops them, as the tests look only at the final answer.
struct Quiet final : Telling {
    void step(ScanStep) override {}
};

// Shared by the scan and by job_sources, so both work from the same tagging. The sheet is given
// the same "CODE=" prefix by hand.
photo::Tagging no_codes() { return photo::Tagging{std::nullopt, "CODE=", false, false}; }

// What the plan made of one photo, in the day's terms.
std::map<std::string, Filing> filings_of(const matching::AssignmentPlan& plan) {
    // A photo of two siblings has one delivery for each of them, so deliveries add to the entry of
    // their frame, while a group photo or a photo left behind sets its entry whole. Clock screens
    // get no entry, and run_day checks for exactly that.
    std::map<std::string, Filing> out;
    for (const auto& d : plan.deliveries) {
        Filing& f = out[d.frame];
        f.is = Filing::Is::subjects;
        f.subjects.push_back(d.subject);
        // Sorted so that the order of deliveries doesn't matter: 12 and then 7 gives the same
        // "subjects 7 12" as 7 and then 12.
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

// Filings are compared through this text, so that a mismatch prints both sides in words. A group
// is named by its anchor, which must be set when `is` says group.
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
    // Reached only by a value outside the enumeration; the switch returns for each of the four
    // kinds.
    return "?";
}

// Writes the day of one seed to disk, runs bind, scan and sheet on it, then rebuilds the plan from
// what the scan left in its directory and compares photo by photo. It returns nothing because the
// ASSERT macros leave the function with a bare return. The trace adds the seed to each failure
// message.
void run_day(std::uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const PictureDay day = testing::plan_day({.seed = seed});
    testing::FixtureDir tmp;
    const auto data = tmp / "data";
    const auto folder = tmp / "photos";
    // The journals, the roster with its annex and the photos must be on disk before anything below
    // reads them.
    testing::write_day(day, data, folder);

    // The sealed roster and the annex open under the day's key.
    const auto roster = store::cache::roster_cache::read(day.roster_path(data), day.sealing_key(), day.login, day.job);
    ASSERT_TRUE(roster.has_value()) << roster.error().message();
    EXPECT_EQ(roster->roster.subjects.size(), 60u);
    const auto annex = store::cache::annex::read(day.roster_path(data), day.sealing_key(), day.login, day.job);
    ASSERT_TRUE(annex.has_value()) << annex.error().message();
    // Exactly one walk-up, because index 0 is read here and again for the plan's binding.
    ASSERT_EQ(annex->walk_ups.size(), 1u);
    EXPECT_EQ(annex->walk_ups[0].provisional, day.walk_ups[0].provisional);

    const std::optional<std::string> login = day.login;
    // One hour, 3'600'000 ms, after the last photo in the list. Both the bind and the scan's clock
    // use this value, so neither takes its time from the machine's clock.
    const std::int64_t now = day.photos.back().phone_utc_ms + 3'600'000;
    auto scans = Scans::make(Where::under(data));
    JobRecordsOnDisk records;

    // Bind and scan, with the phones' passes the scan command is handed.
    const Bound bound = bind_folder(*scans, login, day.job, {folder}, std::nullopt, now, records);
    // A null refusal means the folder was bound. Otherwise the whole answer is printed, as nothing
    // after this could work.
    ASSERT_EQ(bound.refusal(), nullptr) << write_json(bound).dump();
    const clock::Phones phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    ASSERT_TRUE(std::holds_alternative<event::MergedLog>(phones.log.value));
    EXPECT_EQ(phones.devices.size(), 3u);
    EXPECT_EQ(phones.sessions.size(), 3u);
    EXPECT_EQ(phones.passes.size(), 5u);
    EXPECT_EQ(phones.actors.at(day.phones[1].device), PersonId{"person-ben"});
    ScanInputs inputs{{}, no_codes()};
    // Shifts each pass from UTC to the phone's local time: a zone of 120 minutes adds 7'200'000
    // ms. A pass without a zone is taken as UTC.
    for (const clock::Pass& pass : phones.passes)
        inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
    Quiet quiet;
    const Scanned scanned =
        scan::scan(*scans, login, day.job, quiet, inputs, records, ::zev::net::testing::ManualClock(now));
    // Points into `scanned`, which therefore has to stay alive as long as `finished` is read.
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
    // The sheet and the plan below use this same directory, so both describe the result of the one
    // scan above.
    sheet_in.dir = ScanDir::of(scans->where().scans, day.login, day.job);
    sheet_in.rosters = scans->where().rosters;
    // Neither row keys nor phone names are known here. The checks below read only ids, statuses
    // and calibration, so empty answers are enough.
    sheet_in.row_key = [](const SubjectRef&) -> std::optional<std::string> { return std::nullopt; };
    sheet_in.phone_name = [](const DeviceId&) -> std::optional<std::string> { return std::nullopt; };
    const SheetBody sheet = sheet_body(sheet_in);
    ASSERT_FALSE(sheet.hidden_fault);
    EXPECT_TRUE(sheet.sheet.photos.uncalibrated.empty());
    EXPECT_TRUE(sheet.sheet.photos.heldScreens.empty());
    // The sheet has a row for every photo, clock screens included. The plan leaves the screens
    // out, so the two are not expected to have the same size.
    ASSERT_EQ(sheet.sheet.photos.photos.size(), day.photos.size());

    // The plan, read as commit reads it.
    const ScanDir& dir = *sheet_in.dir;
    // Three steps in a fixed order: the physical index as stored, its projection, then the logical
    // index the matcher works on. Each result is moved into the next step and checked before it is
    // dereferenced.
    auto physical = disk::read_physical_index(dir);
    ASSERT_TRUE(physical);
    auto projected = sources::project(dir, std::move(*physical));
    ASSERT_TRUE(projected);
    auto logical = disk::logical_of(dir, std::move(*projected));
    ASSERT_TRUE(logical);
    // With no operator inputs or screen lines to read, empty lists are used and calibration goes
    // on with the index and the phones alone.
    const auto calibrated =
        calibrate_rows(logical->index, disk::read_inputs(dir).value_or(std::vector<OperatorInput>{}),
                       disk::read_screens(dir).value_or(std::vector<ScreenLine>{}), phones);
    ASSERT_TRUE(calibrated.calibration.has_value());
    const auto sources = job_sources(day.job, *logical, phones, calibrated, no_codes());
    auto matched = matching::matching(sources);
    ASSERT_TRUE(matched.has_value());
    const auto plan = matched->plan(std::nullopt);
    // A refused plan carries its blockers, and their number is printed, since there is no plan to
    // look into.
    ASSERT_TRUE(plan.has_value()) << "the plan was refused with " << plan.error().blockers.size() << " blockers";
    EXPECT_TRUE(plan->findings.empty());
    ASSERT_EQ(plan->bindings.size(), 1u);
    // The plan ties the provisional walk-up to the subject created for it. The filings therefore
    // name the created subject, which is what the day expects of those photos.
    EXPECT_EQ(plan->bindings[0].subject_id, *day.walk_ups[0].created_subject());
    const auto filed = filings_of(*plan);

    // Photo ids to the day's files.
    const auto catalog = Catalog::read(dir);
    // Two checks in one: that the read succeeded, and that it found a catalog.
    ASSERT_TRUE(catalog && *catalog);
    std::map<std::string, std::string> id_of;
    for (const auto& [id, row] : logical->index) {
        const auto paths = (*catalog)->paths(id);
        // One path for each id, as the map below is keyed by file name and takes only the first
        // path.
        ASSERT_EQ(paths.size(), 1u) << id;
        id_of[paths[0].filename().string()] = id;
    }
    // Together with the single path per id, equal sizes mean that ids and the day's files pair off
    // one to one. The lookups with at() further down rely on it.
    ASSERT_EQ(id_of.size(), day.photos.size());

    // Calibration: each body against its own phone, one agreed segment per
    // pass, each holding the true offset within its window.
    const clock::Calibration& calibration = *calibrated.calibration;
    ASSERT_EQ(calibration.bodies.size(), 2u);
    // Points into day.photos, which stays unchanged for the rest of the function.
    std::map<std::string, const DayPhoto*> by_id;
    for (const DayPhoto& p : day.photos) by_id[id_of.at(p.file)] = &p;
    for (const auto& body : calibration.bodies) {
        SCOPED_TRACE(body.body.text);
        // Finds the day's camera by the serial the scan read from the photos, then expects the
        // calibration to have chosen the phone that camera was paired with.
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
                // The true offset is asked for at each photo's own time, so a segment has to hold
                // for all its photos and not just for the moment of its pass.
                const std::int64_t truth = camera->true_offset_ms(by_id.at(photo)->phone_utc_ms);
                // The window is a full width around the offset, so the error may be half of it.
                // Doubling the error avoids dividing, and the 2 allows one millisecond of
                // rounding: a window of 1000 accepts an error of 501, as 1002 <= 1002.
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
        // A screen must be absent from the plan, listed by the calibration and marked on the
        // sheet. The binary search needs screen_photos in ascending order.
        if (photo.expected.is == Filing::Is::screen) {
            ++screens;
            EXPECT_EQ(found, filed.end());
            EXPECT_TRUE(std::binary_search(calibration.screen_photos.begin(), calibration.screen_photos.end(), id));
            EXPECT_TRUE(view.at(id)->calibration.has_value());
            continue;
        }
        // A bool adds as 0 or 1, so this counts the PNG files among the photos that aren't
        // screens.
        pngs += photo.kind == DayPhoto::Kind::png;
        tiffs += photo.kind == DayPhoto::Kind::tiff;
        ASSERT_NE(found, filed.end()) << "not in the plan";
        if (photo.in_band) {
            // Held at a tap: settled onto the right side, or left for a look.
            ++held;
            // So close to a tap, an undecided photo is an acceptable answer, but a wrong filing is
            // not: if it was filed at all, it must match the day.
            if (found->second.is == Filing::Is::left && found->second.status == matching::FrameStatus::Undecided)
                continue;
            ++held_filed;
            EXPECT_EQ(text_of(found->second), text_of(photo.expected));
            continue;
        }
        ++clear;
        groups += photo.expected.is == Filing::Is::group;
        // The only clear photos the day means to leave behind are counted here; the total below
        // expects two of them.
        voided += photo.expected.is == Filing::Is::left;
        siblings += photo.expected.subjects.size() == 2;
        walk_ups += photo.expected.subjects == std::vector<SubjectId>{*day.walk_ups[0].created_subject()};
        EXPECT_EQ(text_of(found->second), text_of(photo.expected));
        // The sheet and the plan are worked out separately, so the status on the sheet is checked
        // too: the expected reason for a photo left behind, and assigned for any other.
        EXPECT_EQ(view.at(id)->status,
                  ::zev::matching::status_dto(photo.expected.is == Filing::Is::left ? photo.expected.status
                                                                                    : matching::FrameStatus::Assigned));
    }
    // These totals guard the loop above, which would pass without testing a case the day happened
    // not to contain.
    EXPECT_EQ(screens, 10);
    EXPECT_EQ(pngs, 5);
    EXPECT_EQ(tiffs, 1);
    // Of 600 photos, 10 are screens and 590 are either clear or held at a tap, so this allows at
    // most 89 held ones.
    EXPECT_GT(clear, 500);
    EXPECT_GT(groups, 0);
    EXPECT_EQ(voided, 2);
    EXPECT_GT(siblings, 0);
    EXPECT_GT(walk_ups, 0);
    // The band is exercised: photos held at taps, most settled onto their side.
    EXPECT_GT(held, 0);
    // More than half of the held photos must be filed: of 40 held, at least 21. Leaving every one
    // of them undecided would pass the loop but not this.
    EXPECT_GT(held_filed * 2, held);
}

TEST(PictureDay, ScanCalibrateMatchAndPlanFileEveryPhotoAsMeant) { run_day(1); }

TEST(PictureDay, ASecondSeedsDayAlsoFilesEveryPhotoAsMeant) { run_day(2); }

// The plan read from the scan directory as commit reads it: each photo's
// filing by its file name.
void file_by_name(const ScanDir& dir, JobId job, const clock::Phones& phones, std::map<std::string, Filing>& out) {
    // Takes the same steps as run_day, but reads the directory afresh on every call, so it can be
    // repeated after each scan. The result goes into `out` because ASSERT needs a function
    // returning nothing. If a step before the clear fails, `out` keeps what it held.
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
    const auto matched = matching::matching(job_sources(job, *logical, phones, calibrated, no_codes()));
    ASSERT_TRUE(matched.has_value());
    const auto plan = matched->plan(std::nullopt);
    ASSERT_TRUE(plan.has_value()) << "the plan was refused with " << plan.error().blockers.size() << " blockers";
    const auto catalog = Catalog::read(dir);
    ASSERT_TRUE(catalog && *catalog);
    out.clear();
    // The map returned here lives as long as the loop, so its filings can be moved out.
    for (auto& [id, filing] : filings_of(*plan)) {
        const auto paths = (*catalog)->paths(id);
        ASSERT_EQ(paths.size(), 1u) << id;
        out[paths[0].filename().string()] = std::move(filing);
    }
}

// Reads the change time, not the modification time: the system sets it on each write and each
// change of a file's times, and utimensat cannot choose its value. If stat fails, the test is
// marked as failed and a zero time is returned.
struct timespec changed_at(const std::filesystem::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ctim;
}

// Tells whether a read starting now would begin late enough after the file's last change to count
// as settled. The answer turns from no to yes as time passes, so it has to be asked right after
// the scan.
bool settled_now(const std::filesystem::path& path) {
    return ledger::settled_before(changed_at(path), ledger::read_begins());
}

// Writes `bytes` over the file in place, then puts its modification time
// back, as an editor that keeps a photo's size and date does.
void overwrite_in_place(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Taken before the write, which would replace the modification time that has to be put back.
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Opened without O_CREAT or O_TRUNC, so the file must exist and stays the same file with the
    // same length. The bytes must be as long as the old content, or its tail would remain.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    // utimensat expects the access time first and the modification time second. Setting them moves
    // the change time to the present, which the swap test then sets back through the volume.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A camera stamp as its DateTimeOriginal text ("YYYY:MM:DD HH:MM:SS").
std::string exif_text(std::int64_t camera_ms) {
    // The milliseconds are dropped, because this text holds whole seconds only: 61'250 becomes
    // 00:01:01.
    const std::time_t at = static_cast<std::time_t>(camera_ms / 1'000);
    struct tm civil{};
    ::gmtime_r(&at, &civil);
    // The form has 19 characters, and the terminating NUL makes 20.
    char text[20];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &civil);
    return text;
}

// A group photo, and a copy of it whose shot time lies before its phone's
// first tap (the same size: only the date's digits differ), swapped in place
// in the second the scan read them, on a file system whose change times keep
// whole seconds, keep the stamps that scan saw (their change times are set
// back to it, so that the case does not hang on the machine's pace). The day
// filed after the next scan, and after a scan by a fresh opening of the job,
// puts neither photo under the other's tap.
TEST(PictureDay, PhotosSwappedInPlaceInTheSecondOfTheScanAreFiledByWhatTheyHold) {
    const auto volume = testing::VolumeImage::mount(testing::VolumeImage::Kind::ext4_whole_seconds, 32);
    // Mounting a volume may not be possible on a machine, and the case means nothing without
    // one-second change times, so it is skipped and not failed.
    if (!volume) GTEST_SKIP() << "no one-second volume here: " << volume.error();
    PictureDay day = testing::plan_day({.seed = 13, .subjects = 24, .photos = 96});
    // A JPEG, as its date text is replaced further down, and away from any tap, so that its group
    // filing is certain and not possibly undecided.
    const auto group = std::ranges::find_if(day.photos, [](const DayPhoto& p) {
        return p.kind == DayPhoto::Kind::jpeg && p.expected.is == Filing::Is::group && !p.in_band;
    });
    ASSERT_NE(group, day.photos.end());
    const testing::DayCamera& camera = day.cameras[group->camera];
    // Starts at the largest value so that the first tap found replaces it. Only taps of the phone
    // this camera is paired with count.
    std::int64_t first_tap = INT64_MAX;
    for (const testing::DayTap& tap : day.taps)
        if (tap.id.device == day.phones[camera.phone].device) first_tap = std::min(first_tap, tap.at_ms);
    DayPhoto early = *group;
    early.file = "early.jpg";
    // Five minutes, 300'000 ms, before that phone's first tap, so the photo can only be left
    // behind as before the first tap.
    early.phone_utc_ms = first_tap - std::int64_t{5} * 60'000;
    // Only the date text will differ between the two files, so the fraction of a second must stay
    // the group photo's: a camera time of 1'234'567 with a group fraction of 250 becomes
    // 1'234'250.
    early.camera_ms = camera.camera_ms(early.phone_utc_ms) / 1'000 * 1'000 + group->camera_ms % 1'000;
    // Clears the group filing copied from the other photo before the new one is set.
    early.expected = Filing{};
    early.expected.is = Filing::Is::left;
    early.expected.status = matching::FrameStatus::BeforeFirstTap;

    testing::FixtureDir tmp;
    const auto data = tmp / "data";
    const auto card = tmp / "card";
    // Only the scanned folder lies on the one-second volume; the card and the program's data stay
    // in the temporary directory.
    const auto folder = (*volume)->root() / "Picture day";
    testing::write_day(day, data, card);
    const auto read_card = [&](const std::string& file) {
        std::ifstream in(card / file, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<std::uint8_t> group_bytes = read_card(group->file);
    std::vector<std::uint8_t> early_bytes = group_bytes;
    {
        const std::string was = exif_text(group->camera_ms);
        const std::string now = exif_text(early.camera_ms);
        // A std::string keeps the NUL bytes of the file, so the search covers all of it.
        const std::string text(group_bytes.begin(), group_bytes.end());
        std::size_t replaced = 0;
        // Searches the unchanged text and writes into the copy, so a replaced date can't affect
        // the next match. Both dates have 19 characters, which keeps the size of the file.
        for (auto at = text.find(was); at != std::string::npos; at = text.find(was, at + 1), ++replaced)
            std::ranges::copy(now, early_bytes.begin() + static_cast<std::ptrdiff_t>(at));
        // Without a replacement the two files would be identical and the swap would test nothing.
        ASSERT_GT(replaced, 0u) << was;
    }
    day.photos.push_back(early);

    // The day copied in long before its first scan, but for the two photos.
    std::filesystem::create_directories(folder);
    for (const DayPhoto& photo : day.photos)
        if (photo.file != group->file && photo.file != early.file)
            std::filesystem::copy_file(card / photo.file, folder / photo.file);
    // The other photos must have settled before the first scan, so that only the two written later
    // are in doubt.
    ASSERT_TRUE(testing::wait_until_settled(folder));
    const std::int64_t now = day.photos.back().phone_utc_ms + 3'600'000;
    const std::optional<std::string> login = day.login;
    auto scans = Scans::make(Where::under(data));
    JobRecordsOnDisk records;
    const Bound bound = bind_folder(*scans, login, day.job, {folder}, std::nullopt, now, records);
    ASSERT_EQ(bound.refusal(), nullptr) << write_json(bound).dump();
    const clock::Phones phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    ScanInputs inputs{{}, no_codes()};
    for (const clock::Pass& pass : phones.passes)
        inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
    // Takes the opening as an argument, so the same scan can be run by the fresh one at the end. A
    // failed ASSERT in here leaves only the lambda, not the test.
    const auto scanned = [&](Scans& by) {
        Quiet quiet;
        const Scanned answer =
            scan::scan(by, login, day.job, quiet, inputs, records, ::zev::net::testing::ManualClock(now));
        ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value)) << write_json(answer).dump();
    };
    scanned(*scans);
    // A copy of the directory, not a reference into `scans`, as it is still used after `scans` is
    // reset.
    const ScanDir dir = *ScanDir::of(scans->where().scans, day.login, day.job);

    // The two written and scanned at once: each of the scan's reads began
    // before they had settled, as a swap in the second they were read needs.
    const std::filesystem::path a = folder / group->file;
    const std::filesystem::path b = folder / early.file;
    bool unsettled = false;
    // A slow machine may let the files settle before the scan is over, so the write and scan are
    // tried up to three times; each write gives the files a new change time.
    for (int attempt = 0; attempt < 3 && !unsettled; ++attempt) {
        testing::write_file(a, group_bytes);
        testing::write_file(b, early_bytes);
        scanned(*scans);
        // Once settled, a file stays so until it changes. If both are still unsettled after the
        // scan, each read during it began too early as well.
        unsettled = !settled_now(a) && !settled_now(b);
    }
    ASSERT_TRUE(unsettled) << "no scan of the two ended before they had settled";
    // Whole seconds are all this volume keeps, so tv_sec is the complete change time to go back
    // to.
    const std::int64_t changed_a = changed_at(a).tv_sec;
    const std::int64_t changed_b = changed_at(b).tv_sec;

    // Filed as meant, before the swap; then after it, and after a fresh
    // opening's scan.
    const auto wrongly_filed = [&] {
        // Returns one line for each misfiled photo, so that a failure names them all. `day` is
        // held by reference, and the expectations swapped later count in the next call.
        std::map<std::string, Filing> filed;
        file_by_name(dir, day.job, phones, filed);
        std::vector<std::string> wrong;
        for (const DayPhoto& photo : day.photos) {
            if (photo.expected.is == Filing::Is::screen) continue;
            const auto found = filed.find(photo.file);
            if (found == filed.end()) {
                wrong.push_back(photo.file + ": not in the plan");
                continue;
            }
            // The same allowance as in run_day: near a tap, undecided is accepted.
            if (photo.in_band && found->second.is == Filing::Is::left &&
                found->second.status == matching::FrameStatus::Undecided)
                continue;
            if (text_of(found->second) != text_of(photo.expected))
                wrong.push_back(photo.file + ": " + text_of(found->second) + ", meant " + text_of(photo.expected));
        }
        return wrong;
    };
    EXPECT_EQ(wrongly_filed(), std::vector<std::string>{});
    // Each file gets the other's bytes. The sizes are equal, and the modification times are put
    // back.
    overwrite_in_place(a, early_bytes);
    overwrite_in_place(b, group_bytes);
    // What is expected follows the content, not the file name. The early photo was added last, so
    // back() is that one.
    std::swap(day.photos.back().expected, std::ranges::find(day.photos, group->file, &DayPhoto::file)->expected);
    // Must come after the overwriting, which moved the change time. The paths are relative to the
    // root of the volume.
    ASSERT_TRUE((*volume)->set_change_times({std::filesystem::path("Picture day") / group->file}, changed_a));
    ASSERT_TRUE((*volume)->set_change_times({std::filesystem::path("Picture day") / early.file}, changed_b));
    // Proves that the setup took effect: with a newer change time the next scan would notice the
    // swap the easy way.
    ASSERT_EQ(changed_at(a).tv_sec, changed_a);
    ASSERT_EQ(changed_at(b).tv_sec, changed_b);
    // Scans with the same opening, which may still hold what it learned of the files before the
    // swap.
    scanned(*scans);
    EXPECT_EQ(wrongly_filed(), std::vector<std::string>{});
    // Closes the first opening before the next begins, so the last scan has only what is on disk
    // to go by.
    scans.reset();
    auto reopened = Scans::make(Where::under(data));
    scanned(*reopened);
    EXPECT_EQ(wrongly_filed(), std::vector<std::string>{}) << "after a fresh opening";
}

TEST(PictureDay, SeedsGiveDifferentDaysAndOneSeedTheSameDay) {
    const PictureDay a = testing::plan_day({.seed = 1});
    const PictureDay b = testing::plan_day({.seed = 2});
    const PictureDay again = testing::plan_day({.seed = 1});
    // The journals are compared whole, so every event of the day must follow from the seed alone.
    // Without that, a failing seed could not be run again.
    EXPECT_EQ(a.journals, again.journals);
    EXPECT_NE(a.journals, b.journals);
    EXPECT_NE(a.job, b.job);
    // Checked first, as photo 100 is read below. The same 600 is behind the totals in run_day.
    ASSERT_EQ(a.photos.size(), 600u);
    ASSERT_EQ(b.photos.size(), 600u);
    EXPECT_NE(a.photos[100].camera_ms, b.photos[100].camera_ms);
    // One camera runs 90 seconds fast and the other 40 seconds slow, so the two bodies need
    // corrections in opposite directions.
    EXPECT_EQ(a.cameras[0].fast_ms, 90'000);
    EXPECT_EQ(a.cameras[1].fast_ms, -40'000);
}

}  // namespace
}  // namespace zev::decisions
