// Codes written into a job's photos, then the job scanned again: the
// version each write remembered is the photo's as it lies in place, so
// neither the scan's reconciliation with the ledger nor a digest asked for on
// demand (a thumbnail's, a preview's) opens a coded photo to hash it again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/tests/support/file_opens.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "net/tests/support/manual_clock.hpp"

namespace zev::commit {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;

// Takes one job through a first scan, a write pass and a second scan, and checks that the photos
// just written are not read again. Two counters watch for reads. While digests are asked for, a
// watch on the photo folder sees file opens, and during the scans a ledger wrapper notes each path
// passed to its open call. The digest recorded in each photo's latest row is kept after the pass
// and compared at the end with what the ledger remembers once the second scan is done.
constexpr JobId job{42};
const std::string login = "ann";

struct Quiet final : scan::Telling {
    void step(scan::ScanStep) override {}
};
struct Untold final : Telling {
    void step(const CommitStep&) override {}
};

// The job's ledger as the scan reads it, with the paths it was asked to open
// (to read and hash them whole) counted.
class CountedLedger final : public ledger::ScanLedger {
public:
    // The wrapper owns the real ledger but only refers to the set of names, so the set must
    // outlive it and keeps its counts when the wrapper is gone.
    CountedLedger(std::unique_ptr<ledger::ScanLedger> real, std::multiset<std::string>& opened)
        : real_(std::move(real)), opened_(opened) {}
    std::shared_ptr<const photo::LedgerSnapshot> snapshot() const override { return real_->snapshot(); }
    std::expected<void, std::string> load(std::optional<bool> catalogued) override { return real_->load(catalogued); }
    bool names(const fsys::path& path) const override { return real_->names(path); }
    bool knows(const fsys::path& path, std::string_view digest) const override { return real_->knows(path, digest); }
    std::optional<std::pair<scan_dir::FileStamp, std::string>> remembered(const fsys::path& path) const override {
        return real_->remembered(path);
    }
    std::expected<Opened, std::string> open(const fsys::path& path) const override {
        // Noted before the real call, so an open that fails counts too, and a photo opened twice
        // appears twice. Only the file name is kept, which tells photos apart here because they
        // all lie in one folder.
        opened_.insert(path.filename().string());
        return real_->open(path);
    }
    std::optional<std::string> origin_of(const fsys::path& path, const fsys::path& copy, std::string_view prefix,
                                         std::string_view carried) const override {
        return real_->origin_of(path, copy, prefix, carried);
    }
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> saved_header(
        std::string_view key) const override {
        return real_->saved_header(key);
    }
    void remember_version(const fsys::path& path, const std::optional<scan_dir::FileStamp>& stamp,
                          std::string_view digest) override {
        real_->remember_version(path, stamp, digest);
    }
    std::expected<void, std::string> keep_versions() override { return real_->keep_versions(); }
    std::expected<void, std::string> verify_current(const fsys::path& path, std::string_view digest) const override {
        return real_->verify_current(path, digest);
    }
    std::expected<void, std::string> save_header(std::string_view key, std::span<const std::uint8_t> bytes) override {
        return real_->save_header(key, bytes);
    }
    std::expected<void, std::string> append_rebased(const fsys::path& path, std::string_view digest,
                                                    std::string_view key, std::int64_t at_ms) override {
        return real_->append_rebased(path, digest, key, at_ms);
    }
    bool still_carries_codes() override { return real_->still_carries_codes(); }

private:
    std::unique_ptr<ledger::ScanLedger> real_;
    std::multiset<std::string>& opened_;
};

struct CountedRecords final : scan::JobRecords {
    scan::JobRecordsOnDisk real;
    // Mutable because the const ledger() below hands it out as a reference that the wrapper writes
    // to.
    mutable std::multiset<std::string> opened;
    const scan::WriteLedger& write_ledger() const override { return real.write_ledger(); }
    const scan::UploadRecord& upload_record() const override { return real.upload_record(); }
    std::unique_ptr<ledger::ScanLedger> ledger(const scan_dir::ScanDir& dir) const override {
        // Every ledger made here adds to the same set, so the names pile up from scan to scan
        // until the test clears them.
        return std::make_unique<CountedLedger>(real.ledger(dir), opened);
    }
};

TEST(CodedPhotos, NeitherARescanNorADigestOnDemandOpensThemAfterTheirCodesAreWritten) {
    testing::FixtureDir tmp;
    const fsys::path folder = tmp / "photos";
    fsys::create_directories(folder);
    // The scans' data goes beside the photo folder, not inside it, so the watch on that folder is
    // about photos alone.
    auto scans = scan::Scans::make(scan::Where::under(tmp / "data"));
    const scan_dir::ScanDir dir = *scan_dir::ScanDir::of(scans->where().scans, login, job);
    CountedRecords records;
    const scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
    // True only when the scan ran to its finish; any other answer gives false and stops the test
    // at its assertion.
    const auto scanned = [&](std::int64_t at_ms) {
        Quiet told;
        const scan::Scanned answer =
            scan::scan(*scans, login, job, told, inputs, records, ::zev::net::testing::ManualClock(at_ms));
        return std::holds_alternative<scan::Scanned::Finished>(answer.value);
    };

    PassInputs pass;
    pass.folder = folder;
    pass.embed = roster::Embed{"CODE=", 12};
    // Falls between the two scans, which run at 2'000 and 6'000, so the clock moves forward
    // through the whole test.
    pass.at_ms = 5'000;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        // The widths come out as 16, 24, 32, 40 and 48 at height 16, so no two photos share a
        // picture size, nor does the 48 by 24 one added below.
        testing::write_file(folder / name, testing::encode_jpeg(16 + 8 * i, 16));
        // Photo p0.jpg gets code c0 and subject 1, p4.jpg gets code c4 and subject 5.
        pass.frames.push_back({name, {AccessCode::make("c" + std::to_string(i)).value()}});
        pass.subjects[name].insert(SubjectId{i + 1});
    }
    // Has no frame in the pass, so it stays without codes. The rescan must not open it through the
    // ledger either, as the expected set is empty.
    testing::write_file(folder / "untouched.jpg", testing::encode_jpeg(48, 24));
    // Comes after the last photo is made, so the wait covers all six.
    ASSERT_TRUE(testing::wait_until_settled(folder));
    {
        // The scan call is given no folder, only login and job, so this file has to name the
        // folder before the first scan runs.
        scan::ScanFile file;
        file.folder = folder;
        file.bound_at_ms = 1'000;
        file.state = scan::Persisted{scan::Persisted::Bound{}};
        file.first_scan = true;
        ASSERT_TRUE(scan::disk::write_scan_file(dir, file));
    }
    ASSERT_TRUE(scanned(2'000));

    {
        // This ledger ends with its block and later steps make their own, so a version held only
        // in this object would not be found by them.
        const auto ledger = ledger::Ledger::of(dir);
        Untold told;
        const auto written = write_pass(ledger, pass, told);
        ASSERT_TRUE(written);
        // All five must be written: a photo left as it was would let the checks below pass without
        // testing a coded one.
        ASSERT_EQ(written->written, pass.frames.size());
        ASSERT_TRUE(written->refused.empty());
    }

    // A digest asked for on demand comes from the version the write remembered.
    std::map<std::string, std::string> written;
    {
        // Starts after the pass has ended, so the opens made by the writes themselves are not
        // counted.
        testing::FileOpens opens(folder);
        // Without a working watch the set of opens would be empty whatever happened, and the check
        // below would prove nothing.
        ASSERT_TRUE(opens.watching());
        const auto ledger = ledger::Ledger::of(dir);
        const auto latest = ledger.latest_rows();
        ASSERT_TRUE(latest);
        for (const auto& frame : pass.frames) {
            const fsys::path path = folder / frame.photo;
            // The digest of the photo as written, taken from its row instead of from the file,
            // since hashing the file here would itself be an open.
            written[frame.photo] = latest->at(path).after.sha256;
            EXPECT_EQ(ledger.current_digest(path), written[frame.photo]) << frame.photo;
        }
        EXPECT_EQ(opens.taken(), std::multiset<std::string>{}) << "a coded photo was read for its digest";
    }

    // Drops what the first scan opened, so only the rescan is judged.
    records.opened.clear();
    ASSERT_TRUE(scanned(6'000));
    EXPECT_EQ(records.opened, std::multiset<std::string>{}) << "the rescan opened a coded photo through the ledger";
    // Read after the rescan, so this also fails if the rescan forgot a photo's version or replaced
    // its digest with another.
    const auto ledger = ledger::Ledger::of(dir);
    for (const auto& [photo, sha256] : written) {
        const auto known = ledger.remembered(folder / photo);
        ASSERT_TRUE(known) << photo;
        EXPECT_EQ(known->sha256, sha256) << photo;
    }
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::commit
