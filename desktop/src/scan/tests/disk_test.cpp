/*
 * Runs the scan directory's disk functions against real temporary folders. The scan file is
 * replaced whole, while the .jsonl files grow by appended lines and are folded on reading, so much
 * here is about a last line cut off by a crash and about later lines overriding earlier ones. The
 * index tests follow photos.jsonl from writer to reader to compaction, then combine it with
 * hidden.jsonl into the logical view. The last test moves, clears and erases whole directories,
 * with a fake upload record deciding whether removal may go ahead.
 */
#include "desktop/src/scan/disk.hpp"

#include "store/fs/tests/support/sync_seam.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::scan {

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using zev::fs::testing::slurp;
using zev::fs::testing::spit;

using testing::FixtureDir;

// Fills in the fields a row needs to be encoded. Tests vary the size to tell a later row from an
// earlier one with the same id.
PhotoRow row(std::string id, std::uint64_t size = 1) {
    PhotoRow r;
    r.id = std::move(id);
    r.size = size;
    r.meta = photo::PhotoMeta{"m", "b", 1, false, 1, std::nullopt, std::nullopt};
    r.read_by = 2;
    return r;
}

// An upload record that answers as told.
class FakeUploadRecord final : public UploadRecord {
public:
    // Set, it makes keeps report a reason to hold on to the directory and holds answer true;
    // empty, it lets removal proceed.
    std::optional<Kept> kept;
    // Counts calls to keeps, so a test can show that the record was not consulted; mutable because
    // keeps is const.
    mutable int asked = 0;
    std::optional<Kept> keeps(const ScanDir&, std::optional<UploadLeft>) const override {
        ++asked;
        return kept;
    }
    bool holds(const ScanDir&) const override { return kept.has_value(); }
    DiskResult<std::vector<std::string>> frame_ids(const ScanDir&) const override { return std::vector<std::string>{}; }
};

TEST(ScanFileOnDisk, WrittenWholeAndReadBackOrNone) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "Scans/ann/7");
    // A scan file that cannot be used reads as none, not as an error: here it is absent, and below
    // it has another version or a stray byte after its end.
    EXPECT_FALSE(disk::read_scan_file(dir));
    ScanFile file;
    file.folder = "/P";
    file.first_scan = true;
    ASSERT_TRUE(disk::write_scan_file(dir, file));
    EXPECT_EQ(disk::read_scan_file(dir), file);
    EXPECT_FALSE(std::filesystem::exists(dir.file("scan.json.writing")));
    EXPECT_TRUE(slurp(dir.file("scan.json")).ends_with("}"));

    std::string text = slurp(dir.file("scan.json"));
    // The 12 characters replaced are exactly "version": 2 with its quotes and the space after the
    // colon. If the writer's spacing changed, find would miss and replace would throw.
    spit(dir.file("scan.json"), std::string(text).replace(text.find("\"version\": 2"), 12, "\"version\": 3"));
    EXPECT_FALSE(disk::read_scan_file(dir));
    spit(dir.file("scan.json"), text + "x");
    EXPECT_FALSE(disk::read_scan_file(dir));

    ScanFile bad = file;
    // 0xC3 opens a two-byte UTF-8 sequence that has no second byte, so the folder cannot be
    // written as JSON.
    bad.folder = std::string("/\xC3");
    auto refused = disk::write_scan_file(dir, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DiskError::Kind::invalid_data);
    // A refused write leaves the old file as it was, even the stray "x" put there above.
    EXPECT_EQ(slurp(dir.file("scan.json")), text + "x");
}

