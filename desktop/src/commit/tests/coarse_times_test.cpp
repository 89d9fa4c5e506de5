// Photos on a file system whose change times keep whole seconds (ext4 with
// 128-byte inodes, on an image of the test's own): a file changed again in
// the second the scan read it keeps the stamp the scan saw. The write pass
// must not take the scan's digest for such bytes: each photo is refused
// "changed-since" or written from what it holds, so that its put-back gives
// it back byte for byte and no edit is lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "desktop/src/commit/restore.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "net/tests/support/manual_clock.hpp"

namespace zev::commit {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;

constexpr JobId job{7};
const std::string login = "ann";

struct Quiet final : scan::Telling {
    void step(scan::ScanStep) override {}
};
struct Untold final : Telling {
    void step(const CommitStep&) override {}
};

std::vector<std::uint8_t> read_all(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct timespec changed_at(const fsys::path& path) {
    struct stat status{};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ctim;
}

// Waits for the wall clock's next second to begin, so that the steps that
// follow fall in one second of the file system's clock as far as they can.
void at_a_fresh_second() {
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - now.tv_nsec + 5'000'000));
}

// Rewrites one byte of the file in place, then puts its modification time
// back, as an editor that keeps a photo's size and date does.
void edit_in_place(const fsys::path& path, std::size_t at) {
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint8_t byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(at)), 1);
    byte ^= 0x01;
    ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(at)), 1);
    ::close(fd);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Where a photo's header names its camera maker: a byte a metadata editor
// changes.
std::size_t maker_byte(const std::vector<std::uint8_t>& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    const auto at = text.find("Zevcam");
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? 0 : at + 3;
}

std::vector<std::uint8_t> photo_of(int width, int height) {
    testing::Exif exif;
    exif.make = "Zevcam";
    exif.model = "One";
    exif.date_time_original = "2026:05:01 10:00:00";
    return testing::make_jpeg({.exif = exif, .image = testing::encode_jpeg(width, height)});
}

// A job whose photo folder lies on the one-second volume and whose scan
// directory lies beside it, scanned and written as the application does.
struct Job {
    explicit Job(const fsys::path& volume, const std::string& name) : folder(volume / name) {
        fsys::create_directories(folder);
        scans = scan::Scans::make(scan::Where::under(tmp / "data"));
        dir = *scan_dir::ScanDir::of(scans->where().scans, login, job);
        scan::ScanFile file;
        file.folder = folder;
        file.bound_at_ms = 1'000;
        file.state = scan::Persisted{scan::Persisted::Bound{}};
        file.first_scan = true;
        EXPECT_TRUE(scan::disk::write_scan_file(dir, file));
    }

    void scanned() {
        Quiet told;
        const scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
        at_ms += 1'000;
        const scan::Scanned answer =
            scan::scan(*scans, login, job, told, inputs, records, ::zev::net::testing::ManualClock(at_ms));
        EXPECT_TRUE(std::holds_alternative<scan::Scanned::Finished>(answer.value)) << write_json(answer).dump();
    }

    // The codes "c<i>" written into the named photos, the photos the ledger
    // names and the plan leaves out taken out.
    WrittenDto written(const std::vector<std::string>& names) {
        PassInputs pass;
        pass.folder = folder;
        pass.embed = roster::Embed{"CODE=", 12};
        at_ms += 1'000;
        pass.at_ms = at_ms;
        for (std::size_t i = 0; i < names.size(); ++i) {
            pass.frames.push_back({names[i], {AccessCode::make("c" + std::to_string(i)).value()}});
            pass.subjects[names[i]].insert(SubjectId{static_cast<std::int64_t>(i) + 1});
        }
        const auto ledger = ledger::Ledger::of(dir);
        Untold told;
        auto out = write_pass(ledger, pass, told);
        EXPECT_TRUE(out);
        return out ? *out : WrittenDto{};
    }

    std::string put_back() {
        Untold told;
        at_ms += 1'000;
        return write_json(restore(dir, told, at_ms)).dump();
    }

    testing::FixtureDir tmp;
    fsys::path folder;
    std::unique_ptr<scan::Scans> scans;
    scan_dir::ScanDir dir = scan_dir::ScanDir::at({});
    scan::JobRecordsOnDisk records;
    std::int64_t at_ms = 10'000;
};

