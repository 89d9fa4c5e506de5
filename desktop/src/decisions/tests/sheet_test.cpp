#include "desktop/src/decisions/sheet.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/job_sources.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::decisions {

namespace disk = scan::disk;
using scan::Decision;
using scan::DecisionKind;
using scan::Index;
using scan::job_sources;
using scan::Logical;
using scan::Persisted;
using scan::PhotoRow;
using scan::ScanFile;
using scan::ScanPhaseDto;
using scan::Scans;
using scan::state_of;
using scan::ThumbState;
using scan::TileSource;
using scan::Where;
using scan::WireMovedTo;

using calibration::calibrate_rows;

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::fs::testing::spit;

PhotoRow row_of(std::string id, std::string body, std::int64_t shot) {
    PhotoRow r;
    r.id = std::move(id);
    r.size = 100;
    r.mtime_ms = 5;
    r.meta = photo::PhotoMeta{"Model", std::move(body), shot, false, 6, 600, 400};
    r.thumb = ThumbState{ThumbState::Made{TileSource::header}};
    r.read_by = 2;
    return r;
}

// A scanned job of three photos, one without a reading, and one standing
// move of "b" to subject 7.
struct Job {
    FixtureDir tmp;
    std::unique_ptr<Scans> scans = Scans::make(Where::under(tmp.path()));
    ScanDir dir = *ScanDir::of(scans->where().scans, "ann", JobId{7});

    Job() {
        ScanFile file;
        file.folder = tmp / "photos";
        file.state = Persisted{Persisted::Scanned{77}};
        file.counts.photos = 3;
        EXPECT_TRUE(disk::write_scan_file(dir, file));
        PhotoRow c;
        c.id = "c";
        c.meta = std::unexpected(photo::Unreadable{photo::Unreadable::Why::NoExif, {}});
        c.read_by = 2;
        const Index rows = {{"a", row_of("a", "B1", 1'000)}, {"b", row_of("b", "B1", 2'000)}, {"c", c}};
        EXPECT_TRUE(disk::compact(dir, rows));
        EXPECT_TRUE(disk::append_decision(
            dir, Decision{"b", WireMovedTo{SubjectRef(SubjectId{7})}, {}, {}, 5, DecisionKind::Moved}));
    }

    SheetInputs inputs() const {
        SheetInputs in;
        in.login = "ann";
        in.job = JobId{7};
        in.dir = dir;
        in.rosters = tmp / "rosters";
        in.row_key = [](const SubjectRef&) -> std::optional<std::string> { return std::nullopt; };
        in.phone_name = [](const DeviceId&) -> std::optional<std::string> { return std::nullopt; };
        return in;
    }

    std::string text(const PhotoSheet& sheet) const {
        std::string out = json::write_compact(write_json(sheet));
        const std::string root = tmp.path().string();
        for (std::size_t at = out.find(root); at != std::string::npos; at = out.find(root)) {
            out.replace(at, root.size(), "<tmp>");
        }
        return out;
    }
};

// The photo without a reading draws nothing; the standing move files "b"
// under subject 7; no phone recorded anything, so nothing is matched and the
// calibration section is empty.
constexpr std::string_view golden =
    R"({"state":{"folder":"<tmp>/photos","state":{"phase":"scanned","detail":{"photos":3,"bodies":1,"finishedAtMs":77}},"bodies":[{"body":"B1","model":"Model","photos":2}],"unreadable":[{"id":"c","container":"jpeg","why":{"why":"no-exif"}}],"skippedBackups":0,"skippedOther":0,"unreadableDirs":0,"tilesFromFullDecode":0,"kept":true,"cancelable":true,"cancelTakesOff":0},)"
    R"("photos":{"photos":[{"sourcePaths":[],"id":"a","tile":"zev-thumb://localhost/7/b1679b628b6fc1aec88be931efcb3032.tile.jpg","thumbnail":"zev-thumb://localhost/7/b1679b628b6fc1aec88be931efcb3032.jpg","large":"zev-thumb://localhost/7/b1679b628b6fc1aec88be931efcb3032.large.jpg","body":"B1","model":"Model","shotAtMs":1000,"correctedAtMs":null,"offsetMs":null,"orientation":6,"width":600,"height":400,"status":null,"subjects":[],"matched":[],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":null,"gapBeforeMs":null,"gapAfterMs":null,"device":null,"phone":null,"calibration":null,"foreignScreen":null,"falls":null,"nearby":[]},)"
    R"({"sourcePaths":[],"id":"b","tile":"zev-thumb://localhost/7/6b478d747c4853b155af55f094ad8775.tile.jpg","thumbnail":"zev-thumb://localhost/7/6b478d747c4853b155af55f094ad8775.jpg","large":"zev-thumb://localhost/7/6b478d747c4853b155af55f094ad8775.large.jpg","body":"B1","model":"Model","shotAtMs":2000,"correctedAtMs":null,"offsetMs":null,"orientation":6,"width":600,"height":400,"status":null,"subjects":[{"ref":"issued","id":7,"key":"subject:7"}],"matched":[],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":{"from":[],"fromGroup":null,"atMs":5,"changedSince":false,"confirmed":false},"tapAtMs":null,"gapBeforeMs":null,"gapAfterMs":null,"device":null,"phone":null,"calibration":null,"foreignScreen":null,"falls":null,"nearby":[]}],)"
    R"("journals":{"journals":"nothing-here"},"uncalibrated":[],"heldScreens":[],"namesPulledAtMs":null,"checking":0},)"
    R"("calibration":{"days":[],"refused":null,"attention":0}})";