TEST(OperatorFiles, AppendsMendATornTailAndReadersFold) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp.path());
    spit(dir.file("hidden.jsonl"), "{\"photo\":\"a\",\"hidden\":true,\"at_ms\":1}\n{\"photo\":\"b\",\"hid");
    // The cut-off line for "b" is dropped before these are added. Readers go by line order, not by
    // time: "a" ends hidden although its last line has at_ms 0 after 2, and "c" ends visible.
    ASSERT_TRUE(disk::append_hidden(dir, {{"a", false, 2}, {"a", true, 0}, {"c", true, 3}, {"c", false, 9}}));
    EXPECT_EQ(slurp(dir.file("hidden.jsonl")),
              "{\"photo\":\"a\",\"hidden\":true,\"at_ms\":1}\n{\"photo\":\"a\",\"hidden\":false,\"at_ms\":2}\n"
              "{\"photo\":\"a\",\"hidden\":true,\"at_ms\":0}\n{\"photo\":\"c\",\"hidden\":true,\"at_ms\":3}\n"
              "{\"photo\":\"c\",\"hidden\":false,\"at_ms\":9}\n");
    EXPECT_EQ(disk::read_hidden(dir).value(), std::set<std::string>{"a"});

    ASSERT_TRUE(disk::append_hidden(dir, {}));
    std::filesystem::remove(dir.file("hidden.jsonl"));
    // An empty append still creates hidden.jsonl, whereas an empty append of screens, below,
    // creates no file.
    ASSERT_TRUE(disk::append_hidden(dir, {}));
    EXPECT_TRUE(std::filesystem::exists(dir.file("hidden.jsonl")));
    EXPECT_EQ(slurp(dir.file("hidden.jsonl")), "");

    ASSERT_TRUE(disk::append_screens(dir, {}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("screens.jsonl")));
    std::vector<ScreenLine> three = {ScreenLine{ScreenLine::Seen{"1", "b", 5, 6}},
                                     ScreenLine{ScreenLine::Dismissed{"2", 7}},
                                     ScreenLine{ScreenLine::Seen{"3", "c", std::nullopt, 8}}};
    ASSERT_TRUE(disk::append_screens(dir, three));
    EXPECT_EQ(disk::read_screens(dir).value(), three);

    // A decision whose line feed was lost keeps its line.
    spit(dir.file("decisions.jsonl"), R"({"photo":"p","to":null,"from":[],"at_ms":1})");
    Decision d{"q", std::nullopt, {}, std::nullopt, 2, DecisionKind::Moved};
    ASSERT_TRUE(disk::append_decision(dir, d));
    auto decisions = disk::read_decisions(dir).value();
    // The unterminated text is a whole decision, so it counts beside the new one; the fragment in
    // hidden.jsonl, cut inside a key, was discarded.
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[1], d);

    OperatorInput input{OperatorInput::Designated{"p", 3}};
    ASSERT_TRUE(disk::append_input(dir, input));
    EXPECT_EQ(disk::read_inputs(dir).value(), std::vector<OperatorInput>{input});

    // A blank line is not skipped: it fails to decode and makes the whole read invalid.
    spit(dir.file("calibration.jsonl"), "\n");
    auto invalid = disk::read_inputs(dir);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind(), DiskError::Kind::invalid_data);
}

TEST(PhotoIndexFile, WriterMendsATornTailAndTheLaterLineStands) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "job");
    {
        // The inner scope ends the writer before the test writes to the same file by other means.
        auto writer = IndexWriter::open(dir).value();
        ASSERT_TRUE(writer.append(row("a", 1)));
        ASSERT_TRUE(writer.append(row("b", 1)));
    }
    // A crash in the middle of an append.
    std::ofstream(dir.file("photos.jsonl"), std::ios::app) << R"({"id":"c","size")";
    // Reading passes over the torn line without needing a writer to mend it first.
    EXPECT_EQ(disk::read_physical_index(dir).value().size(), 2u);
    {
        auto writer = IndexWriter::open(dir).value();
        // Opening for append has to remove the fragment; otherwise this row would be joined to it
        // on one line and the next read would fail.
        ASSERT_TRUE(writer.append(row("a", 2)));
    }
    auto index = disk::read_physical_index(dir);
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->size(), 2u);
    EXPECT_EQ(index->at("a").size, 2u);

    // Three lines become two, one per id in id order, with "a" at its later size. An empty index
    // leaves an empty file, not a missing one.
    ASSERT_TRUE(disk::compact(dir, *index));
    std::string compacted = slurp(dir.file("photos.jsonl"));
    EXPECT_EQ(compacted, photo_row::encode(index->at("a")) + "\n" + photo_row::encode(index->at("b")) + "\n");
    ASSERT_TRUE(disk::compact(dir, {}));
    EXPECT_EQ(slurp(dir.file("photos.jsonl")), "");
}

