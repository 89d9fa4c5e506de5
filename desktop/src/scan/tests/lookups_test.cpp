#include "desktop/src/scan/tests/support/forwarding_readers.hpp"
#include "desktop/src/scan/lookups.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/src/images/make.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/walk.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan {

using scan_dir::FileStamp;
using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::fs::testing::spit;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

struct stat status_of(const std::filesystem::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

// A job with one photo on disk and its row.
struct Job {
    FixtureDir tmp;
    std::unique_ptr<Scans> scans = Scans::make(Where::under(tmp.path()));
    ScanDir dir = *ScanDir::of(scans->where().scans, "ann", JobId{7});
    std::filesystem::path folder = tmp / "photos";
    std::filesystem::path photo = folder / "a.jpg";
    PhotoRow row;

    Job() {
        std::filesystem::create_directories(folder);
        ScanFile file;
        file.folder = folder;
        file.state = Persisted{Persisted::Scanned{77}};
        EXPECT_TRUE(disk::write_scan_file(dir, file));
        const Bytes bytes = encode_jpeg(64, 48);
        spit(photo, std::string(bytes.begin(), bytes.end()));
        const auto status = status_of(photo);
        row.id = "a.jpg";
        row.size = static_cast<std::uint64_t>(status.st_size);
        row.mtime_ms = walk::millis_of(status.st_mtim);
        row.meta = photo::PhotoMeta{"Model", "B1", 1'000, false, 1, 64, 48};
        row.read_by = 2;
        PhotoRow b = row;
        b.id = "b.jpg";
        EXPECT_TRUE(disk::compact(dir, {{"a.jpg", row}, {"b.jpg", b}}));
    }
};

TEST(Lookups, IndexedFindsHiddenPhotosAndSaysWhyNot) {
    Job job;
    ASSERT_TRUE(disk::append_hidden(job.dir, {HiddenLine{"b.jpg", true, 1}}));
    ASSERT_TRUE(indexed(job.dir, "b.jpg"));
    EXPECT_EQ(indexed(job.dir, "b.jpg")->second.id, "b.jpg");
    EXPECT_EQ(indexed(job.dir, "B.jpg").error(), InputRefusal::of(InputRefusal::Word::no_such_photo));

    spit(job.dir.file("hidden.jsonl"), "nonsense\n");
    EXPECT_EQ(indexed(job.dir, "a.jpg").error(), InputRefusal::of(InputRefusal::Word::could_not_be_read));

    std::filesystem::remove(job.dir.file("scan.json"));
    EXPECT_EQ(indexed(job.dir, "a.jpg").error(), InputRefusal::of(InputRefusal::Word::no_folder));
}

TEST(Lookups, RefusalsWriteOnlyTheirWordAndNotKeptItsWhy) {
    EXPECT_EQ(json::write_compact(write_json(InputRefusal::of(InputRefusal::Word::not_a_phone_on_this_job))),
              R"({"refusal":"not-a-phone-on-this-job"})");
    EXPECT_EQ(json::write_compact(write_json(InputRefusal::not_kept("disk full"))),
              R"({"refusal":"could-not-be-kept","why":"disk full"})");
}

TEST(Lookups, ThePhotoIsProvedByItsRecordOrByTheLedger) {
    Job job;
    // No stamp: size and time alone.
    EXPECT_TRUE(is_the_rows_photo(job.dir, job.photo, job.row));

    // A unix stamp that differs only in its device still proves the file.
    const auto status = status_of(job.photo);
    auto stamp = FileStamp::read(job.photo, status);
    ASSERT_TRUE(stamp);
    if (auto* unix = std::get_if<FileStamp::Unix>(&stamp->value)) {
        PhotoRow stamped = job.row;
        FileStamp moved = *stamp;
        std::get<FileStamp::Unix>(moved.value).device = unix->device + 1;
        stamped.stamp = moved;
        EXPECT_TRUE(is_the_rows_photo(job.dir, job.photo, stamped));
        std::get<FileStamp::Unix>(moved.value).inode = unix->inode + 1;
        stamped.stamp = moved;
        EXPECT_FALSE(is_the_rows_photo(job.dir, job.photo, stamped));
    }
    PhotoRow stamped = job.row;
    stamped.stamp = *stamp;

    // Codes written into the file through the job's write ledger: a new size,
    // time and stamp that the ledger's latest row vouches for.
    const auto ledger = ledger::Ledger::of(job.dir);
    const auto snapshot = ledger.snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(ledger.commit_frame_for_in(*snapshot, ledger::EmbedWriter(), job.photo, "CODE=", "CODE=ab12", {1}, 5));
    ASSERT_NE(status_of(job.photo).st_size, status.st_size);
    EXPECT_TRUE(is_the_rows_photo(job.dir, job.photo, job.row));
    EXPECT_TRUE(is_the_rows_photo(job.dir, job.photo, stamped));

    // Another photo's row proves nothing about this one.
    PhotoRow other = job.row;
    other.id = "b.jpg";
    const auto elsewhere = job.folder / "b.jpg";
    std::filesystem::copy_file(job.photo, elsewhere);
    EXPECT_FALSE(is_the_rows_photo(job.dir, elsewhere, other));

    // Touched afterwards: a new time.
    const auto written = status_of(job.photo);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {written.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, job.photo.c_str(), times, 0), 0);
    EXPECT_FALSE(is_the_rows_photo(job.dir, job.photo, job.row));
    // Its time put back, the digest still has to match the fingerprint.
    const struct timespec put_back[2] = {{0, UTIME_OMIT}, written.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, job.photo.c_str(), put_back, 0), 0);
    EXPECT_TRUE(is_the_rows_photo(job.dir, job.photo, job.row));

    // A ledger whose rows will not read proves nothing.
    spit(job.dir.file("commit.jsonl"), "not a row\n");
    EXPECT_FALSE(is_the_rows_photo(job.dir, job.photo, job.row));
}