TEST(PhotoSheet, GoldenForASmallJob) {
    const Job job;
    const SheetBody body = sheet_body(job.inputs());
    EXPECT_FALSE(body.hidden_fault);
    EXPECT_EQ(job.text(body.sheet), golden);
}

// What will not read degrades the sheet; only a record of hidden photos that
// will not read raises the fault, and the state and calibration are still
// drawn.
TEST(PhotoSheet, RecordsThatWillNotRead) {
    struct Case {
        const char* name;
        const char* file;
        const char* bytes;
        std::size_t photos;
        bool fault;
    };
    const Case cases[] = {
        {"a hidden line that will not parse before the last", "hidden.jsonl",
         "nonsense\n{\"photo\":\"a\",\"hidden\":true,\"at_ms\":1}\n", 0, true},
        {"a torn last hidden line", "hidden.jsonl", "{\"photo\":\"a\",\"hidden\":true,\"at_ms\":1}\n{\"pho", 1, false},
        {"photo rows that will not read", "photos.jsonl", "nonsense\n{}\n", 0, false},
        {"decisions that will not read draw as none", "decisions.jsonl", "nonsense\n{}\n", 2, false},
        {"calibration inputs that will not read", "calibration.jsonl", "nonsense\n{}\n", 2, false},
        {"a catalog that will not read", "sources.json", "nonsense", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job job;
        spit(job.dir.file(c.file), c.bytes);
        const SheetBody body = sheet_body(job.inputs());
        EXPECT_EQ(body.sheet.photos.photos.size(), c.photos);
        EXPECT_EQ(body.hidden_fault, c.fault);
        EXPECT_EQ(body.sheet.state.state.which(), ScanPhaseDto::Case::scanned);
        // The sheet's own fold of the rows draws the state the scan's reading draws.
        EXPECT_EQ(json::write_compact(wire::to_json(body.sheet.state)),
                  json::write_compact(wire::to_json(state_of(job.dir, false))));
    }
}

// A catalogued photo lists the files it is made of: its sources in name
// order, those held back or outside the folders left out.
TEST(PhotoSheet, APhotoListsItsSourceFilesInNameOrder) {
    const Job job;
    const auto folder = job.tmp / "photos";
    scan::Catalog catalog;
    catalog.roots = {folder};
    catalog.first_folder = folder;
    const auto source = [&](const std::string& photo, const std::filesystem::path& path, bool held) {
        return scan::Source{path, photo, "d", held, true, std::nullopt};
    };
    catalog.sources["0/b.jpg"] = source("b", folder / "0/b.jpg", false);
    catalog.sources["1/a.jpg"] = source("a", folder / "1/a.jpg", false);
    catalog.sources["2/b.jpg"] = source("b", folder / "2/b.jpg", false);
    catalog.sources["3/a.jpg"] = source("a", folder / "3/a.jpg", false);
    catalog.sources["4/b.jpg"] = source("b", folder / "4/b.jpg", true);
    catalog.sources["5/c.jpg"] = source("c", folder / "5/c.jpg", false);
    catalog.sources["@out"] = source("b", job.tmp / "elsewhere/b.jpg", false);
    ASSERT_TRUE(catalog.keep(job.dir));
    const Index rows = {{"1/a.jpg", row_of("1/a.jpg", "B1", 1'000)},
                        {"2/b.jpg", row_of("2/b.jpg", "B1", 2'000)},
                        {"5/c.jpg", row_of("5/c.jpg", "B1", 3'000)}};
    ASSERT_TRUE(disk::compact(job.dir, rows));

    const SheetBody body = sheet_body(job.inputs());
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& photo : body.sheet.photos.photos) listed[photo.id] = photo.sourcePaths;
    const std::map<std::string, std::vector<std::string>> want = {
        {"a", {(folder / "1/a.jpg").string(), (folder / "3/a.jpg").string()}},
        {"b", {(folder / "0/b.jpg").string(), (folder / "2/b.jpg").string()}},
        {"c", {(folder / "5/c.jpg").string()}}};
    EXPECT_EQ(listed, want);
}

// The command writes each photo as it is drawn, and its text is the whole
// sheet's text: with nobody signed in, for a catalogued day of more photos
// than the writer samples to size its text, and with the hidden record
// unreadable (noted as before). A photo that cannot be written fails it,
// as it fails the whole sheet's text, rather than answering less.
TEST(PhotoSheet, TheCommandsTextIsTheWholeSheetsText) {
    const Job job;
    const auto both = [&job](const std::optional<std::string>& login, const SheetInputs& in) {
        const std::string streamed = photo_sheet_text(*job.scans, login, in);
        EXPECT_EQ(streamed, write_text(photo_sheet(*job.scans, login, in)));
        return streamed;
    };
    EXPECT_EQ(both(std::nullopt, job.inputs()), write_text(PhotoSheet::empty()));
    EXPECT_NE(both("ann", job.inputs()).find(R"("id":"b")"), std::string::npos);

    const auto folder = job.tmp / "photos";
    scan::Catalog catalog;
    catalog.roots = {folder};
    catalog.first_folder = folder;
    Index rows;
    for (int i = 0; i < 100; ++i) {
        const std::string id = "p" + std::to_string(100 + i) + ".jpg";
        rows.emplace(id, row_of(id, i % 3 == 0 ? "B2" : "B1", 1'000 + i));
        catalog.sources[id] = scan::Source{folder / id, id, "d", false, true, std::nullopt};
        if (i % 7 == 0)
            catalog.sources["x/" + id] = scan::Source{folder / "x" / id, id, "d", false, true, std::nullopt};
    }
    ASSERT_TRUE(catalog.keep(job.dir));
    ASSERT_TRUE(disk::compact(job.dir, rows));
    const std::string day = both("ann", job.inputs());
    EXPECT_NE(day.find((folder / "x/p107.jpg").string()), std::string::npos);
    EXPECT_EQ(json::Out::parse(day).at("photos").at("photos").size(), 100u);

    spit(job.dir.file("hidden.jsonl"), "nonsense\n");
    job.scans->note_fault("other");
    EXPECT_EQ(json::Out::parse(both("ann", job.inputs())).at("photos").at("photos").size(), 0u);
    EXPECT_EQ(job.scans->last_fault(), std::string(hidden_record_fault));

    const Job unwritable;
    SheetInputs in = unwritable.inputs();
    in.row_key = [](const SubjectRef&) -> std::optional<std::string> { return "\xff"; };
    EXPECT_ANY_THROW(write_text(photo_sheet(*unwritable.scans, "ann", in)));
    EXPECT_ANY_THROW(photo_sheet_text(*unwritable.scans, "ann", in));
}

TEST(PhotoSheet, NoScanDirectoryDrawsTheEmptySheet) {
    const Job job;
    SheetInputs in = job.inputs();
    in.dir.reset();
    const SheetBody body = sheet_body(in);
    EXPECT_FALSE(body.hidden_fault);
    EXPECT_EQ(body.sheet.state.state.which(), ScanPhaseDto::Case::no_folder);
    EXPECT_EQ(job.text(body.sheet), job.text(PhotoSheet::empty()));
    EXPECT_TRUE(body.sheet.photos.photos.empty());
}

// The command answers the empty sheet when nobody is signed in, and notes
// the hidden-record sentence each time the record will not read.
TEST(PhotoSheet, TheCommandReadsTheSignedInLoginsJob) {
    const Job job;
    EXPECT_EQ(job.text(photo_sheet(*job.scans, std::nullopt, job.inputs())), job.text(PhotoSheet::empty()));
    EXPECT_EQ(photo_sheet(*job.scans, "ann", job.inputs()).photos.photos.size(), 2u);
    EXPECT_FALSE(job.scans->last_fault());

    spit(job.dir.file("hidden.jsonl"), "nonsense\n{}\n");
    EXPECT_TRUE(photo_sheet(*job.scans, "ann", job.inputs()).photos.photos.empty());
    EXPECT_EQ(job.scans->last_fault(), std::string(hidden_record_fault));
    job.scans->note_fault("other");
    photo_sheet(*job.scans, "ann", job.inputs());
    EXPECT_EQ(job.scans->last_fault(), std::string(hidden_record_fault));
}

// The matcher's index carries every row (hidden ones marked), the reading
// where there is one and whether the file carries a code; tags reach the
// matcher naming people only where they stand against the codes held here,
// hidden photos carry none, and a re-reading's photos are sent as stale.
TEST(JobSources, RowsTagsAndJournals) {
    const photo::Against held{11, 22, std::nullopt, std::nullopt};
    Logical logical;
    logical.index = {{"a", row_of("a", "B1", 1'000)},
                     {"b", row_of("b", "B1", 2'000)},
                     {"c", row_of("c", "B2", 3'000)},
                     {"d", row_of("d", "B2", 4'000)},
                     {"e", row_of("e", "B2", 5'000)}};
    logical.index["a"].tag = photo::TagState::of({SubjectId{3}}, held);
    logical.index["b"].tag = photo::TagState::of({SubjectId{4}}, held);
    logical.index["c"].tag = photo::TagState::unknown(held);
    logical.index["d"].tag = photo::TagState::unresolved();
    logical.index["e"].meta = std::unexpected(photo::Unreadable{photo::Unreadable::Why::NoExif, {}});
    logical.hidden_ids = {"b"};
    logical.visible = logical.index;
    logical.visible.erase("b");

    photo::Tagging tagging;
    tagging.book.emplace();
    tagging.book->against = held;
    tagging.book->roster_ids = {SubjectId{3}, SubjectId{4}};
    tagging.book->named = {SubjectId{3}, SubjectId{4}};
    tagging.rereading = true;

    clock::Phones phones;
    phones.log.value = clock::Journals::Unreadable{};
    const auto calibrated = calibrate_rows(logical.index, {}, {}, phones);
    const matching::JobSources sources = job_sources(JobId{7}, logical, phones, calibrated, tagging);

    const std::vector<matching::IndexedPhoto> index = {
        {"a", matching::Reading{BodyKey{"B1"}, 1'000}, false, true},
        {"b", matching::Reading{BodyKey{"B1"}, 2'000}, true, true},
        {"c", matching::Reading{BodyKey{"B2"}, 3'000}, false, true},
        {"d", matching::Reading{BodyKey{"B2"}, 4'000}, false, true},
        {"e", std::nullopt, false, false},
    };
    EXPECT_EQ(sources.index, index);
    EXPECT_EQ(sources.tags, (std::vector<matching::FrameTag>{{"a", matching::Tagged::subjects({SubjectId{3}})},
                                                             {"c", matching::Tagged::unknown()},
                                                             {"d", matching::Tagged::unknown()}}));
    EXPECT_EQ(sources.stale_codes, (std::set<std::string>{"d"}));
    EXPECT_TRUE(std::holds_alternative<matching::JournalsUnreadable>(sources.journals.state));

    const auto rows = view_photos(JobId{7}, logical, tagging);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].standing, ::zev::matching::TagStanding::Current);
    EXPECT_EQ(rows[1].standing, ::zev::matching::TagStanding::NamesNobody);
    EXPECT_EQ(rows[2].standing, ::zev::matching::TagStanding::Checking);
    EXPECT_FALSE(rows[3].reading.has_value());

    tagging.book.reset();
    tagging.key_missing = true;
    // Without the key a code is still there, naming nobody.
    EXPECT_EQ(job_sources(JobId{7}, logical, phones, calibrated, tagging).tags,
              (std::vector<matching::FrameTag>{{"a", matching::Tagged::unknown()},
                                               {"c", matching::Tagged::unknown()},
                                               {"d", matching::Tagged::unknown()}}));
    EXPECT_EQ(view_photos(JobId{7}, logical, tagging)[0].standing, ::zev::matching::TagStanding::NoKey);
}

}  // namespace
}  // namespace zev::decisions
