// A coded photo renamed or copied within a catalogued job, the job scanned
// again, then Put Back, with or without a write pass between: Put Back gives
// each file what it held before any code was written, the copy the original
// of the photo it was copied from, and leaves no code in any of them; no
// photo that nothing changed is refused as changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/src/commit/restore.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/ledger.hpp"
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
constexpr std::string_view prefix = "CODE=";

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

bool holds_a_code(const std::vector<std::uint8_t>& bytes) {
    return std::ranges::search(bytes, prefix).begin() != bytes.end();
}

std::vector<std::uint8_t> photo_of(int width, const std::string& serial) {
    testing::Exif exif;
    exif.make = "Zevcam";
    exif.serial = serial;
    exif.date_time_original = "2026:05:01 10:00:00";
    return testing::make_jpeg({.exif = exif, .image = testing::encode_jpeg(width, 24)});
}

// A catalogued job whose photo folder lies in `root`, scanned and written as
// the application does.
struct Job {
    Job(const fsys::path& root, const std::string& name) : folder(root / name) {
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
        ASSERT_TRUE(testing::wait_until_settled(folder));
        Quiet told;
        const scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, std::string(prefix), false, false}};
        at_ms += 1'000;
        const scan::Scanned answer =
            scan::scan(*scans, login, job, told, inputs, records, ::zev::net::testing::ManualClock(at_ms));
        EXPECT_TRUE(std::holds_alternative<scan::Scanned::Finished>(answer.value)) << write_json(answer).dump();
    }

    // Each named photo's own code written into it; the photos the ledger
    // names and the plan leaves out taken out.
    WrittenDto written(const std::vector<std::string>& names) {
        PassInputs pass;
        pass.folder = folder;
        pass.embed = roster::Embed{std::string(prefix), 12};
        at_ms += 1'000;
        pass.at_ms = at_ms;
        for (const std::string& name : names) {
            pass.frames.push_back({name, {AccessCode::make("k" + name.substr(4, 4)).value()}});
            pass.subjects[name].insert(SubjectId{std::stoi(name.substr(4, 4))});
        }
        const auto ledger = ledger::Ledger::of(dir);
        Untold told;
        auto out = write_pass(ledger, pass, told);
        EXPECT_TRUE(out);
        return out ? *out : WrittenDto{};
    }

    RestoreOutcome put_back() {
        Untold told;
        at_ms += 1'000;
        return restore(dir, told, at_ms);
    }

    testing::FixtureDir tmp;
    fsys::path folder;
    std::unique_ptr<scan::Scans> scans;
    scan_dir::ScanDir dir = scan_dir::ScanDir::at({});
    scan::JobRecordsOnDisk records;
    std::int64_t at_ms = 10'000;
};

std::string text_of(const WrittenDto& written) { return write_json(CommitOutcome{written}).dump(); }

