/*
 * These tests write a scan file, rows and hidden lines into a temporary job directory, then check
 * what the scan code reads back from them. Most go through state_of, which combines the files on
 * disk with a flag saying whether a scan is running now. Others check the counts over several job
 * directories, the paths of originals, the choice of calibration photos and the standing of tags.
 * The last test goes furthest: real JPEG files, a Scans registry, and a tag re-read that is
 * refused, stays owed and is then carried out.
 */
#include <gtest/gtest.h>

#include "core/clock/candidates.hpp"
#include "desktop/src/scan/calibration_photos.hpp"
#include "desktop/src/scan/retag.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/state.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan {

using scan_dir::FileStamp;
using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::fs::testing::spit;

// Builds a row whose photo was read: it has a body, a shot time and a thumbnail. The model
// defaults to "M", so tests that compare models pass their own.
PhotoRow row_of(std::string id, std::string body, std::int64_t shot, std::string model = "M") {
    PhotoRow r;
    r.id = std::move(id);
    r.meta = photo::PhotoMeta{std::move(model), std::move(body), shot, false, 1, std::nullopt, std::nullopt};
    r.thumb = ThumbState{ThumbState::Made{TileSource::header}};
    r.read_by = 2;
    return r;
}

// The counterpart of row_of: meta holds an error instead of values, so the row has no body or shot
// time to count or sort by.
PhotoRow unreadable_row(std::string id) {
    PhotoRow r;
    r.id = std::move(id);
    r.meta = std::unexpected(photo::Unreadable{photo::Unreadable::Why::NoExif, {}});
    r.read_by = 2;
    return r;
}

// A job directory with a scan file in a given state and rows on disk.
struct Written {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "job");

    // The ASSERT macros return from the enclosing function, so this must return void. A failed
    // write ends this helper and marks the test failed, but the calling test runs on.
    void write(Persisted state, std::uint32_t total, const Index& rows, bool first_scan = true) const {
        ScanFile file;
        file.folder = tmp / "photos";
        file.state = std::move(state);
        file.counts.photos = total;
        file.first_scan = first_scan;
        ASSERT_TRUE(disk::write_scan_file(dir, file));
        ASSERT_TRUE(disk::compact(dir, rows));
    }
};

