#include <gtest/gtest.h>

#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/decisions/tests/support/matched_sheet.hpp"
#include "desktop/tests/support/matched_job.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::decisions {

namespace disk = scan::disk;
using scan::Scans;
using scan::Where;

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using namespace zev::event::testing;

std::string sheet_text(const PhotoSheet& sheet, const std::filesystem::path& root) {
    std::string out = json::write_compact(write_json(sheet));
    const std::string text = root.string();
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text))
        out.replace(at, text.size(), "<tmp>");
    return out;
}

// One phone and its body: the clock screen it photographed places the body's
// clock (an hour east, two minutes slow), so each of the two sittings' photos
// is assigned to the subject tapped just before it.
constexpr std::string_view matched_golden =
    R"({"state":{"folder":"<tmp>/photos","state":{"phase":"scanned","detail":{"photos":5,"bodies":1,"finishedAtMs":77}},"bodies":[{"body":"body-0","model":"Canon EOS R5","photos":5}],"unreadable":[],"skippedBackups":0,"skippedOther":0,"unreadableDirs":0,"tilesFromFullDecode":0,"kept":true,"cancelable":true,"cancelTakesOff":0},)"
    R"("photos":{"photos":[)"
    R"({"sourcePaths":[],"id":"body-0/IMG_00000.JPG","tile":"zev-thumb://localhost/7/f948b0672add1321a88fdf8172f9db06.tile.jpg","thumbnail":"zev-thumb://localhost/7/f948b0672add1321a88fdf8172f9db06.jpg","large":"zev-thumb://localhost/7/f948b0672add1321a88fdf8172f9db06.large.jpg","body":"body-0","model":"Canon EOS R5","shotAtMs":1714553890400,"correctedAtMs":1714550410500,"offsetMs":-3479900,"orientation":1,"width":8192,"height":5464,"status":"calibration-frame","subjects":[],"matched":[],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":null,"gapBeforeMs":null,"gapAfterMs":null,"device":"phone-0","phone":"Phone of phone-0","calibration":{"passAtMs":1714550410000,"shownMs":1714550410000,"device":"phone-0","phone":"Phone of phone-0"},"foreignScreen":null,"falls":null,"nearby":[]},)"
    R"({"sourcePaths":[],"id":"body-0/IMG_00001.JPG","tile":"zev-thumb://localhost/7/219fec5533569aef6a042360a104ed7c.tile.jpg","thumbnail":"zev-thumb://localhost/7/219fec5533569aef6a042360a104ed7c.jpg","large":"zev-thumb://localhost/7/219fec5533569aef6a042360a104ed7c.large.jpg","body":"body-0","model":"Canon EOS R5","shotAtMs":1714553948000,"correctedAtMs":1714550468100,"offsetMs":-3479900,"orientation":1,"width":8192,"height":5464,"status":"assigned","subjects":[{"ref":"issued","id":1,"key":"subject:1"}],"matched":[{"ref":"issued","id":1,"key":"subject:1"}],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":1714550460000,"gapBeforeMs":8100,"gapAfterMs":31900,"device":"phone-0","phone":"Phone of phone-0","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"session","atMs":null},"tap":{"atMs":1714550460000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"after":{"edge":"tap","atMs":1714550500000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"bandMs":2000,"resumes":[]},"nearby":[]},)"
    R"({"sourcePaths":[],"id":"body-0/IMG_00002.JPG","tile":"zev-thumb://localhost/7/c5fbb760a2bde353356f23ac6d1bc526.tile.jpg","thumbnail":"zev-thumb://localhost/7/c5fbb760a2bde353356f23ac6d1bc526.jpg","large":"zev-thumb://localhost/7/c5fbb760a2bde353356f23ac6d1bc526.large.jpg","body":"body-0","model":"Canon EOS R5","shotAtMs":1714553951000,"correctedAtMs":1714550471100,"offsetMs":-3479900,"orientation":1,"width":8192,"height":5464,"status":"assigned","subjects":[{"ref":"issued","id":1,"key":"subject:1"}],"matched":[{"ref":"issued","id":1,"key":"subject:1"}],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":1714550460000,"gapBeforeMs":11100,"gapAfterMs":28900,"device":"phone-0","phone":"Phone of phone-0","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"session","atMs":null},"tap":{"atMs":1714550460000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"after":{"edge":"tap","atMs":1714550500000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"bandMs":2000,"resumes":[]},"nearby":[]},)"
    R"({"sourcePaths":[],"id":"body-0/IMG_00003.JPG","tile":"zev-thumb://localhost/7/592fc458d4fb3fc0dae54212d5160d73.tile.jpg","thumbnail":"zev-thumb://localhost/7/592fc458d4fb3fc0dae54212d5160d73.jpg","large":"zev-thumb://localhost/7/592fc458d4fb3fc0dae54212d5160d73.large.jpg","body":"body-0","model":"Canon EOS R5","shotAtMs":1714553988000,"correctedAtMs":1714550508100,"offsetMs":-3479900,"orientation":1,"width":8192,"height":5464,"status":"assigned","subjects":[{"ref":"issued","id":2,"key":"subject:2"}],"matched":[{"ref":"issued","id":2,"key":"subject:2"}],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":1714550500000,"gapBeforeMs":8100,"gapAfterMs":null,"device":"phone-0","phone":"Phone of phone-0","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"tap","atMs":1714550460000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"tap":{"atMs":1714550500000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"after":{"edge":"session","atMs":1714550540000},"bandMs":2000,"resumes":[]},"nearby":[]},)"
    R"({"sourcePaths":[],"id":"body-0/IMG_00004.JPG","tile":"zev-thumb://localhost/7/54420477f19335c60f43c37270f5d2cb.tile.jpg","thumbnail":"zev-thumb://localhost/7/54420477f19335c60f43c37270f5d2cb.jpg","large":"zev-thumb://localhost/7/54420477f19335c60f43c37270f5d2cb.large.jpg","body":"body-0","model":"Canon EOS R5","shotAtMs":1714553991000,"correctedAtMs":1714550511100,"offsetMs":-3479900,"orientation":1,"width":8192,"height":5464,"status":"assigned","subjects":[{"ref":"issued","id":2,"key":"subject:2"}],"matched":[{"ref":"issued","id":2,"key":"subject:2"}],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":1714550500000,"gapBeforeMs":11100,"gapAfterMs":null,"device":"phone-0","phone":"Phone of phone-0","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"tap","atMs":1714550460000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"tap":{"atMs":1714550500000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"after":{"edge":"session","atMs":1714550540000},"bandMs":2000,"resumes":[]},"nearby":[]}],)"
    R"("journals":{"journals":"read"},"uncalibrated":[],"heldScreens":[],"namesPulledAtMs":null,"checking":0},)"
    R"("calibration":{"days":[{"day":"2024-05-01","passes":[{"device":"phone-0","phone":"Phone of phone-0","atMs":1714554010000,"zoneKnown":true,"bodies":[{"body":"body-0","model":"Canon EOS R5","outcome":{"outcome":"found","detail":{"photos":[{"id":"body-0/IMG_00000.JPG","tile":"zev-thumb://localhost/7/f948b0672add1321a88fdf8172f9db06.tile.jpg","thumbnail":"zev-thumb://localhost/7/f948b0672add1321a88fdf8172f9db06.jpg","body":"body-0","model":"Canon EOS R5","shotAtMs":1714553890400}],"offsetMs":120100,"windowMs":1000,"typed":false,"secondUndecoded":null}},"designated":[]}]}]}],"refused":null,"attention":0}})";

