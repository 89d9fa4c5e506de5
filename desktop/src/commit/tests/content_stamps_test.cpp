// The written count on a volume without stable inode numbers (vfat, on an
// image of the test's own), where a file's stamp is the digest of its whole
// content: after the first count, a count reads no photo bytes while every
// write or put-back was put in place, and reads only the photo whose
// replacement failed, which counts as it lies, also in a fresh process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "desktop/src/commit/restore.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/tests/support/file_opens.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"

namespace zev::commit {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;

struct Untold final : Telling {
    void step(const CommitStep&) override {}
};

// The bytes this process has read so far, by any read call ("rchar").
std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "/proc/self/io tells no rchar";
    return 0;
}

// The committed count and the bytes it read, counted in a process of its own
// that starts from what the scan directory holds.
struct Counted {
    std::uint64_t committed = 0;
    std::uint64_t read = 0;
};
Counted counted_in_a_fresh_process(const scan_dir::ScanDir& dir) {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const std::uint64_t before = bytes_read();
        Counted out;
        out.committed = committed_under(dir);
        out.read = bytes_read() - before;
        const bool sent = ::write(ends[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    Counted out;
    const bool got = child > 0 && ::read(ends[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::close(ends[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the counting process failed";
    return out;
}

TEST(ContentStamps, ACountAfterTheFirstReadsOnlyThePhotoWhoseReplacementFailed) {
    auto volume = testing::VolumeImage::mount(testing::VolumeImage::Kind::vfat, 96);
    if (!volume) volume = testing::VolumeImage::mount(testing::VolumeImage::Kind::ramfs, 0);
    if (!volume) GTEST_SKIP() << "no volume without stable inode numbers here: " << volume.error();
    const fsys::path folder = (*volume)->root() / "photos";
    fsys::create_directories(folder);
    ASSERT_FALSE(scan_dir::has_stable_inodes(folder));
    testing::FixtureDir tmp;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(tmp / "scan");
    {
        scan::ScanFile file;
        file.folder = folder;
        file.state.value = scan::Persisted::Scanned{1'000};
        ASSERT_TRUE(scan::disk::write_scan_file(dir, file));
    }

    // 200 photos, each a picture of its own.
    constexpr int photos = 200;
    PassInputs pass;
    pass.folder = folder;
    pass.embed = roster::Embed{"CODE=", 12};
    pass.at_ms = 5'000;
    std::uint64_t smallest = UINT64_MAX;
    for (int i = 0; i < photos; ++i) {
        testing::Exif exif;
        exif.make = "Zevcam";
        exif.serial = std::to_string(1'000 + i);
        const std::string name = "p" + std::to_string(1'000 + i) + ".jpg";
        const testing::Bytes bytes =
            testing::make_jpeg({.exif = exif, .image = testing::encode_jpeg(640 + i, 480, 95)});
        smallest = std::min<std::uint64_t>(smallest, bytes.size());
        testing::write_file(folder / name, bytes);
        pass.frames.push_back({name, {AccessCode::make("c" + std::to_string(i)).value()}});
        pass.subjects[name].insert(SubjectId{i + 1});
    }

    // The first batch's rows appended, one of its photos loses its staged copy:
    // its replacement fails after its row.
    fsys::path failed;
    {
        auto ledger = ledger::Ledger::of(dir);
        std::atomic<bool> once{false};
        ledger.on_step = [&](ledger::Step step) {
            if (step != ledger::Step::row_appended || once.exchange(true)) return;
            for (const auto& entry : fsys::directory_iterator(folder)) {
                const std::string name = entry.path().filename().native();
                if (!name.ends_with(".zev-writing")) continue;
                failed = folder / name.substr(1, name.find(".jpg.") + 3);
                fsys::remove(entry.path());
                return;
            }
        };
        Untold told;
        const auto written = write_pass(ledger, pass, told);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->written, static_cast<std::uint32_t>(photos - 1))
            << write_json(CommitOutcome{*written}).dump().substr(0, 400);
        ASSERT_FALSE(failed.empty());
    }

    EXPECT_EQ(committed_under(dir), static_cast<std::uint64_t>(photos - 1));
    testing::FileOpens opens(folder);
    ASSERT_TRUE(opens.watching());
    const std::uint64_t before = bytes_read();
    EXPECT_EQ(committed_under(dir), static_cast<std::uint64_t>(photos - 1));
    const std::uint64_t read = bytes_read() - before;
    EXPECT_EQ(opens.taken(), std::multiset<std::string>{failed.filename().native()});
    std::uint64_t ledger_files = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file()) ledger_files += entry.file_size();
    std::cout << "a count after the first read " << read << " bytes: the photo whose replacement failed holds "
              << fsys::file_size(failed) << ", the scan directory's files " << ledger_files << ", each photo at least "
              << smallest << "\n";

    // The plan written again puts the failed photo in place: then a count
    // after the first opens no photo at all.
    {
        const auto ledger = ledger::Ledger::of(dir);
        Untold told;
        const auto again = write_pass(ledger, pass, told);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->written, static_cast<std::uint32_t>(photos));
    }
    EXPECT_EQ(committed_under(dir), static_cast<std::uint64_t>(photos));
    (void)opens.taken();
    const std::uint64_t whole_before = bytes_read();
    EXPECT_EQ(committed_under(dir), static_cast<std::uint64_t>(photos));
    const std::uint64_t whole_read = bytes_read() - whole_before;
    EXPECT_EQ(opens.taken(), std::multiset<std::string>{});
    std::cout << "with every photo written, a count after the first read " << whole_read << " bytes\n";
}

// 200 photos written and put back, one of the put-backs failing after its row
// was appended: the count reads only that photo, which still counts as
// carrying its codes, here and in a fresh process; once Put Back has put it
// back too, a count reads no photo at all.
TEST(ContentStamps, ACountAfterTheFirstReadsNoPutBackPhoto) {
    auto volume = testing::VolumeImage::mount(testing::VolumeImage::Kind::vfat, 32);
    if (!volume) volume = testing::VolumeImage::mount(testing::VolumeImage::Kind::ramfs, 0);
    if (!volume) GTEST_SKIP() << "no volume without stable inode numbers here: " << volume.error();
    const fsys::path folder = (*volume)->root() / "photos";
    fsys::create_directories(folder);
    ASSERT_FALSE(scan_dir::has_stable_inodes(folder));
    testing::FixtureDir tmp;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(tmp / "scan");
    {
        scan::ScanFile file;
        file.folder = folder;
        file.state.value = scan::Persisted::Scanned{1'000};
        ASSERT_TRUE(scan::disk::write_scan_file(dir, file));
    }
    constexpr int photos = 200;
    PassInputs pass;
    pass.folder = folder;
    pass.embed = roster::Embed{"CODE=", 12};
    pass.at_ms = 5'000;
    std::vector<fsys::path> paths;
    for (int i = 0; i < photos; ++i) {
        testing::Exif exif;
        exif.make = "Zevcam";
        exif.serial = std::to_string(1'000 + i);
        const std::string name = "p" + std::to_string(1'000 + i) + ".jpg";
        // Small, and each a picture of its own: without a catalog a photo's
        // picture data names its backup.
        const testing::Bytes image = testing::encode_jpeg(16 + 8 * (i % 20), 8 + 8 * (i / 20));
        testing::write_file(folder / name, testing::make_jpeg({.exif = exif, .image = image}));
        pass.frames.push_back({name, {AccessCode::make("c" + std::to_string(i)).value()}});
        pass.subjects[name].insert(SubjectId{i + 1});
        paths.push_back(folder / name);
    }
    {
        const auto ledger = ledger::Ledger::of(dir);
        Untold told;
        const auto written = write_pass(ledger, pass, told);
        ASSERT_TRUE(written);
        ASSERT_EQ(written->written, static_cast<std::uint32_t>(photos));
    }

    // Every photo put back; one of them loses its staged copy once the first
    // batch's rows are appended, so its put-back fails after its row.
    fsys::path failed;
    {
        auto ledger = ledger::Ledger::of(dir);
        std::atomic<bool> once{false};
        ledger.on_step = [&](ledger::Step step) {
            if (step != ledger::Step::row_appended || once.exchange(true)) return;
            for (const auto& entry : fsys::directory_iterator(folder)) {
                const std::string name = entry.path().filename().native();
                if (!name.ends_with(".zev-writing")) continue;
                failed = folder / name.substr(1, name.find(".jpg.") + 3);
                fsys::remove(entry.path());
                return;
            }
        };
        const auto back = ledger.restore_job(paths, 6'000);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::ranges::count_if(*back, [](const auto& one) { return !one.has_value(); }), 1);
        ASSERT_TRUE(ledger.keep_versions());
        ASSERT_FALSE(failed.empty());
    }

    EXPECT_EQ(committed_under(dir), 1u);
    testing::FileOpens opens(folder);
    ASSERT_TRUE(opens.watching());
    std::uint64_t before = bytes_read();
    EXPECT_EQ(committed_under(dir), 1u);
    const std::uint64_t read_with_failed = bytes_read() - before;
    EXPECT_EQ(opens.taken(), std::multiset<std::string>{failed.filename().native()});
    const Counted fresh_with_failed = counted_in_a_fresh_process(dir);
    EXPECT_EQ(fresh_with_failed.committed, 1u);
    EXPECT_EQ(opens.taken(), std::multiset<std::string>{failed.filename().native()});

    // Put Back as the command runs it puts the failed photo back.
    {
        Untold told;
        const RestoreOutcome outcome = restore(dir, told, 7'000);
        const auto* restored = std::get_if<RestoredDto>(&outcome.value);
        ASSERT_NE(restored, nullptr) << write_json(outcome).dump();
        EXPECT_EQ(restored->restored, 1u) << write_json(outcome).dump();
        EXPECT_TRUE(restored->refused.empty()) << write_json(outcome).dump();
    }
    EXPECT_EQ(committed_under(dir), 0u);
    (void)opens.taken();
    before = bytes_read();
    EXPECT_EQ(committed_under(dir), 0u);
    const std::uint64_t read_after = bytes_read() - before;
    EXPECT_EQ(opens.taken(), std::multiset<std::string>{});
    const Counted fresh_after = counted_in_a_fresh_process(dir);
    EXPECT_EQ(fresh_after.committed, 0u);
    EXPECT_EQ(opens.taken(), std::multiset<std::string>{});
    std::cout << "put back but one: a count after the first read " << read_with_failed << " bytes ("
              << fresh_with_failed.read << " in a fresh process), the failed photo holding " << fsys::file_size(failed)
              << "; all put back: " << read_after << " (" << fresh_after.read << " in a fresh process)\n";
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::commit