std::string refusals_of(const WrittenDto& written) {
    std::string out;
    for (const auto& r : written.refused) out += r.frame + ":" + std::to_string(static_cast<int>(r.why.why)) + " ";
    return out;
}

// The photo was refused "changed-since" and left as it is, or written from
// what it holds and put back to that byte for byte.
void expect_kept_or_put_back(Job& j, const std::string& name, const WrittenDto& written,
                             const std::vector<std::uint8_t>& now) {
    const fsys::path path = j.folder / name;
    const bool refused = std::ranges::any_of(written.refused, [&](const FrameRefusalDto& r) {
        return r.frame == name && r.why.why == FrameWhyDto::changed_since;
    });
    if (refused) {
        EXPECT_EQ(read_all(path), now) << name << " was refused, yet changed";
        return;
    }
    EXPECT_EQ(written.written, 1u) << refusals_of(written);
    const std::string back = j.put_back();
    EXPECT_EQ(read_all(path), now) << name << ": " << back;
}

std::expected<std::unique_ptr<testing::VolumeImage>, std::string> one_second_volume() {
    return testing::VolumeImage::mount(testing::VolumeImage::Kind::ext4_whole_seconds, 32);
}

// The file systems a photo folder commonly lies on, by the change times they
// keep: whole seconds, nanoseconds on a disk, nanoseconds in memory.
struct Kind {
    const char* name;
    testing::VolumeImage::Kind kind;
};
constexpr Kind kinds[] = {
    {"ext4 with 128-byte inodes", testing::VolumeImage::Kind::ext4_whole_seconds},
    {"ext4 with 256-byte inodes", testing::VolumeImage::Kind::ext4},
    {"tmpfs", testing::VolumeImage::Kind::tmpfs},
};

// A photo of the camera `model` shot at `at` ("YYYY:MM:DD HH:MM:SS"): photos
// whose texts are as long as each other's are as long as each other.
std::vector<std::uint8_t> photo_shot(const std::string& model, const std::string& at) {
    testing::Exif exif;
    exif.make = "Zevcam";
    exif.model = model;
    exif.serial = "S-" + model;
    exif.date_time_original = at;
    return testing::make_jpeg({.exif = exif, .image = testing::encode_jpeg(32, 24)});
}