// A file large enough to be decoded in pieces on several threads reads as
// one pass over it reads: the same rows, the later line standing, the torn
// tail dropped, and the first bad line's failure.
TEST(PhotoIndexFile, ALargeFileReadsAsOnePassReadsIt) {
    std::vector<std::string> lines;
    // Long ids: fewer rows fill the file.
    const std::string folder = "Picture day/" + std::string(200, 'x') + "/IMG_";
    // Counting from 100,000 gives each number six digits, so the file is in id order. Each id is
    // 223 bytes long, and the 8,000 lines together must pass 2,097,152 bytes, as asserted below.
    for (int i = 0; i < 8'000; ++i) lines.push_back(photo_row::encode(row(folder + std::to_string(100'000 + i), 1)));
    const auto joined = [&](const std::vector<std::string>& these, std::string tail) {
        std::string text;
        for (const auto& line : these) text += line + "\n";
        return text + tail;
    };
    std::vector<std::string> again = lines;
    // Repeats the eighth row's id at the very end of the file, so its two lines lie far apart and
    // the result depends on joining the pieces in file order.
    again.push_back(photo_row::encode(row(folder + "100007", 2)));
    std::vector<std::string> bad = lines;
    // Bad lines stand at indexes 2,400 and 7,200. Whichever is decoded first, the failure reported
    // must be that of the earlier one.
    bad[lines.size() * 3 / 10] = R"({"id":1})";
    bad[lines.size() * 9 / 10] = "nonsense";
    const std::pair<std::string, std::string> cases[] = {
        {"in order", joined(lines, "")},
        {"a row written again, a torn tail", joined(again, R"({"id":"IMG_2","si)")},
        {"two bad lines", joined(bad, "")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        ASSERT_GT(text.size(), std::size_t{2} << 20);
        bool compact = false;
        const auto index = disk::physical_index_of(text, &compact);
        // A plain pass over the same text is the reference for the rows as well as for the
        // failure.
        const auto one_pass = fs::split_lines(text, photo_row::decode);
        if (!one_pass) {
            ASSERT_FALSE(index);
            EXPECT_EQ(index.error().message(), DiskError::from(one_pass.error()).message());
            continue;
        }
        ASSERT_TRUE(index) << index.error().message();
        Index expected;
        // insert_or_assign lets the later line replace the earlier one; emplace would keep the
        // first.
        for (const PhotoRow& r : *one_pass) expected.insert_or_assign(r.id, r);
        ASSERT_EQ(index->size(), expected.size());
        for (const auto& [id, r] : expected) EXPECT_EQ(photo_row::encode(index->at(id)), photo_row::encode(r));
        // The flag is set for the file that already has one line per row and no torn tail. The
        // second case has both a repeated row and a torn tail, so the flag must stay false.
        EXPECT_EQ(compact, name == "in order");
    }
}

TEST(PhotoIndexFile, LogicalViewSetsHiddenRowsApart) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp.path());
    Index index = {{"a", row("a")}, {"b", row("b")}};
    // "ghost" has no row in the index: it stays among hidden_ids but adds nothing to the hidden
    // rows.
    ASSERT_TRUE(disk::append_hidden(dir, {{"b", true, 1}, {"ghost", true, 1}}));
    auto view = disk::logical_of(dir, index).value();
    EXPECT_EQ(view.visible.size(), 1u);
    EXPECT_TRUE(view.visible.contains("a"));
    EXPECT_EQ(view.hidden().size(), 1u);
    EXPECT_TRUE(view.hidden().contains("b"));
    EXPECT_EQ(view.hidden_ids, (std::set<std::string>{"b", "ghost"}));

    // A complete line without its members fails the view, rather than letting photos show as if
    // nothing were hidden.
    spit(dir.file("hidden.jsonl"), "{}\n");
    EXPECT_FALSE(disk::logical_of(dir, index));
}

