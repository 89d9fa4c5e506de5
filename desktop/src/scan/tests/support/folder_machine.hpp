#pragma once

// A scans folder for one job of one login, its names roster in place, with
// the records beside it the tests set up: the tests that bind photo folders
// to the job, and those that hide its photos, start from it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/scan/folders.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan::folder_fixture {

inline const std::string login = "ann";
inline constexpr JobId job{42};

// An upload record whose ended upload left photos to fix.
class LeftWork final : public UploadRecord {
public:
    std::optional<Kept> kept;
    UploadLeft left;
    std::optional<Kept> keeps(const scan_dir::ScanDir&, std::optional<UploadLeft> baseline) const override {
        if (kept) return kept;
        const UploadLeft asked = baseline.value_or(UploadLeft{});
        if (left.to_fix > asked.to_fix || left.failed > asked.failed) return Kept{Kept::Why::left_work, left};
        return std::nullopt;
    }
    bool holds(const scan_dir::ScanDir&) const override { return kept.has_value(); }
    DiskResult<std::vector<std::string>> frame_ids(const scan_dir::ScanDir&) const override {
        return std::vector<std::string>{"a.jpg", "gone.jpg"};
    }
};

struct Records final : JobRecords {
    JobRecordsOnDisk base;
    LeftWork upload;
    const WriteLedger& write_ledger() const override { return base.write_ledger(); }
    const UploadRecord& upload_record() const override { return upload; }
    std::unique_ptr<ledger::ScanLedger> ledger(const scan_dir::ScanDir& dir) const override { return base.ledger(dir); }
};

struct Machine {
    fs::testing::TempDir tmp;
    std::unique_ptr<Scans> scans = Scans::make(Where::under(tmp / "data"));
    scan_dir::ScanDir dir = *scan_dir::ScanDir::of(scans->where().scans, login, job);
    Records records;

    Machine() { roster(job); }
    void roster(JobId which) const {
        fs::testing::spit(scans->where().rosters / login / (to_string(which) + ".roster"), "sealed");
    }
    std::filesystem::path folder(const std::string& name) const {
        std::filesystem::create_directories(tmp / name);
        return std::filesystem::canonical(tmp / name);
    }
    Bound bind(std::vector<std::filesystem::path> paths, std::int64_t stamp = 5000) {
        return bind_folder(*scans, login, job, paths, std::nullopt, stamp, records);
    }
    std::string file(std::string_view name) const { return fs::testing::slurp(dir.file(name)); }
};

}  // namespace zev::scan::folder_fixture