// Writes `bytes` over the file in place, then puts its modification time
// back, as an editor that keeps a photo's date does.
void overwrite_in_place(const fsys::path& path, const std::vector<std::uint8_t>& bytes) {
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Whether a read beginning now would find the file settled.
bool settled_now(const fsys::path& path) { return ledger::settled_before(changed_at(path), ledger::read_begins()); }

// A photo changed again in the second the scan read it: a same-size edit of
// its header or of a picture byte with its date put back, or a replacement
// by another file, twice (an editor's overwrite, whose freed inode may come
// back).
TEST(CoarseChangeTimes, APhotoChangedInTheSecondItWasScannedIsNotWrittenFromTheScansDigest) {
    const auto volume = one_second_volume();
    if (!volume) GTEST_SKIP() << "no one-second volume here: " << volume.error();
    struct Case {
        std::string name;
        std::function<void(const fsys::path&)> change;
    };
    const Case cases[] = {
        {"header byte", [](const fsys::path& p) { edit_in_place(p, maker_byte(read_all(p))); }},
        {"picture byte", [](const fsys::path& p) { edit_in_place(p, read_all(p).size() - 40); }},
        {"overwritten twice",
         [](const fsys::path& p) {
             for (int width : {40, 48}) {
                 const fsys::path temp = p.parent_path() / "p.jpg_exiftool_tmp";
                 testing::write_file(temp, photo_of(width, 24));
                 fsys::rename(temp, p);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 0; attempt < 3; ++attempt) {
            Job j((*volume)->root(), c.name + std::to_string(attempt));
            const fsys::path p = j.folder / "p.jpg";
            at_a_fresh_second();
            testing::write_file(p, photo_of(32, 24));
            const std::time_t second = changed_at(p).tv_sec;
            j.scanned();
            c.change(p);
            const bool landed = changed_at(p).tv_sec == second;
            const auto now = read_all(p);
            // Codes are written a while after the scan, once the change has
            // settled (the check before a photo is replaced then trusts its
            // status).
            ASSERT_TRUE(testing::wait_until_settled(j.folder));
            const WrittenDto written = j.written({"p.jpg"});
            expect_kept_or_put_back(j, "p.jpg", written, now);
            if (landed) break;  // the change kept the second the scan saw
        }
    }
}

// A photo still being copied when it was scanned, finished in that second:
// a rescan must not keep the digest of the part read, and once the photo has
// settled a rescan reads it whole, and its put-back gives back the whole file.
TEST(CoarseChangeTimes, APhotoScannedWhileItWasCopiedIsReadAgainWhole) {
    const auto volume = one_second_volume();
    if (!volume) GTEST_SKIP() << "no one-second volume here: " << volume.error();
    const std::vector<std::uint8_t> whole = photo_of(512, 384);
    const std::vector<std::uint8_t> part(whole.begin(),
                                         whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 5));
    for (int attempt = 0; attempt < 3; ++attempt) {
        Job j((*volume)->root(), "copying" + std::to_string(attempt));
        const fsys::path p = j.folder / "p.jpg";
        at_a_fresh_second();
        testing::write_file(p, part);
        const std::time_t second = changed_at(p).tv_sec;
        j.scanned();
        {
            std::ofstream rest(p, std::ios::binary | std::ios::app);
            rest.write(reinterpret_cast<const char*>(whole.data() + part.size()),
                       static_cast<std::streamsize>(whole.size() - part.size()));
        }
        const bool landed = changed_at(p).tv_sec == second;
        j.scanned();
        expect_kept_or_put_back(j, "p.jpg", j.written({"p.jpg"}), whole);

        ASSERT_TRUE(testing::wait_until_settled(j.folder));
        j.scanned();
        const WrittenDto written = j.written({"p.jpg"});
        EXPECT_EQ(written.written, 1u) << refusals_of(written);
        const auto rows = ledger::Ledger::of(j.dir).latest_rows();
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->at(p).before.sha256, embed::hex_sha256_of({Bytes(whole)})) << "the part read stood for it";
        j.put_back();
        EXPECT_EQ(read_all(p), whole);
        if (landed) break;
    }
}

// A coded photo edited right after the rescan, in the second its codes were
// written: writing the same plan again, or a plan that leaves the photo out,
// refuses it "changed-since" and keeps the edit.
TEST(CoarseChangeTimes, ACodedPhotoEditedRightAfterTheRescanKeepsTheEdit) {
    const auto volume = one_second_volume();
    if (!volume) GTEST_SKIP() << "no one-second volume here: " << volume.error();
    const std::vector<std::string> plan = {"p1.jpg", "p2.jpg", "p3.jpg"};
    for (const bool left_out : {false, true}) {
        SCOPED_TRACE(left_out ? "left out of the plan" : "the same plan");
        for (int attempt = 0; attempt < 3; ++attempt) {
            Job j((*volume)->root(), std::string(left_out ? "out" : "same") + std::to_string(attempt));
            for (std::size_t i = 0; i < plan.size(); ++i)
                testing::write_file(j.folder / plan[i], photo_of(32 + 8 * static_cast<int>(i), 24));
            ASSERT_TRUE(testing::wait_until_settled(j.folder));
            j.scanned();
            const fsys::path p = j.folder / "p1.jpg";
            at_a_fresh_second();
            ASSERT_EQ(j.written(plan).written, 3u);
            const std::time_t second = changed_at(p).tv_sec;
            j.scanned();
            edit_in_place(p, maker_byte(read_all(p)));
            const bool landed = changed_at(p).tv_sec == second;
            const auto edited = read_all(p);
            ASSERT_TRUE(testing::wait_until_settled(j.folder));
            const WrittenDto again = j.written(left_out ? std::vector<std::string>{"p2.jpg", "p3.jpg"} : plan);
            EXPECT_EQ(read_all(p), edited) << "the edit was lost: " << write_json(CommitOutcome{again}).dump();
            EXPECT_EQ(again.refused.size(), 1u) << write_json(CommitOutcome{again}).dump();
            for (const auto& r : again.refused) {
                EXPECT_EQ(r.frame, "p1.jpg");
                EXPECT_EQ(r.why.why, FrameWhyDto::changed_since);
            }
            if (landed) break;
        }
    }
}

// Two photos of one size swapped in place in the second the scan read them
// keep their stamps (the swap's change time is set to that second as the
// file system keeps it, so that the case does not hang on the machine's
// pace): the next scan must read them again, not keep rows that name the
// other photo's camera and instant.
TEST(CoarseChangeTimes, PhotosSwappedInPlaceInTheSecondOfTheScanAreReadAgain) {
    const auto volume = one_second_volume();
    if (!volume) GTEST_SKIP() << "no one-second volume here: " << volume.error();
    const auto one = photo_shot("One", "2026:05:01 10:00:00");
    const auto two = photo_shot("Two", "2026:05:01 11:00:00");
    ASSERT_EQ(one.size(), two.size());
    int stale = 0;
    int tried = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string name = "swapped" + std::to_string(attempt);
        Job j((*volume)->root(), name);
        const fsys::path a = j.folder / "a.jpg";
        const fsys::path b = j.folder / "b.jpg";
        testing::write_file(a, one);
        testing::write_file(b, two);
        const struct timespec copied_a = changed_at(a);
        const struct timespec copied_b = changed_at(b);
        j.scanned();
        // Every read of the scan began before the photos had settled, as a
        // swap in the second they were copied in requires.
        if (settled_now(a)) continue;
        ++tried;
        const auto first = scan::disk::read_physical_index(j.dir);
        ASSERT_TRUE(first && first->contains("a.jpg") && first->contains("b.jpg"));
        const photo::PhotoMeta was_a = *first->at("a.jpg").meta;
        const photo::PhotoMeta was_b = *first->at("b.jpg").meta;
        ASSERT_NE(was_a.shot_at_ms, was_b.shot_at_ms);
        overwrite_in_place(a, two);
        overwrite_in_place(b, one);
        ASSERT_TRUE((*volume)->set_change_times({fsys::path(name) / "a.jpg"}, copied_a.tv_sec));
        ASSERT_TRUE((*volume)->set_change_times({fsys::path(name) / "b.jpg"}, copied_b.tv_sec));
        ASSERT_EQ(changed_at(a).tv_sec, copied_a.tv_sec);
        j.scanned();
        const auto rows = scan::disk::read_physical_index(j.dir);
        ASSERT_TRUE(rows);
        for (const auto& [photo, now] : {std::pair{"a.jpg", was_b}, std::pair{"b.jpg", was_a}}) {
            const auto& meta = rows->at(photo).meta;
            ASSERT_TRUE(meta) << photo;
            stale += meta->shot_at_ms != now.shot_at_ms || meta->body != now.body;
        }
    }
    EXPECT_GT(tried, 0) << "no scan ended before its photos had settled";
    EXPECT_EQ(stale, 0) << "stale photo rows in " << tried << " tries";
}