TEST(ScanDirWhole, SetAsideEraseAndClear) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "42");
    ASSERT_TRUE(disk::set_aside(dir, 7));  // not there: nothing happens
    spit(dir.file("scan.json"), "{}");
    // Armed just before the move, so that the syncs recorded are those of set_aside itself.
    fs::testing::sync_seam().arm();
    ASSERT_TRUE(disk::set_aside(dir, 7));
    fs::testing::sync_seam().disarm();
    EXPECT_TRUE(std::filesystem::exists(tmp / "42.set-aside-7/scan.json"));
    // The folder holding it is synced: a crash never brings the scan back under its name.
    EXPECT_TRUE(fs::testing::sync_seam().was_synced(tmp.path()));

    FakeUploadRecord record;
    spit(dir.file("scan.json"), "{}");
    spit(dir.file("photos.jsonl"), "");
    // A scan file and an index are not things to clear, so the answer is Absent, and it is reached
    // without asking the upload record.
    EXPECT_EQ(disk::clear_regenerable(dir, std::nullopt, record, 1).value, Erased{Erased::Absent{}}.value);
    EXPECT_EQ(record.asked, 0);

    spit(dir.file("thumbs/k.tile.jpg"), "x");
    spit(dir.file("upload.confirmed.json"), "{}");
    spit(dir.file("sources.json.writing"), "{}");
    // With a reason to keep, both clear_regenerable and erase hand that reason back and delete
    // nothing.
    record.kept = Kept{Kept::Why::unreadable, {}};
    EXPECT_EQ(disk::clear_regenerable(dir, std::nullopt, record, 1), (Erased{Kept{Kept::Why::unreadable, {}}}));
    EXPECT_TRUE(std::filesystem::exists(dir.file("thumbs/k.tile.jpg")));
    EXPECT_EQ(disk::erase(dir, std::nullopt, record, 1), (Erased{Kept{Kept::Why::unreadable, {}}}));
    EXPECT_TRUE(std::filesystem::exists(dir.path()));

    record.kept.reset();
    // With the reason gone, the tiles, the upload confirmation and a leftover partial write are
    // removed, while scan.json stays.
    EXPECT_EQ(disk::clear_regenerable(dir, std::nullopt, record, 1), Erased{Erased::Removed{}});
    EXPECT_FALSE(std::filesystem::exists(dir.file("thumbs")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("upload.confirmed.json")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("sources.json.writing")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("scan.json")));

    spit(dir.file("thumbs/k.tile.jpg"), "x");
    // Takes no upload record: the tiles go without that question being asked.
    disk::remove_stray_tiles(dir);
    EXPECT_FALSE(std::filesystem::exists(dir.file("thumbs")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("scan.json")));

    EXPECT_EQ(disk::erase(dir, std::nullopt, record, 2), Erased{Erased::Removed{}});
    EXPECT_FALSE(std::filesystem::exists(dir.path()));
    // Erasing or clearing a directory that is already gone reports Absent, so either can be
    // repeated without an error.
    EXPECT_EQ(disk::erase(dir, std::nullopt, record, 3), Erased{Erased::Absent{}});
    EXPECT_EQ(disk::clear_regenerable(dir, std::nullopt, record, 1), Erased{Erased::Absent{}});
}

}  // namespace
}  // namespace zev::scan
