/*
 * Checks how a finished scan is held aside in "last-scan" while a new one runs, and how it is
 * brought back. hold copies the record files, restore builds the earlier state from that copy
 * without the tests expecting files to change, and go_back writes it over the unfinished scan. The
 * copy and the new scan are tied by the finish time: the scan file keeps it in
 * held_finished_at_ms, and a copy with another time does not count. hold therefore has to run
 * before scan.json is marked as scanning.
 */
#include "desktop/src/scan/last_scan.hpp"

#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::scan {

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using zev::fs::testing::slurp;
using zev::fs::testing::spit;

using testing::FixtureDir;

// Rows made here differ in id and size alone. The size matters to the tiles: "b" with size 2 and
// "b" with size 3 have different thumb keys, so both tiles can lie side by side.
PhotoRow made_row(std::string id, std::uint64_t size) {
    PhotoRow r;
    r.id = std::move(id);
    r.size = size;
    r.meta = photo::PhotoMeta{"m", "b", 1, false, 1, std::nullopt, std::nullopt};
    r.thumb = ThumbState{ThumbState::Made{TileSource::header}};
    r.read_by = 2;
    return r;
}

ScanFile scanned_at(std::int64_t finished, std::filesystem::path folder) {
    ScanFile file;
    file.folder = std::move(folder);
    file.state = Persisted{Persisted::Scanned{finished}};
    file.first_scanned_at_ms = finished;
    return file;
}

// A finished scan of one folder, with tiles for both its rows.
struct FinishedJob {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "job");
    std::filesystem::path folder = tmp / "photos";

    // The starting point for the numbers in the tests: finished at 500, catalog revision 4, one
    // root, and rows "a" of size 1 and "b" of size 2.
    FinishedJob() {
        EXPECT_TRUE(disk::write_scan_file(dir, scanned_at(500, folder)));
        Catalog c;
        c.roots = {folder};
        c.first_folder = folder;
        c.revision = 4;
        EXPECT_TRUE(c.keep(dir));
        EXPECT_TRUE(disk::compact(dir, {{"a", made_row("a", 1)}, {"b", made_row("b", 2)}}));
        tile("a", 1);
        tile("b", 2);
    }
    std::filesystem::path tile_path(const std::string& id, std::uint64_t size) const {
        return dir.file("thumbs") / (last_scan::thumb_key_of(made_row(id, size)) + ".tile.jpg");
    }
    void tile(const std::string& id, std::uint64_t size) const { spit(tile_path(id, size), "jpg"); }

    // A new scan starts: the finished one is held aside, and the new reading
    // changes "b" and adds "c" under a second folder.
    ScanFile start_new_scan() {
        // Must come before the state changes below, since hold refuses a scan that is not
        // finished. The 500 it returns goes into the scan file and links it to the copy.
        std::int64_t finished = last_scan::hold(dir, 1).value();
        ScanFile now = *disk::read_scan_file(dir);
        now.state = Persisted{Persisted::Scanning{900}};
        now.held_finished_at_ms = finished;
        EXPECT_TRUE(disk::write_scan_file(dir, now));
        Catalog c = Catalog::read(dir).value().value();
        c.add(tmp / "more");
        // Set well above the held copy's 4, so a test can tell which of the two revisions the
        // restored one was counted from.
        c.revision = 9;
        EXPECT_TRUE(c.keep(dir));
        EXPECT_TRUE(disk::compact(dir, {{"a", made_row("a", 1)}, {"b", made_row("b", 3)}, {"c", made_row("c", 4)}}));
        tile("b", 3);
        tile("c", 4);
        return *disk::read_scan_file(dir);
    }
};

// A job without a scan file and a job that is bound but not scanned fail with different kinds.
// Neither may leave a "last-scan" directory, which could be taken for a copy.
TEST(LastScanHold, RefusesAnUnfinishedScanAndTouchesNothing) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "job");
    EXPECT_EQ(last_scan::hold(dir, 1).error().kind(), DiskError::Kind::not_found);
    ScanFile bound;
    bound.folder = "/P";
    ASSERT_TRUE(disk::write_scan_file(dir, bound));
    auto refused = last_scan::hold(dir, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the job's scan is not a finished one");
    EXPECT_EQ(refused.error().kind(), DiskError::Kind::invalid_data);
    EXPECT_FALSE(std::filesystem::exists(dir.file("last-scan")));
}

