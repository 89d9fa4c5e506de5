/*
 * Builds a diagnostics report from an outbox on disk and readings set by hand, and compares its
 * JSON with a golden file. The same readings are then changed step by step, first to a sparser
 * report and then to one that fails. Each step starts from what the one before left, so their
 * order matters.
 */
#include "desktop/src/update/diagnostics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/src/usage/outbox.hpp"

namespace zev::update {
namespace ZEV_TEST_FILE {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing golden file shows up as a
// mismatch.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

usage::UsageReport job(std::int64_t job_id) {
    usage::JobUsage u;
    u.photos = 3;
    return usage::report(std::move(u), "gotphoto", 12, job_id, 1700, usage::Finish::committed());
}

TEST(Diagnostics, ReportOfAFixtureDataDirectoryMatchesTheGoldenFile) {
    // The process id keeps test runs going on side by side out of each other's folder; the removal
    // clears what an earlier run may have left.
    const fs::path data = fs::temp_directory_path() / ("zev-diagnostics-" + std::to_string(::getpid()));
    fs::remove_all(data);
    // The outbox: two readable reports waiting and one file that is not one.
    const auto outbox = usage::Pending::of(data / "Usage");
    ASSERT_TRUE(outbox.stage(job(4242)));
    ASSERT_TRUE(outbox.stage(job(4243)));
    // A file stream creates no folders, so this comes after the reports are staged.
    std::ofstream(data / "Usage" / ".unfiled" / "broken.json") << "{";

    DiagnosticsReadings readings;
    readings.app_version = "1.4.0-beta.2+77";
    readings.updates = UpdateChecking{UpdateChecking::Checks{"https://updates.zev.app/desktop/latest.json"}};
    readings.api_url = "https://api.zev.app";
    readings.roster_key = wire::RosterKeyStatus::preexisting();
    store::retention::Pass pass;
    pass.erased = 2;
    pass.held = 5;
    pass.scans_held = 1;
    readings.retention = store::retention::PassStatus{store::retention::PassStatus::Ran{pass}};
    readings.device_key = wire::DeviceKeyStatus::not_yet();
    readings.scans = {scan::ScanCountsDto{4242, 120, 1, 2, 3, 0, 4, 95000}};
    readings.last_scan_fault = "Permission denied";
    readings.pending_usage = outbox.count();

    auto report = diagnostics(readings);
    ASSERT_TRUE(report);
    const fs::path golden = fs::path(ZEV_SOURCE_DIR) / "desktop/src/update/tests/golden/diagnostics.json";
    // `dump` ends without a line feed, while the golden file has one.
    EXPECT_EQ(wire::to_json(*report).dump(2) + "\n", slurp(golden));

    // While the pass runs and nobody is signed in.
    readings.retention.reset();
    readings.scans.clear();
    readings.last_scan_fault.reset();
    // 2^40 does not fit 32 bits; the report is expected to cap it at 2^32 - 1, which is
    // 4294967295.
    readings.pending_usage = 1ull << 40;
    readings.updates = UpdateChecking{UpdateChecking::NoKey{}};
    auto early_report = diagnostics(readings);
    ASSERT_TRUE(early_report);
    json::Out early = wire::to_json(*early_report);
    // A missing reading is written as null, whereas an empty list of scans stays an empty array.
    EXPECT_EQ(early["retention"], nullptr);
    EXPECT_EQ(early["colleagues"], nullptr);
    EXPECT_EQ(early["scans"], json::Out::array());
    EXPECT_EQ(early["pendingUsage"], 4294967295u);
    EXPECT_EQ(early["updates"].dump(), R"({"state":"no-key"})");

    // Unlike the readings cleared above, a missing roster key status fails the whole report.
    readings.roster_key.reset();
    auto failed = diagnostics(readings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(wire::to_json(to_wire(failed.error())).dump(), R"({"fault":"mint-never-answered"})");
    fs::remove_all(data);
}

}  // namespace
}  // namespace zev::update
