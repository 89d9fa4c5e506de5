/*
 * Drives the real upload record and scan directory code against a temporary directory made for the
 * test and removed after it. The one test walks a single job through its states in order, each
 * step building on the files the previous ones left.
 */
#include "desktop/src/retention/scan_directories.hpp"
#include "desktop/src/scan/upload_record.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace zev::retention {
namespace ZEV_TEST_FILE {

using store::retention::ScanClearing;

class ScanDirectoriesOnDiskTest : public ::testing::Test {
protected:
    ScanDirectoriesOnDiskTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zev-retention-XXXXXX").string();
        // mkdtemp writes the name it made over the X's, so it needs a writable string.
        root = ::mkdtemp(pattern.data());
    }
    ~ScanDirectoriesOnDiskTest() override { std::filesystem::remove_all(root); }
    static void put(const std::filesystem::path& path, std::string_view text = "") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path root;
    // Declared before `scans`, which keeps a reference to it and so must be built after it and
    // destroyed first.
    scan::UploadRecordOnDisk record;
    ScanDirectoriesOnDisk scans{record, 1};
};

TEST_F(ScanDirectoriesOnDiskTest, ClearsTilesUnlessTheUploadRecordKeepsThem) {
    const auto job = root / "anna" / "7";
    EXPECT_EQ(scans.clear_regenerable(job).kind, ScanClearing::Kind::nothing_to_clear);
    put(job / "photos.jsonl");
    EXPECT_EQ(scans.clear_regenerable(job).kind, ScanClearing::Kind::nothing_to_clear);
    EXPECT_FALSE(scans.upload_keeps(job));

    put(job / "thumbs" / "a.jpg");
    put(job / "upload.jsonl", "{\"record\":1}\n");
    EXPECT_TRUE(scans.upload_keeps(job));
    EXPECT_EQ(scans.clear_regenerable(job).kind, ScanClearing::Kind::kept);
    EXPECT_TRUE(std::filesystem::exists(job / "thumbs"));

    // With the upload record gone the same tiles may be cleared, but `photos.jsonl` must survive.
    std::filesystem::remove(job / "upload.jsonl");
    EXPECT_EQ(scans.clear_regenerable(job).kind, ScanClearing::Kind::cleared);
    EXPECT_FALSE(std::filesystem::exists(job / "thumbs"));
    EXPECT_TRUE(std::filesystem::exists(job / "photos.jsonl"));
}

}  // namespace
}  // namespace zev::retention