TEST(LastScanHold, CopiesWholeAndReplacesAnIncompleteCopy) {
    FinishedJob job;
    // A hold that crashed before its scan.json: the copy counts as absent.
    spit(job.dir.file("last-scan/photos.jsonl"), "stale");
    spit(job.dir.file("last-scan/stray"), "x");
    // The directory exists, but without its scan.json it is no copy. That file is the mark of a
    // complete one.
    EXPECT_FALSE(last_scan::held(job.dir, 500));
    EXPECT_EQ(last_scan::hold(job.dir, 1).value(), 500);
    EXPECT_EQ(slurp(job.dir.file("last-scan/photos.jsonl")), slurp(job.dir.file("photos.jsonl")));
    EXPECT_EQ(slurp(job.dir.file("last-scan/sources.json")), slurp(job.dir.file("sources.json")));
    EXPECT_EQ(slurp(job.dir.file("last-scan/scan.json")), slurp(job.dir.file("scan.json")));
    // An old directory is replaced and not merged into, so files of an earlier attempt do not
    // survive.
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("last-scan/stray")));
    EXPECT_TRUE(last_scan::held(job.dir, 500));
    // The time must match exactly: 501 does not find the copy made at 500, and a scan that names
    // no time finds none.
    EXPECT_FALSE(last_scan::held(job.dir, 501));
    EXPECT_FALSE(last_scan::held(job.dir, std::nullopt));
}

TEST(LastScanHold, CopyFromTheGivenCatalogTextKeepsTheOldBytesOnceTheNewScanWrote) {
    FinishedJob job;
    const std::string rows = slurp(job.dir.file("photos.jsonl"));
    const std::string sources = slurp(job.dir.file("sources.json"));
    const std::string scan = slurp(job.dir.file("scan.json"));
    const ScanFile file = *disk::read_scan_file(job.dir);
    std::optional<std::string> rows_copied;
    // Holds pointers to the texts and the file already read, so these locals have to outlive the
    // call to hold.
    const last_scan::Known known{&scan, &file, &sources};
    ASSERT_EQ(last_scan::hold(job.dir, 1, known, &rows_copied).value(), 500);
    EXPECT_EQ(rows_copied, rows);
    // The new reading replaces every record file; the copy stays as it was.
    ScanFile now = file;
    now.state = Persisted{Persisted::Scanning{900}};
    now.held_finished_at_ms = 500;
    ASSERT_TRUE(disk::write_scan_file(job.dir, now));
    Catalog c = Catalog::read(job.dir).value().value();
    c.add(job.tmp / "more");
    ASSERT_TRUE(c.keep(job.dir));
    ASSERT_TRUE(disk::compact(job.dir, {{"z", made_row("z", 9)}}));
    // Make sure the live files really differ now; otherwise the comparisons below could pass
    // without showing that the copy is independent.
    ASSERT_NE(slurp(job.dir.file("photos.jsonl")), rows);
    ASSERT_NE(slurp(job.dir.file("sources.json")), sources);
    EXPECT_EQ(slurp(job.dir.file("last-scan/photos.jsonl")), rows);
    EXPECT_EQ(slurp(job.dir.file("last-scan/sources.json")), sources);
    EXPECT_EQ(slurp(job.dir.file("last-scan/scan.json")), scan);
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("last-scan/sources.json.writing")));
    EXPECT_TRUE(last_scan::held_for(job.dir, now));
}

TEST(LastScanHold, AMissingRowsFileIsLeftOutBesideTheGivenCatalog) {
    FinishedJob job;
    std::filesystem::remove(job.dir.file("photos.jsonl"));
    const std::string sources = slurp(job.dir.file("sources.json"));
    // Starts with a value so that the empty result proves hold cleared it, which tells the caller
    // that there were no rows to copy.
    std::optional<std::string> rows_copied = "untouched";
    // Without the scan text and file, hold has to find the finish time itself, and still returns
    // 500.
    const last_scan::Known known{nullptr, nullptr, &sources};
    ASSERT_EQ(last_scan::hold(job.dir, 1, known, &rows_copied).value(), 500);
    EXPECT_EQ(rows_copied, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("last-scan/photos.jsonl")));
    EXPECT_EQ(slurp(job.dir.file("last-scan/sources.json")), sources);
    EXPECT_TRUE(last_scan::held(job.dir, 500));
}

// The held catalog has the root "photos" at revision 4; the current one has "photos" and "more" at
// revision 9. Restoring gives "photos" alone, counts one added folder, and takes revision 10, one
// above the current 9 and not the held 4, so the number never goes backwards. The index has the
// two held rows, without "c".
TEST(LastScanRestore, NarrowsRootsCountsAddedFoldersAndRaisesTheRevision) {
    FinishedJob job;
    ScanFile now = job.start_new_scan();
    EXPECT_EQ(last_scan::held_for(job.dir, now), job.dir.file("last-scan"));
    auto back = last_scan::restore(job.dir, now);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->folders_added, 1u);
    ASSERT_TRUE(back->catalog);
    EXPECT_EQ(back->catalog->roots, std::vector<std::filesystem::path>{job.folder});
    EXPECT_EQ(back->catalog->revision, 10u);
    EXPECT_EQ(back->photo_index.size(), 2u);

    ScanFile other = now;
    other.held_finished_at_ms = 499;
    EXPECT_EQ(last_scan::restore(job.dir, other).error().message(), "no finished scan is held aside for this scan");

    Catalog detached = Catalog::read(job.dir).value().value();
    // Leaves attached a folder that the finished scan never read. Held roots come back only while
    // still attached, so here none remain and the restore is refused.
    detached.roots = {job.tmp / "more"};
    ASSERT_TRUE(detached.keep(job.dir));
    EXPECT_EQ(last_scan::restore(job.dir, now).error().message(),
              "none of the folders the job's last finished scan read is still attached");
}

