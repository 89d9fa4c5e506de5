/*
 * Follows one upload record through its life in a single directory: absent, under way, ended with
 * a frame left, then unreadable. A ledger appends the events and the same view reads them back
 * after each step, so the view has to see what was written since its last call.
 */
#include "desktop/src/scan/upload_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/src/upload_record/upload_ledger.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan {

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using fs::testing::spit;
using fs::testing::TempDir;
using upload::ledger::Event;
using upload::ledger::Settled;
using upload::ledger::UploadLedger;

Event::Sending sending(std::string frame) {
    return Event::Sending{std::move(frame), provider::AlbumId{1}, "n.jpg",      "d",         {1, 1},
                          {1, 1},           std::nullopt,         std::nullopt, std::nullopt};
}

std::vector<Event> events(std::initializer_list<Event> list) { return list; }

TEST(UploadRecordView, ScanDirectoryViewReadsTheRecord) {
    TempDir dir;
    UploadRecordOnDisk view;
    auto scan_dir = ScanDir::at(dir.path());
    EXPECT_FALSE(view.holds(scan_dir));
    EXPECT_TRUE(view.frame_ids(scan_dir)->empty());
    UploadLedger(dir.path()).append(events({Event::Begun{}, sending("b"), sending("a")}), 1).value();
    EXPECT_TRUE(view.holds(scan_dir));
    EXPECT_EQ(view.keeps(scan_dir, std::nullopt), (Kept{Kept::Why::under_way, {}}));
    // Appended as "b" then "a", but returned in sorted order.
    EXPECT_EQ(view.frame_ids(scan_dir).value(), (std::vector<std::string>{"a", "b"}));
    UploadLedger(dir.path()).append(events({Event::Ended{Settled::read_back, {"a"}, {}}}), 2).value();
    EXPECT_EQ(view.keeps(scan_dir, std::nullopt), (Kept{Kept::Why::left_work, {0, 1}}));
    // The baseline equals what is left, so there is nothing new to keep the job for; with no
    // baseline the same record does.
    EXPECT_EQ(view.keeps(scan_dir, UploadLeft{0, 1}), std::nullopt);
    // An unreadable record still keeps the job, and asking for its frames is an error, not an
    // empty list.
    spit(dir / "upload.jsonl", "x\n");
    EXPECT_EQ(view.keeps(scan_dir, std::nullopt), (Kept{Kept::Why::unreadable, {}}));
    EXPECT_FALSE(view.frame_ids(scan_dir));
}

}  // namespace
}  // namespace zev::scan
