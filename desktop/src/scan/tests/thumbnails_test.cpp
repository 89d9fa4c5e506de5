/*
 * Runs thumbnail making against real files: each test builds a job in a temporary directory and
 * asks its host for an image by job directory, roster path, key and kind. The host is never handed
 * the index rows, so it can serve only what the job has written to disk: the scan file, the
 * compacted index and the roster. The tests then take away or alter one of these, or the photo
 * itself, and look at both the answer and the "thumbs" directory. The last test counts photos from
 * an upload record instead.
 */
#include "desktop/src/scan/thumbnails.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/src/images/decode.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/walk.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan {

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::fs::testing::spit;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

// A bound job of two indexed photos with camera thumbnails: "a.jpg" whose
// tile was made and "b.jpg" whose tile failed; the job's roster is cached.
struct Job {
    // Members are initialised in this order and each needs the ones before it: the scans stand on
    // the temporary path, the directory and roster on the scans' paths, and the host keeps working
    // with the scans.
    FixtureDir tmp;
    std::unique_ptr<Scans> scans = Scans::make(Where::under(tmp.path()));
    ScanDir dir = *ScanDir::of(scans->where().scans, "ann", JobId{7});
    std::filesystem::path folder = tmp / "photos";
    std::filesystem::path roster = scans->where().rosters / "ann" / "7.roster";
    Index rows;
    // The signed-in login has to be the "ann" of the directory and roster above, because the
    // scheme request below builds its paths from what this function returns.
    ScansThumbHost host{*scans, [] { return std::optional<std::string>("ann"); }};

    Job() {
        std::filesystem::create_directories(folder);
        ScanFile file;
        file.folder = folder;
        file.state = Persisted{Persisted::Scanned{77}};
        EXPECT_TRUE(disk::write_scan_file(dir, file));
        Exif exif;
        exif.model = "Model";
        // The embedded thumbnail and the photo differ in size on purpose: 160 by 120 against 640
        // by 480, so the long side of a result tells which one it was made from.
        exif.thumbnail = encode_jpeg(160, 120);
        const Bytes bytes = make_jpeg({.width = 640, .height = 480, .exif = exif});
        add("a.jpg", bytes, ThumbState{ThumbState::Made{TileSource::header}});
        add("b.jpg", bytes, ThumbState{ThumbState::Failed{"Io(\"no\")"}});
        // Written only after both rows are added; a row added later would be in memory alone and
        // its key would find nothing.
        EXPECT_TRUE(disk::compact(dir, rows));
        spit(roster, "sealed");
    }

    // The file is written before it is measured, so the row carries the size and time the photo
    // really has. A row that disagrees with the file counts as a changed photo and gets no image.
    void add(const std::string& id, const Bytes& bytes, ThumbState thumb) {
        spit(folder / id, std::string(bytes.begin(), bytes.end()));
        struct stat status{};
        ::stat((folder / id).c_str(), &status);
        PhotoRow row;
        row.id = id;
        row.size = static_cast<std::uint64_t>(status.st_size);
        row.mtime_ms = walk::millis_of(status.st_mtim);
        row.meta = photo::PhotoMeta{"Model", "Model", 1'000, false, 1, 640, 480};
        row.thumb = std::move(thumb);
        row.read_by = 2;
        rows[id] = row;
    }

    // Looks up with operator[], so it is meant for ids already added: another id would insert an
    // empty row and give the key of that.
    std::string key(const std::string& id) { return last_scan::thumb_key_of(rows[id]); }
    std::optional<std::vector<std::uint8_t>> get(const std::string& id, images::Kind kind) {
        return host.on_demand(dir, roster, key(id), kind);
    }
};

TEST(Thumbnails, MadeOnDemandAtEachSize) {
    Job job;
    for (auto kind : {images::Kind::tile, images::Kind::thumbnail, images::Kind::large_preview}) {
        const auto bytes = job.get("a.jpg", kind);
        ASSERT_TRUE(bytes) << images::suffix_of(kind);
        const auto image = images::decode(*bytes, 1, 1, images::format_rgb);
        ASSERT_TRUE(image);
        // The long side is 160 for the tile, the embedded thumbnail's own width; 512 for the
        // thumbnail, scaled down from 640; and 640 for the large preview, the photo's full width,
        // not enlarged.
        EXPECT_EQ(std::max(image->width, image->height), kind == images::Kind::tile        ? 160u
                                                         : kind == images::Kind::thumbnail ? 512u
                                                                                           : 640u);
        EXPECT_TRUE(std::filesystem::exists(job.dir.file("thumbs") /
                                            (job.key("a.jpg") + std::string(images::suffix_of(kind)))));
    }
    // Through the scheme: served with its type.
    const auto response =
        thumbs::answer("main", images::address(false, JobId{7}, job.key("a.jpg"), images::Kind::tile), job.host);
    EXPECT_EQ(response.status, 200);
}

TEST(Thumbnails, AFailedTileIsNotTriedAgainButItsThumbnailIsMade) {
    Job job;
    // The stored failure is about the tile alone. It ends the tile request before even the
    // "thumbs" directory is created, while the larger kind below is still made from the same
    // photo.
    EXPECT_FALSE(job.get("b.jpg", images::Kind::tile));
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("thumbs")));
    EXPECT_TRUE(job.get("b.jpg", images::Kind::thumbnail));
}