// The matched job's scanned folder, and what the command gathers for it.
struct Folder {
    FixtureDir tmp;
    std::unique_ptr<Scans> scans = Scans::make(Where::under(tmp.path()));
    ScanDir dir = *ScanDir::of(scans->where().scans, "ann", JobId{7});
    MatchedJob job = matched_job(1, 2, 2);

    Folder() { EXPECT_TRUE(decisions::testing::write_scanned(dir, tmp / "photos", job)); }

    SheetInputs inputs() const { return decisions::testing::matched_inputs(job, dir, scans->where().rosters); }
};

TEST(MatchedPhotoSheet, GoldenForAMatchedJob) {
    const Folder folder;
    const SheetBody body = sheet_body(folder.inputs());
    EXPECT_FALSE(body.hidden_fault);
    EXPECT_EQ(sheet_text(body.sheet, folder.tmp.path()), matched_golden);
}

// A hidden clock screen leaves the grid but still places the body; the
// calibration section draws it with its images, though its id sorts before
// every photo the grid shows.
TEST(MatchedPhotoSheet, AHiddenClockScreenKeepsItsImages) {
    const Folder folder;
    const std::string screen = "body-0/IMG_00000.JPG";
    ASSERT_TRUE(disk::append_hidden(folder.dir, {scan::HiddenLine{screen, true, 9}}));
    const SheetBody body = sheet_body(folder.inputs());
    EXPECT_FALSE(body.hidden_fault);
    ASSERT_EQ(body.sheet.photos.photos.size(), folder.job.rows.size() - 1);
    EXPECT_NE(body.sheet.photos.photos.front().id, screen);
    const std::string text = sheet_text(body.sheet, folder.tmp.path());
    const std::size_t section = text.find(R"("calibration":{"days")");
    ASSERT_NE(section, std::string::npos) << text;
    const std::string calibration = text.substr(section);
    EXPECT_NE(
        calibration.find(
            R"({"id":"body-0/IMG_00000.JPG","tile":"zev-thumb://localhost/7/f948b0672add1321a88fdf8172f9db06.tile.jpg","thumbnail":"zev-thumb://localhost/7/f948b0672add1321a88fdf8172f9db06.jpg","body":"body-0")"),
        std::string::npos)
        << calibration;
}

// The command writes the photos one by one into the rest of the sheet: the
// text of the sheet's whole tree, for the matched job, for it with a photo
// hidden, and for the empty sheet.
TEST(MatchedPhotoSheet, TheCommandsTextIsTheWholeSheetsText) {
    const Folder folder;
    const auto whole = [](const PhotoSheet& sheet) { return json::write_compact(write_json(sheet)); };
    const SheetBody body = sheet_body(folder.inputs());
    ASSERT_GT(body.sheet.photos.photos.size(), 2u);
    EXPECT_EQ(write_text(body.sheet), whole(body.sheet));
    ASSERT_TRUE(disk::append_hidden(folder.dir, {scan::HiddenLine{"body-0/IMG_00001.JPG", true, 9}}));
    const SheetBody hidden = sheet_body(folder.inputs());
    EXPECT_EQ(write_text(hidden.sheet), whole(hidden.sheet));
    EXPECT_EQ(write_text(PhotoSheet::empty()), whole(PhotoSheet::empty()));
}

}  // namespace
}  // namespace zev::decisions