void cases_on(const fsys::path& root) {
    struct Case {
        std::string name;
        bool copied;        // else renamed
        bool pass_between;  // a write pass of the plan without the new name, before Put Back
    };
    const Case cases[] = {
        {"renamed-then-put-back", false, false},
        {"copied-then-put-back", true, false},
        {"renamed-written-then-put-back", false, true},
        {"copied-written-then-put-back", true, true},
    };
    const std::vector<std::string> names = {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job j(root, c.name);
        std::map<std::string, std::vector<std::uint8_t>> originals;
        for (std::size_t i = 0; i < names.size(); ++i) {
            originals[names[i]] = photo_of(32 + 8 * static_cast<int>(i), names[i]);
            testing::write_file(j.folder / names[i], originals[names[i]]);
        }
        j.scanned();
        const WrittenDto first = j.written(names);
        ASSERT_EQ(first.written, 3u) << text_of(first);
        ASSERT_TRUE(holds_a_code(read_all(j.folder / "IMG_0002.jpg")));

        std::vector<std::string> plan = names;
        if (c.copied) {
            fsys::copy_file(j.folder / "IMG_0002.jpg", j.folder / "IMG_0099.jpg");
        } else {
            fsys::rename(j.folder / "IMG_0002.jpg", j.folder / "IMG_0099.jpg");
            originals.erase("IMG_0002.jpg");
            plan.erase(plan.begin() + 1);
        }
        originals["IMG_0099.jpg"] = photo_of(40, "IMG_0002.jpg");
        ASSERT_TRUE(holds_a_code(read_all(j.folder / "IMG_0099.jpg")));
        j.scanned();
        if (c.pass_between) {
            const WrittenDto again = j.written(plan);
            EXPECT_TRUE(again.refused.empty()) << text_of(again);
            EXPECT_EQ(again.putBack, 1u) << text_of(again);
            EXPECT_FALSE(holds_a_code(read_all(j.folder / "IMG_0099.jpg"))) << text_of(again);
        }

        const RestoreOutcome outcome = j.put_back();
        const auto* back = std::get_if<RestoredDto>(&outcome.value);
        ASSERT_NE(back, nullptr) << write_json(outcome).dump();
        EXPECT_TRUE(back->refused.empty()) << write_json(outcome).dump();
        EXPECT_EQ(back->restored, static_cast<std::uint32_t>(originals.size())) << write_json(outcome).dump();
        for (const auto& [name, bytes] : originals) {
            const auto now = read_all(j.folder / name);
            EXPECT_FALSE(holds_a_code(now)) << name << " carries a code after " << write_json(outcome).dump();
            EXPECT_TRUE(now == bytes) << name << " is not what it held before any code was written";
        }
        EXPECT_EQ(committed_under(j.dir), 0u);
        EXPECT_TRUE(written_under(j.dir, j.folder, {}).empty());

        // The job scanned and written again: every photo is written, none is
        // refused, and Put Back gives every one its original again.
        j.scanned();
        const WrittenDto rewritten = j.written(plan);
        EXPECT_TRUE(rewritten.refused.empty()) << text_of(rewritten);
        EXPECT_EQ(rewritten.written, static_cast<std::uint32_t>(plan.size())) << text_of(rewritten);
        const RestoreOutcome again = j.put_back();
        const auto* back_again = std::get_if<RestoredDto>(&again.value);
        ASSERT_NE(back_again, nullptr) << write_json(again).dump();
        EXPECT_TRUE(back_again->refused.empty()) << write_json(again).dump();
        for (const auto& [name, bytes] : originals) EXPECT_TRUE(read_all(j.folder / name) == bytes) << name;
    }
}

// With the header backups lost, neither the photo nor its copy can be given
// its original: each is refused as having no way back, keeps its bytes, and
// none is told restored.
TEST(CodedCopies, ACopyWhoseOriginalsBackupIsLostIsRefusedAsHavingNoWayBack) {
    testing::FixtureDir tmp;
    Job j(tmp.path(), "lost");
    testing::write_file(j.folder / "IMG_0002.jpg", photo_of(40, "IMG_0002.jpg"));
    j.scanned();
    ASSERT_EQ(j.written({"IMG_0002.jpg"}).written, 1u);
    fsys::copy_file(j.folder / "IMG_0002.jpg", j.folder / "IMG_0099.jpg");
    const auto coded = read_all(j.folder / "IMG_0002.jpg");
    j.scanned();
    fsys::remove_all(j.dir.file(ledger::headers_dir));

    const RestoreOutcome outcome = j.put_back();
    const auto* back = std::get_if<RestoredDto>(&outcome.value);
    ASSERT_NE(back, nullptr) << write_json(outcome).dump();
    EXPECT_EQ(back->restored, 0u) << write_json(outcome).dump();
    ASSERT_EQ(back->refused.size(), 2u) << write_json(outcome).dump();
    for (const auto& r : back->refused) EXPECT_EQ(r.why.why, FrameWhyDto::no_way_back) << r.frame;
    for (const char* name : {"IMG_0002.jpg", "IMG_0099.jpg"}) EXPECT_TRUE(read_all(j.folder / name) == coded) << name;
}

TEST(CodedCopies, PutBackLeavesNoCodeInARenamedOrCopiedPhoto) {
    testing::FixtureDir tmp;
    cases_on(tmp.path());
}

// The same on a volume without stable inode numbers, where a file's stamp is
// the digest of its content.
TEST(CodedCopies, PutBackLeavesNoCodeInARenamedOrCopiedPhotoOnAVolumeWithoutStableInodes) {
    auto volume = testing::VolumeImage::mount(testing::VolumeImage::Kind::vfat, 32);
    if (!volume) volume = testing::VolumeImage::mount(testing::VolumeImage::Kind::ramfs, 0);
    if (!volume) GTEST_SKIP() << "no volume without stable inode numbers here: " << volume.error();
    cases_on((*volume)->root());
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::commit