TEST(ScanState, PhasesFromTheScanFileAndTheRows) {
    // Two readable photos from one body and one unreadable photo. Every case below therefore
    // expects three rows, one body with two photos, and one unreadable entry, whatever its phase.
    const Index rows = {{"a", row_of("a", "B1", 1)}, {"b", row_of("b", "B1", 2)}, {"c", unreadable_row("c")}};
    struct Case {
        const char* name;
        Persisted state;
        std::uint32_t total;
        bool scanning;
        ScanPhaseDto phase;
    };
    // A total is reported only when it can be true: with three rows, a total of 0 or 2 gives no
    // total, while 9 is passed on. The running flag wins over the stored state, so even Bound
    // reads as scanning; without the flag, a stored Scanning reads as interrupted. Paused reports
    // its own numbers instead of the file's: 2 done rather than 3 rows, and its 0 becomes no total
    // although the file says 9.
    const Case cases[] = {
        {"running, no total yet", Persisted{Persisted::Scanning{5}}, 0, true,
         ScanPhaseDto::scanning({{3, std::nullopt}})},
        {"running, total below the rows", Persisted{Persisted::Scanning{5}}, 2, true,
         ScanPhaseDto::scanning({{3, std::nullopt}})},
        {"running whatever the file says", Persisted{Persisted::Bound{}}, 9, true, ScanPhaseDto::scanning({{3, 9}})},
        {"quit mid-scan", Persisted{Persisted::Scanning{5}}, 9, false, ScanPhaseDto::interrupted({{3, 9}})},
        {"paused without a total", Persisted{Persisted::Paused{2, 0}}, 9, false,
         ScanPhaseDto::paused({{2, std::nullopt}})},
        {"bound", Persisted{Persisted::Bound{}}, 0, false, ScanPhaseDto::bound()},
        {"scanned", Persisted{Persisted::Scanned{77}}, 3, false, ScanPhaseDto::scanned({{3, 1, 77}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, so no case sees files left by the one before.
        Written w;
        w.write(c.state, c.total, rows);
        const ScanStateDto state = state_of(w.dir, c.scanning);
        EXPECT_EQ(state.state, c.phase);
        EXPECT_EQ(state.bodies, (std::vector<BodyCountDto>{{"B1", "M", 2}}));
        EXPECT_EQ(state.unreadable.size(), 1u);
        EXPECT_TRUE(state.cancelable) << "a first scan can always be cancelled";
    }
}

TEST(ScanState, NoScanFileIsNoFolderEvenWhileScanning) {
    // Nothing is written here, so the running flag alone must not produce a scanning phase.
    // Comparing the whole JSON text also fixes the key names and their order.
    Written w;
    const ScanStateDto state = state_of(w.dir, true);
    EXPECT_EQ(wire::to_json(state).dump(),
              R"({"folder":null,"state":{"phase":"no-folder"},"bodies":[],"unreadable":[],"skippedBackups":0,)"
              R"("skippedOther":0,"unreadableDirs":0,"tilesFromFullDecode":0,"kept":false,"cancelable":false,)"
              R"("cancelTakesOff":0})");
}

TEST(ScanState, HiddenPhotosCountAsBodiesButNotAsScannedPhotosOrUnreadable) {
    Written w;
    // Row b is readable and hidden, row c unreadable and hidden. Three rows less two hidden leave
    // one scanned photo, while the body still counts both a and b. The two models differ to show
    // which one is reported: the one from a.
    w.write(Persisted{Persisted::Scanned{5}}, 3,
            {{"a", row_of("a", "B1", 1, "first")}, {"b", row_of("b", "B1", 2, "second")}, {"c", unreadable_row("c")}});
    ASSERT_TRUE(disk::append_hidden(w.dir, {HiddenLine{"b", true, 1}, HiddenLine{"c", true, 1}}));
    const ScanStateDto state = state_of(w.dir, false);
    EXPECT_EQ(state.bodies, (std::vector<BodyCountDto>{{"B1", "first", 2}}));
    EXPECT_EQ(state.state, ScanPhaseDto::scanned({{1, 1, 5}}));
    EXPECT_TRUE(state.unreadable.empty());
}

TEST(ScanState, ALaterScanWithNothingHeldOnlyContinues) {
    Written w;
    w.write(Persisted{Persisted::Paused{1, 3}}, 3, {{"a", row_of("a", "B1", 1)}}, false);
    // The write helper takes no time for the first scan, so the file is read back, given one and
    // written again. That time, together with first_scan being false, describes a job that was
    // scanned before.
    ScanFile file = *disk::read_scan_file(w.dir);
    file.first_scanned_at_ms = 10;
    ASSERT_TRUE(disk::write_scan_file(w.dir, file));
    const ScanStateDto state = state_of(w.dir, false);
    EXPECT_TRUE(state.kept);
    EXPECT_FALSE(state.cancelable);
    EXPECT_EQ(state.cancelTakesOff, 0u);
}

TEST(ScanCounts, OnlyNumberedJobsWithAScanFileInNumericOrder) {
    FixtureDir tmp;
    // The lambda uses ASSERT macros, so like the write helper it has to return nothing.
    const auto scanned = [&](const std::string& name, std::size_t photos) {
        const ScanDir dir = ScanDir::at(tmp / name);
        ScanFile file;
        file.folder = tmp / "photos";
        file.state = Persisted{Persisted::Scanned{1}};
        file.counts.skipped_other = 2;
        ASSERT_TRUE(disk::write_scan_file(dir, file));
        Index rows;
        for (std::size_t i = 0; i < photos; ++i) {
            const std::string id = "p" + std::to_string(i);
            // The first row of each job is unreadable and the rest are readable, so two photos
            // make one of each.
            rows.emplace(id, i == 0 ? unreadable_row(id) : row_of(id, "B", 1));
        }
        ASSERT_TRUE(disk::compact(dir, rows));
    };
    // Only "12", "3" and "-4" are whole numbers that fit: "7a" has a trailing letter, "+" has no
    // digits, and the last name is beyond the range of a 64-bit integer. Sorted as text, "12"
    // would come before "3", so the order expected below shows that the numbers are compared.
    for (const char* name : {"12", "3", "-4", "7a", "+", "99999999999999999999"}) scanned(name, 2);
    std::filesystem::create_directories(tmp / "5");  // no scan file
    // A plain file beside the job directories must not be taken for a job.
    spit(tmp / "queue.jsonl", "");
    const auto counts = scan_counts(tmp.path(), [](const ScanDir&) { return std::optional<std::int64_t>(60); });
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].job, -4);
    EXPECT_EQ(counts[1].job, 3);
    EXPECT_EQ(counts[2].job, 12);
    // The two 2s are the rows written and skipped_other; the 60 is what the callback returned for
    // the directory.
    EXPECT_EQ(counts[0], (ScanCountsDto{-4, 2, 1, 0, 2, 0, 0, 60}));
}

// Originals answer in the order asked, hidden photos included; ids not
// indexed, or naming a file outside the folder, are left out; no scan file
// answers nothing.
TEST(Originals, InTheOrderAskedHiddenIncluded) {
    Written w;
    // "../x" is in the index on purpose, so its path leading out of the folder is the only reason
    // to leave it out. "zz" is the id that is not indexed.
    const Index rows = {{"a", row_of("a", "B", 1)},
                        {"b", row_of("b", "B", 2)},
                        {"c", row_of("c", "B", 3)},
                        {"../x", row_of("../x", "B", 4)}};
    w.write(Persisted{Persisted::Scanned{1}}, 4, rows);
    ASSERT_TRUE(disk::append_hidden(w.dir, {HiddenLine{"b", true, 1}}));
    // No photo is created in this folder, so the answer is built from the index and the folder
    // path without needing the files to exist.
    const std::filesystem::path folder = w.tmp / "photos";
    EXPECT_EQ(originals(w.dir, {"c", "a", "zz", "../x", "b"}),
              (std::vector<std::filesystem::path>{folder / "c", folder / "a", folder / "b"}));
    // The rows stay on disk, so the missing scan file alone empties the answer.
    std::filesystem::remove(w.dir.file("scan.json"));
    EXPECT_TRUE(originals(w.dir, {"a"}).empty());
}

TEST(CalibrationCandidates, NearAPassAnHourOutOrFirstOfADayWithoutOne) {
    constexpr std::int64_t day = 86'400'000;
    constexpr std::int64_t pass = 10 * day + 36'000'000;  // 10:00 on day 10
    Index rows;
    auto add = [&](std::string id, std::string body, std::int64_t shot) { rows.emplace(id, row_of(id, body, shot)); };
    // The window is 900,000 ms, or 15 minutes, on each side of the pass, with both edges included.
    // "too-early" lies one millisecond outside, and because day 10 has a pass it cannot get in as
    // one of the first of a quiet day either.
    add("edge-before", "A", pass - 900'000);
    add("too-early", "A", pass - 900'001);
    add("edge-after", "A", pass + 900'000);
    // A clock running an hour ahead puts a photo taken near the pass at 3,600,000 ms after it; the
    // extra 10 ms keeps the match from being exact.
    add("hour-ahead", "B", pass + 3'600'000 + 10);
    // Twelve photos one millisecond apart on a day without a pass. The first ten, quiet-100 to
    // quiet-109, are chosen and the last two are not.
    for (int i = 0; i < 12; ++i) add("quiet-" + std::to_string(100 + i), "A", 20 * day + i);
    rows.emplace("no-reading", unreadable_row("no-reading"));

    std::set<std::string> expected = {"edge-before", "edge-after", "hour-ahead"};
    for (int i = 0; i < 10; ++i) expected.insert("quiet-" + std::to_string(100 + i));
    const std::vector<std::int64_t> passes = {pass};
    const auto chosen = clock::candidates(calibration_photos(rows), passes);
    // Comparing sets checks which photos are chosen, not the order they come in.
    EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()), expected);

    // Without passes every day is quiet: each body's first ten of each day.
    const auto listed = clock::candidates(calibration_photos(rows), std::vector<std::int64_t>{});
    const std::set<std::string> without(listed.begin(), listed.end());
    // With no pass, day 10 is quiet too, and this photo is among the first ten of body A that day.
    EXPECT_TRUE(without.contains("too-early"));
    EXPECT_FALSE(without.contains("quiet-110"));
    EXPECT_FALSE(without.contains("no-reading"));
}

TEST(TagReadiness, CountsEachReadablePhotoByHowItsTagStands) {
    Index rows;
    auto tagged = [&](std::string id, std::optional<photo::TagState> tag) {
        PhotoRow row = row_of(id, "B", 1);
        row.tag = std::move(tag);
        rows.emplace(id, std::move(row));
    };
    tagged("absent", std::nullopt);
    tagged("not-read", photo::TagState::not_read());
    tagged("untagged", photo::TagState::untagged());
    tagged("unreadable", photo::TagState::unreadable());
    tagged("unresolved", photo::TagState::unresolved());
    tagged("coded", photo::TagState::of({SubjectId{5}}, photo::Against{}));
    PhotoRow no_reading = unreadable_row("no-reading");
    // The tag says not read, but the photo itself is unreadable. If such rows were counted, the
    // first number below would be 3 instead of 2.
    no_reading.tag = photo::TagState::not_read();
    rows.emplace("no-reading", no_reading);

    const photo::Tagging here_without_codes{std::nullopt, "CODE=", false, false};
    // The first 2 is the row without a tag plus the one marked not read; the last number is the
    // unreadable tag. The unresolved and coded rows count as unresolved here and as stale once the
    // tagging below has codes. The untagged row appears in none of the four numbers.
    EXPECT_EQ(readiness(rows, here_without_codes), (CodeReadinessDto{2, 2, 0, 1}));
    const photo::Tagging codes_without_key{std::nullopt, "CODE=", true, false};
    EXPECT_EQ(readiness(rows, codes_without_key), (CodeReadinessDto{2, 0, 2, 1}));
    EXPECT_EQ(wire::to_json(readiness(rows, codes_without_key)).dump(),
              R"({"notRead":2,"unresolved":0,"stale":2,"unreadable":1})");

    // Nothing here names a subject: every frame tag but the untagged one names nobody.
    const auto frames = frame_tags(rows, here_without_codes);
    // Six readable rows less the untagged one leave five. No frame carries subjects, even though
    // the coded row holds one.
    EXPECT_EQ(frames.size(), 5u);
    EXPECT_TRUE(std::ranges::none_of(frames, [](const FrameTag& f) { return f.subjects.has_value(); }));
    // Of the four ids asked for, only "not-read" and "coded" count.
    EXPECT_EQ(naming_nobody(rows, here_without_codes, {"not-read", "untagged", "no-reading", "coded"}), 2u);
}

// Re-reading tags of a scanned job: only rows whose file is still theirs.
TEST(OwedRereadRows, RereadOnlyRowsWhoseFileIsUnchangedAndWriteOnlyWhenSomethingChanged) {
    FixtureDir tmp;
    const auto folder = tmp / "photos";
    std::filesystem::create_directories(folder);
    auto scans = Scans::make(Where::under(tmp / "data"));
    const JobId job{3};
    const ScanDir dir = *ScanDir::of(scans->where().scans, "ann", job);
    ScanFile file;
    file.folder = folder;
    file.state = Persisted{Persisted::Scanned{1}};
    ASSERT_TRUE(disk::write_scan_file(dir, file));

    Index rows;
    for (const char* name : {"a.jpg", "b.jpg", "gone.jpg"}) {
        const auto path = folder / name;
        write_file(path, make_jpeg({}));
        struct stat status{};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // Size, time and stamp come from the same stat result, so the row describes the file
        // exactly as it is on disk.
        PhotoRow row = row_of(name, "B", 1);
        row.size = static_cast<std::uint64_t>(status.st_size);
        row.mtime_ms = walk::millis_of(status.st_mtim);
        // b.jpg matches in size and time, yet without a stamp it is not re-read, so those two
        // alone are not enough.
        if (std::string(name) != "b.jpg") row.stamp = FileStamp::read(path, status);  // b has none
        row.tag = photo::TagState::not_read();
        rows.emplace(name, row);
    }
    // The file goes only after its row is built, which leaves a row pointing at nothing.
    std::filesystem::remove(folder / "gone.jpg");
    ASSERT_TRUE(disk::compact(dir, rows));

    JobRecordsOnDisk records;
    const OpenTagging prefix_only = [](std::string_view, JobId, const photo::TagInputs& inputs) {
        return photo::Tagging{std::nullopt, inputs.prefix, false, false};
    };
    const photo::TagInputs inputs{"CODE=", std::nullopt};
    {
        // Another job holds the slot, so the re-read is refused, but it is remembered as owed. The
        // block must end before retag_owed runs, because that frees the slot.
        auto held = scans->take_or_holder(JobId{9}, kind::scan);
        EXPECT_EQ(retag(*scans, "ann", job, inputs, prefix_only, records), Retagged{Retagged::Held{}});
        EXPECT_TRUE(scans->reread("ann", job));
    }
    EXPECT_TRUE(retag_owed(*scans, prefix_only, records));
    EXPECT_FALSE(scans->reread("ann", job));
    const auto after = disk::read_physical_index(dir);
    // a.jpg was opened and holds no code, so it moves from not read to untagged.
    EXPECT_EQ(after->at("a.jpg").tag, photo::TagState::untagged());
    // Not read: a row keeps no tag at all.
    EXPECT_EQ(after->at("b.jpg").tag, std::nullopt);
    EXPECT_EQ(after->at("gone.jpg").tag, std::nullopt);

    // Nothing left to read: nothing is written.
    const auto written = std::filesystem::last_write_time(dir.file("photos.jsonl"));
    // The two rows that could not be read have lost their tags and a.jpg has its answer, so zero
    // rows are re-read and the time of the rows file stays the same.
    EXPECT_EQ(retag(*scans, "ann", job, inputs, prefix_only, records), Retagged{Retagged::Reread{0}});
    EXPECT_EQ(std::filesystem::last_write_time(dir.file("photos.jsonl")), written);
    EXPECT_EQ(retag(*scans, "ann", JobId{4}, inputs, prefix_only, records), Retagged{Retagged::NoScan{}});
}

}  // namespace
}  // namespace zev::scan