TEST(Thumbnails, WithoutTheRosterOnlyWhatIsMadeIsServed) {
    Job job;
    std::filesystem::remove(job.roster);
    EXPECT_FALSE(job.get("a.jpg", images::Kind::thumbnail));
    spit(job.roster, "sealed");
    // This request leaves the image on disk, which is why the next one succeeds with the roster
    // gone again, though the first one in this test failed.
    ASSERT_TRUE(job.get("a.jpg", images::Kind::thumbnail));
    std::filesystem::remove(job.roster);
    EXPECT_TRUE(job.get("a.jpg", images::Kind::thumbnail));
    // A key no row has, and a photo changed since its scan.
    spit(job.roster, "sealed");
    EXPECT_FALSE(job.host.on_demand(job.dir, job.roster, std::string(32, '0'), images::Kind::thumbnail));
    // The new content is 7 bytes, not the size in the row. No thumbnail of "b.jpg" was made
    // earlier in this test, so the photo would have to be read, and it no longer matches its row.
    spit(job.folder / "b.jpg", "changed");
    EXPECT_FALSE(job.get("b.jpg", images::Kind::thumbnail));
}

TEST(Thumbnails, NoImageIsLeftInAJobWhoseFolderWentAway) {
    Job job;
    // Index, roster and photos all stay in place; the missing scan file alone is enough to refuse,
    // and no image may remain behind.
    std::filesystem::remove(job.dir.file("scan.json"));
    EXPECT_FALSE(job.get("a.jpg", images::Kind::thumbnail));
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("thumbs")));
}

TEST(Thumbnails, PhotosOnTheProvider) {
    Job job;
    EXPECT_EQ(photos_on_provider(job.dir, {"a.jpg"}), 0u);
    spit(
        job.dir.file("upload.jsonl"),
        R"({"at_ms":4,"kind":"sending","frame":"a.jpg","album":5,"name":"a.jpg","sha256":"00ff","sent":{"size":10,"crc":1},"original":{"size":10,"crc":1},"replacing":null})"
        "\n"
        R"({"at_ms":10,"kind":"refused","frame":"b.jpg","sha256":"ab","why":"unreadable"})"
        "\n");
    EXPECT_EQ(photos_on_provider(job.dir, {"a.jpg", "b.jpg", "a.jpg", "c.jpg"}), 2u);
    // A record that cannot be parsed counts as no photos, the same answer as having no record at
    // all.
    spit(job.dir.file("upload.jsonl"), "broken\n");
    EXPECT_EQ(photos_on_provider(job.dir, {"a.jpg"}), 0u);
}

}  // namespace
}  // namespace zev::scan
