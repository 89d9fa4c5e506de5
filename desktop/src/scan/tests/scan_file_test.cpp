/*
 * Checks the text form of the scan record: its exact pretty-printed layout, what is left out once
 * a scan has finished, which variations read, and how an older record is filled in. Records go
 * through `scan_file::to_text`, which can fail, and come back through `scan_file::from_text`.
 */
#include "desktop/src/scan/scan_file.hpp"
#include "core/saturating/saturating.hpp"

#include <gtest/gtest.h>

namespace zev::scan {
namespace ZEV_TEST_FILE {

TEST(ScanFileText, NewBindingWritesPrettyWithoutFinalLineBreak) {
    ScanFile file;
    file.folder = "/P/Job \"1\"";
    file.bound_at_ms = 1700;
    file.first_scan = true;
    // The two optional times are unset and have no key. Quotes in the folder are escaped, and the
    // text ends at the brace.
    const std::string expected = R"({
  "version": 2,
  "folder": "/P/Job \"1\"",
  "bound_at_ms": 1700,
  "state": {
    "state": "bound"
  },
  "counts": {
    "photos": 0,
    "skipped_backups": 0,
    "skipped_other": 0,
    "unreadable_dirs": 0
  },
  "first_scan": true
})";
    auto text = scan_file::to_text(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, expected);
    EXPECT_EQ(scan_file::from_text(*text), file);
}

TEST(ScanFileText, ScannedRecordDropsHeldAndFirstScan) {
    ScanFile file;
    file.folder = "/P";
    file.state = Persisted{Persisted::Scanned{50}};
    file.first_scanned_at_ms = 40;
    file.held_finished_at_ms = 30;
    file.first_scan = true;
    auto text = scan_file::to_text(file).value();
    EXPECT_EQ(text.find("held_finished_at_ms"), std::string::npos);
    // The closing quote is part of the search, because `first_scan` alone would also be found
    // inside `first_scanned_at_ms`.
    EXPECT_EQ(text.find("first_scan\""), std::string::npos);
    auto back = scan_file::from_text(text);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->first_scan);
    EXPECT_FALSE(back->held_finished_at_ms);
    EXPECT_EQ(back->first_scanned_at_ms, 40);

    // With the optional times and the flag cleared, nothing is left for the writer to drop, so
    // this record must come back equal.
    ScanFile scanning = file;
    scanning.state = Persisted{Persisted::Scanning{60}};
    scanning.first_scanned_at_ms.reset();
    scanning.held_finished_at_ms.reset();
    scanning.first_scan = false;
    auto scanning_text = scan_file::to_text(scanning).value();
    EXPECT_EQ(scanning_text.find("_at_ms\": 40"), std::string::npos);
    EXPECT_EQ(scan_file::from_text(scanning_text), scanning);
}

TEST(ScanFileText, ReadingRules) {
    // `unreadable_dirs` is left out on purpose and must read as 0, whereas a missing
    // `skipped_other` is refused below.
    const std::string counts = R"("counts":{"photos":1,"skipped_backups":0,"skipped_other":0})";
    // `rest` follows the counts directly, so it has to begin with a comma.
    auto with = [&](std::string_view version, std::string_view state, std::string_view rest = "") {
        return "{\"version\":" + std::string(version) +
               ",\"folder\":\"/P\",\"bound_at_ms\":1,\"state\":" + std::string(state) + "," + counts +
               std::string(rest) + "}";
    };
    struct Case {
        std::string name;
        std::string text;
        bool reads;
    };
    // Null stands for an absent time, but not for an absent flag. State names are matched by case,
    // and only whitespace may follow the record.
    const Case cases[] = {
        {"version 1", with("1", R"({"state":"bound"})"), true},
        {"version 3", with("3", R"({"state":"bound"})"), false},
        {"paused with members reordered", with("2", R"({"of":9,"done":5,"state":"paused"})"), true},
        {"paused without of", with("2", R"({"state":"paused","done":5})"), false},
        {"bound with a stray member", with("2", R"({"state":"bound","started_at_ms":3})"), true},
        {"state in another case", with("2", R"({"state":"Scanned","finished_at_ms":3})"), false},
        {"null first_scanned_at_ms", with("2", R"({"state":"bound"})", R"(,"first_scanned_at_ms":null)"), true},
        {"null first_scan", with("2", R"({"state":"bound"})", R"(,"first_scan":null)"), false},
        {"repeated key", with("2", R"({"state":"bound"})", R"(,"bound_at_ms":2)"), false},
        {"trailing text", with("2", R"({"state":"bound"})") + " x", false},
        {"trailing whitespace", with("2", R"({"state":"bound"})") + " \n\t", true},
        {"no skipped_other",
         R"({"version":2,"folder":"/P","bound_at_ms":1,"state":{"state":"bound"},"counts":{"photos":1,"skipped_backups":0}})",
         false},
        {"array form", R"([2,"/P",1,{"state":"bound"},[1,0,0,0],null,null,true])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan_file::from_text(c.text).has_value(), c.reads);
    }
    auto paused = scan_file::from_text(with("2", R"({"of":9,"done":5,"state":"paused"})"));
    // The members are found by name: `of` came first in the text, yet 5 is still the part done and
    // 9 the total.
    EXPECT_EQ(paused->state, (Persisted{Persisted::Paused{5, 9}}));
    EXPECT_EQ(paused->counts.unreadable_dirs, 0u);
}

TEST(ScanFileText, OldScannedRecordTakesItsFinishTimeAsFirstScan) {
    auto file = scan_file::from_text(
        R"({"version":1,"folder":"/P","bound_at_ms":1,"state":{"state":"scanned","finished_at_ms":77},)"
        R"("counts":{"photos":1,"skipped_backups":0,"skipped_other":0},"first_scan":true})");
    ASSERT_TRUE(file);
    // Reading keeps the version it found, even though the missing first-scan time is filled in
    // with the finish time of 77.
    EXPECT_EQ(file->version, 1u);
    EXPECT_EQ(file->first_scanned_at_ms, 77);
    // The text says true, but a scanned record does not keep the flag.
    EXPECT_FALSE(file->first_scan);
}

TEST(ScanFileText, FolderThatIsNotUtf8IsRefused) {
    ScanFile file;
    // The byte FF occurs in no valid UTF-8 text, so the folder cannot be written as JSON.
    file.folder = std::string("/P/\xFF");
    EXPECT_EQ(scan_file::to_text(file).error().message(), "path contains invalid UTF-8 characters");
    // Five thousand million is more than 32 bits hold: the result stops at the maximum instead of
    // wrapping round to 705032704.
    EXPECT_EQ(sat::u32(5'000'000'000ull), 4294967295u);
}

}  // namespace
}  // namespace zev::scan