// A catalog kept by a build that kept stamps without waiting for files to
// settle: the digest of a photo's first part beside the stamp of the photo
// copied whole in that second, and a photo row of the part's size. Made
// here by scanning the part once it has settled and giving the finished
// file that change time again. The rescan must not take that digest for
// the whole photo: its row shows the stamp did not follow the copy.
TEST(CoarseChangeTimes, APartsDigestKeptBesideTheFinishedPhotosStampIsReadAgain) {
    const auto volume = one_second_volume();
    if (!volume) GTEST_SKIP() << "no one-second volume here: " << volume.error();
    const std::vector<std::uint8_t> whole = photo_of(512, 384);
    const std::vector<std::uint8_t> part(whole.begin(),
                                         whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 5));
    Job j((*volume)->root(), "older");
    const fsys::path p = j.folder / "p.jpg";
    testing::write_file(p, part);
    ASSERT_TRUE(testing::wait_until_settled(j.folder));
    j.scanned();
    const struct timespec kept = changed_at(p);
    {
        std::ofstream rest(p, std::ios::binary | std::ios::app);
        rest.write(reinterpret_cast<const char*>(whole.data() + part.size()),
                   static_cast<std::streamsize>(whole.size() - part.size()));
    }
    ASSERT_TRUE((*volume)->set_change_times({fsys::path("older") / "p.jpg"}, kept.tv_sec));
    ASSERT_EQ(changed_at(p).tv_sec, kept.tv_sec);
    j.scanned();
    const auto catalog = scan::Catalog::read(j.dir);
    ASSERT_TRUE(catalog && *catalog);
    EXPECT_EQ((*catalog)->sources.at("p.jpg").digest, embed::hex_sha256_of({Bytes(whole)}));
    const WrittenDto written = j.written({"p.jpg"});
    EXPECT_EQ(written.written, 1u) << refusals_of(written);
    const auto rows = ledger::Ledger::of(j.dir).latest_rows();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->at(p).before.sha256, embed::hex_sha256_of({Bytes(whole)})) << "the part read stood for it";
    j.put_back();
    EXPECT_EQ(read_all(p), whole);
}