// Readers whose image making removes the scan file meanwhile, as unbinding would.
class Unbinding final : public ForwardingReaders {
public:
    explicit Unbinding(ScanDir dir) : dir_(std::move(dir)) {}
    images::Result<images::Made> make_thumb(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                            const std::filesystem::path& path, images::Kind kind) const override {
        auto made = real_.make_thumb(bytes, orientation, path, kind);
        std::filesystem::remove(dir_.file("scan.json"));
        return made;
    }

private:
    ScanDir dir_;
};

TEST(Lookups, LargePreviewIsMadeAndGivesTheImageBytes) {
    Job job;
    const ScanFile file = *disk::read_scan_file(job.dir);
    const ModuleReaders readers;
    const auto bytes = large_made(job.dir, file, job.row, readers);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), zev::fs::testing::slurp(job.photo));
    EXPECT_TRUE(std::filesystem::exists(job.dir.file("thumbs") / (last_scan::thumb_key_of(job.row) + ".large.jpg")));

    // No reading: no preview, and no seen line either.
    PhotoRow unread = job.row;
    unread.meta = std::unexpected(photo::Unreadable{photo::Unreadable::Why::NoExif, {}});
    EXPECT_FALSE(large_made(job.dir, file, unread, readers));
    const clock::ScreenCode code{"0042", 5, 0, 1};
    EXPECT_TRUE(seen_on(unread, code, 9).empty());
    EXPECT_TRUE(seen_on(job.row, std::nullopt, 9).empty());
    const std::vector<ScreenLine> seen = {ScreenLine{ScreenLine::Seen{"0042", "B1", 1'000, 9}}};
    EXPECT_EQ(seen_on(job.row, code, 9), seen);

    // The folder unbound while the preview was written: the images go, nothing is given.
    const Unbinding unbinding(job.dir);
    EXPECT_FALSE(large_made(job.dir, file, job.row, unbinding));
    EXPECT_FALSE(std::filesystem::exists(job.dir.file("thumbs")));
}

}  // namespace
}  // namespace zev::scan