// The rows and scan.json return byte for byte, but the catalog is rewritten with revision 10.
// Tiles are judged by key: "a" of size 1 is shared by both scans and stays, "b" of size 2 belongs
// to the finished one and stays, while "b" of size 3 and "c" of size 4 came with the new scan and
// go.
TEST(LastScanGoBack, PutsTheFinishedScanBackAndDropsOnlyItsOwnTiles) {
    FinishedJob job;
    const std::string finished_rows = slurp(job.dir.file("photos.jsonl"));
    const std::string finished_scan = slurp(job.dir.file("scan.json"));
    ScanFile now = job.start_new_scan();
    ASSERT_TRUE(last_scan::go_back(job.dir, now, 1));
    EXPECT_EQ(slurp(job.dir.file("photos.jsonl")), finished_rows);
    EXPECT_EQ(slurp(job.dir.file("scan.json")), finished_scan);
    Catalog back = Catalog::read(job.dir).value().value();
    EXPECT_EQ(back.roots, std::vector<std::filesystem::path>{job.folder});
    EXPECT_EQ(back.revision, 10u);
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("last-scan")));
    EXPECT_TRUE(std::filesystem::exists(job.tile_path("a", 1)));
    EXPECT_TRUE(std::filesystem::exists(job.tile_path("b", 2)));
    EXPECT_FALSE(std::filesystem::exists(job.tile_path("b", 3)));
    EXPECT_FALSE(std::filesystem::exists(job.tile_path("c", 4)));
}

TEST(LastScanGoBack, CopyWithoutCatalogOrRowsRemovesTheCurrentOnes) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "job");
    ASSERT_TRUE(disk::write_scan_file(dir, scanned_at(500, tmp / "photos")));
    ASSERT_EQ(last_scan::hold(dir, 1).value(), 500);
    ScanFile now = *disk::read_scan_file(dir);
    now.state = Persisted{Persisted::Scanning{900}};
    now.held_finished_at_ms = 500;
    ASSERT_TRUE(disk::write_scan_file(dir, now));
    // The rows and the catalog appear after the hold, so the copy has neither. Going back must
    // delete them, as leaving them would mix the new scan's records with the old scan file.
    spit(dir.file("photos.jsonl"), "");
    Catalog c = Catalog::of(dir, now).value();
    ASSERT_TRUE(c.keep(dir));
    ASSERT_TRUE(last_scan::go_back(dir, now, 1));
    EXPECT_FALSE(std::filesystem::exists(dir.file("photos.jsonl")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("sources.json")));
    EXPECT_TRUE(disk::read_scan_file(dir)->state.scanned());
}

TEST(LastScanGoBack, StoppedAfterTheRowsWentBackItTriesAgainLater) {
    FinishedJob job;
    const std::string finished_rows = slurp(job.dir.file("photos.jsonl"));
    ScanFile now = job.start_new_scan();
    const std::string unfinished_scan = slurp(job.dir.file("scan.json"));
    // The catalog's temporary cannot be made: the write stops between steps.
    std::filesystem::create_directories(job.dir.file("sources.json.writing/blocker"));
    auto stopped = last_scan::go_back(job.dir, now, 1);
    ASSERT_FALSE(stopped);
    // Tells the caller that the rows were already put back when the step after them failed.
    EXPECT_TRUE(stopped.error().index_back);
    EXPECT_EQ(slurp(job.dir.file("photos.jsonl")), finished_rows);
    // scan.json is written after the catalog, so a stop here leaves it saying that a scan is under
    // way, with the held time still in it. The copy therefore still matches and the whole call can
    // be repeated.
    EXPECT_EQ(slurp(job.dir.file("scan.json")), unfinished_scan);
    EXPECT_TRUE(last_scan::held_for(job.dir, now));

    std::filesystem::remove_all(job.dir.file("sources.json.writing"));
    // The same call with the same scan file now completes. Putting the rows back a second time
    // does no harm, and the copy is gone once everything is in place.
    ASSERT_TRUE(last_scan::go_back(job.dir, now, 1));
    EXPECT_TRUE(disk::read_scan_file(job.dir)->state.scanned());
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("last-scan")));
}

TEST(LastScanGoBack, NothingHeldMeansNothingChanged) {
    FinishedJob job;
    ScanFile now = *disk::read_scan_file(job.dir);
    const std::string rows = slurp(job.dir.file("photos.jsonl"));
    auto refused = last_scan::go_back(job.dir, now, 1);
    ASSERT_FALSE(refused);
    // False here, unlike after a stop halfway: the refusal came before any row was replaced, so
    // the caller's index is still right.
    EXPECT_FALSE(refused.error().index_back);
    EXPECT_EQ(slurp(job.dir.file("photos.jsonl")), rows);
}

}  // namespace
}  // namespace zev::scan