// Photos copied in and scanned at once, before they settled: the first
// write pass writes every one of them, nothing having changed them, and
// their put-back gives each back byte for byte.
TEST(CoarseChangeTimes, PhotosCopiedInAndScannedAtOnceAreWrittenByTheFirstPass) {
    int mounted = 0;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const auto volume = testing::VolumeImage::mount(k.kind, 32);
        if (!volume) continue;
        ++mounted;
        Job j((*volume)->root(), "copied");
        std::vector<std::string> names;
        std::vector<std::vector<std::uint8_t>> copied;
        for (int i = 0; i < 12; ++i) {
            names.push_back("IMG_" + std::to_string(1000 + i) + ".jpg");
            copied.push_back(photo_of(32 + 8 * i, 24));
            testing::write_file(j.folder / names.back(), copied.back());
        }
        EXPECT_FALSE(settled_now(j.folder / names.back())) << "the scan did not begin moments after the copy";
        j.scanned();
        const WrittenDto written = j.written(names);
        EXPECT_EQ(written.written, names.size()) << refusals_of(written);
        EXPECT_TRUE(written.refused.empty()) << refusals_of(written);
        j.put_back();
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_all(j.folder / names[i]), copied[i]) << names[i];
    }
    if (mounted == 0) GTEST_SKIP() << "no volume of the test's own could be mounted here";
}

// Photos whose change times lie ten minutes ahead of this clock (written
// where the clock ran fast, or this clock stepped back since): any change
// from now on gives them a change time of the present, so after one scan the
// untouched ones are written, and one edited since is refused and keeps its
// edit.
TEST(CoarseChangeTimes, PhotosWhoseChangeTimesLieAheadAreWrittenAfterOneScan) {
    int mounted = 0;
    for (const Kind& k : kinds) {
        if (k.kind == testing::VolumeImage::Kind::tmpfs) continue;  // its inodes cannot be edited
        SCOPED_TRACE(k.name);
        const auto volume = testing::VolumeImage::mount(k.kind, 32);
        if (!volume) continue;
        ++mounted;
        Job j((*volume)->root(), "ahead");
        std::vector<std::string> names;
        std::vector<fsys::path> inside;
        std::vector<std::vector<std::uint8_t>> photos;
        for (int i = 0; i < 10; ++i) {
            names.push_back("IMG_" + std::to_string(2000 + i) + ".jpg");
            photos.push_back(photo_of(32 + 8 * i, 24));
            testing::write_file(j.folder / names.back(), photos.back());
            inside.push_back(fsys::path("ahead") / names.back());
        }
        const std::int64_t ahead_s = ledger::read_begins().tv_sec + 600;
        ASSERT_TRUE((*volume)->set_change_times(inside, ahead_s));
        for (const auto& name : names) ASSERT_EQ(changed_at(j.folder / name).tv_sec, ahead_s) << name;
        j.scanned();
        // One photo edited after the scan, in place and keeping its date.
        const fsys::path edited = j.folder / names.front();
        edit_in_place(edited, maker_byte(read_all(edited)));
        const auto edit = read_all(edited);
        const WrittenDto written = j.written(names);
        EXPECT_EQ(written.written, names.size() - 1) << refusals_of(written);
        ASSERT_EQ(written.refused.size(), 1u) << refusals_of(written);
        EXPECT_EQ(written.refused.front().frame, names.front());
        EXPECT_EQ(written.refused.front().why.why, FrameWhyDto::changed_since);
        EXPECT_EQ(read_all(edited), edit) << "the edit was lost";
        j.put_back();
        EXPECT_EQ(read_all(edited), edit) << "the edit was lost";
        for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(read_all(j.folder / names[i]), photos[i]) << names[i];
    }
    if (mounted == 0) GTEST_SKIP() << "no ext4 image of the test's own could be mounted here";
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::commit
