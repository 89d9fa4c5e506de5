/*
 * Drives whole scans of generated photo folders in a temporary directory and checks the answer,
 * the stream of steps and the files left in the scan directory. A test fills the folder, waits for
 * it to settle where rows must be reused, binds the job and then runs the scan, often several
 * times on the same registry so that later runs meet what earlier ones kept. The photo readers are
 * wrapped so that reads are counted and a hook can pause, cancel or break the run at a known
 * point. Other doubles stand in for the write ledger, the upload record and the reader of record
 * files. The last tests cover the commands around a scan and the JSON forms of their answers.
 */
#include "desktop/src/scan/tests/support/forwarding_readers.hpp"
#include "desktop/src/scan/run.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "desktop/src/images/make.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/state.hpp"
#include "desktop/tests/support/clock_photos.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "net/tests/support/manual_clock.hpp"

namespace zev::scan {

using ledger::ScanLedger;

using scan_dir::FileStamp;
using scan_dir::RecordFiles;
using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::fs::testing::slurp;
using zev::fs::testing::spit;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

// The job and login that the fixture's directory is made for. Tests that need another job's work
// in the way take a slot under JobId{1}.
constexpr JobId job{42};
const std::string login = "ann";

// Collects the steps a scan tells. Only step() takes the lock; words() and all() read the list
// without it, so call them once the scan has returned.
struct Recording final : Telling {
    std::mutex lock;
    std::vector<ScanStep> steps;
    void step(ScanStep step) override {
        std::lock_guard guard(lock);
        steps.push_back(std::move(step));
    }
    std::vector<std::string> words() {
        std::vector<std::string> out;
        // The word is taken from the JSON form, so the tests compare the names a client sees, such
        // as "read" or "thumbnailed".
        for (const auto& s : steps) out.push_back(wire::to_json(s)["step"].get<std::string>());
        return out;
    }
    // The details of every step of case `C`, in order.
    template <ScanStep::Case C>
    auto all() {
        // The element type is the step's own detail type with const and reference stripped, so the
        // vector holds copies that do not depend on the steps.
        std::vector<std::decay_t<decltype(std::declval<const ScanStep&>().get<C>().detail)>> out;
        for (const auto& s : steps)
            if (s.which() == C) out.push_back(s.get<C>().detail);
        return out;
    }
};

// The module readers, counted, with a hook that runs before each metadata
// read (where a test presses pause or cancel, or breaks the disk).
class Probe final : public ForwardingReaders {
public:
    // Calls counted since a test last set them to zero. Calls that then crash are counted too, as
    // the count goes up before the hook and the throw.
    std::atomic<int> metas{0};
    std::atomic<int> tiles{0};
    // Gets the number of the read, from 0 for the first since metas was last zeroed. An empty
    // function is skipped.
    std::function<void(int)> before_meta;
    std::set<std::string> crash_on;  // file names whose metadata reader throws
    bool walk_dies = false;

    fs::IoResult<std::optional<Walked>> walk(const std::filesystem::path& root, const KeepGoing& go) const override {
        if (walk_dies) throw std::runtime_error("the walker died");
        return real_.walk(root, go);
    }
    photo::MetaReading read_meta(const std::filesystem::path& path, photo::Container container) const override {
        // The reader interface is const, so the count is changed through a cast; that is allowed
        // because the fixture makes the Probe as a non-const object. The value before the
        // increment is used, so the first read is number 0.
        const int n = const_cast<std::atomic<int>&>(metas)++;
        if (before_meta) before_meta(n);
        // An int rather than a std::exception, so a handler for std::exception does not catch it
        // and there is no message to report.
        if (crash_on.contains(path.filename().string())) throw 17;
        return real_.read_meta(path, container);
    }
    photo::preview::Result<std::optional<photo::preview::Bytes>> embedded_thumbnail(
        const std::filesystem::path& path, photo::Container container) const override {
        ++const_cast<std::atomic<int>&>(tiles);
        return real_.embedded_thumbnail(path, container);
    }
};

// A clock-screen photo small enough to make and read quickly.
ClockPhotoFixture small_clock_photo() {
    ClockPhotoFixture fixture = clean_clock_photo();
    fixture.width = 800;
    fixture.height = 600;
    fixture.module_px = 7;
    fixture.noise = 2;
    return fixture;
}

// Without a serial the body is counted under its model, as "Nikon Z6 (no serial)". The time is in
// the EXIF form, with colons in the date too.
Exif camera(std::string model, std::optional<std::string> serial, std::string when) {
    Exif exif;
    exif.model = std::move(model);
    exif.serial = std::move(serial);
    exif.date_time_original = std::move(when);
    return exif;
}

// The 40 x 30 thumbnail goes inside the EXIF block of an 80 x 60 picture. That is why the first
// scan expects a.jpg's tile to come from the header and not from a full decode.
Bytes small_jpeg(Exif exif) {
    exif.thumbnail = encode_jpeg(40, 30);
    return make_jpeg({.width = 80, .height = 60, .exif = exif});
}

// A job bound to a folder of generated photos, and the registry it runs in.
struct Job {
    // Members are initialized in the order they stand: folder and scans need tmp, scans needs
    // probe, and dir needs scans. Moving one above what it uses would read a member not yet made.
    FixtureDir tmp;
    std::filesystem::path folder = tmp / "photos";
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    // The registry's data and the photos are sibling folders, so the walk of the photos does not
    // meet the scan's own files.
    std::unique_ptr<Scans> scans = Scans::with_readers(Where::under(tmp / "data"), probe);
    ScanDir dir = *ScanDir::of(scans->where().scans, login, job);
    JobRecordsOnDisk records;
    // The prefix "CODE=" is the same one the tests pass when they write codes into a photo; the
    // two have to agree.
    ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};

    Job() { std::filesystem::create_directories(folder); }

    void put(const std::string& name, std::span<const std::uint8_t> bytes) const { write_file(folder / name, bytes); }

    // The generated folder: two bodies in JPEG, the first again in a PNG, a
    // backup, a text file, a file that is no photo and, where asked, a
    // clock-screen photo (slow to make and read, so only where it is looked at).
    void fill(bool with_clock = false) const {
        put("a.jpg", small_jpeg(camera("Canon EOS R5", "111", "2024:05:01 10:00:00")));
        put("b.jpg", small_jpeg(camera("Nikon Z6", std::nullopt, "2024:05:01 10:05:00")));
        put("c.png", make_png({.exif = camera("Canon EOS R5", "111", "2024:05:01 10:10:00")}));
        if (with_clock)
            put("clock.jpg", make_jpeg({.exif = camera("Pixel Cam", "222", "2024:05:01 09:00:00"),
                                        .image = clock_photo(small_clock_photo())}));
        // These three settle the counts the tests expect: a.jpg_original is the one skipped backup
        // and notes.txt the one skipped other file, while broken.jpg counts as a photo by its name
        // and turns out unreadable. So a filled folder has 4 photos, or 5 with the clock photo.
        put("a.jpg_original", bytes_of("backup"));
        spit(folder / "notes.txt", "notes");
        spit(folder / "broken.jpg", "not a photo at all");
    }

    // Waits until the folder's files have settled, as photos copied in a
    // while before their scan have: only then may a row stand for its file
    // while the file keeps its stamp, and a rescan keep it unread.
    void settle() const { ASSERT_TRUE(zev::testing::wait_until_settled(folder)); }

    // Writes the scan file of a job whose folder was chosen but never scanned; without it a scan
    // is refused for having no folder. ASSERT_TRUE leaves only this function when the write fails,
    // and the calling test goes on.
    void bind() const {
        ScanFile file;
        file.folder = folder;
        file.bound_at_ms = 1000;
        file.state = Persisted{Persisted::Bound{}};
        file.first_scan = true;
        ASSERT_TRUE(disk::write_scan_file(dir, file));
    }

    Scanned run(Recording& told) {
        // The clock is made anew with 2000 for each run, later than the 1000 at which bind() says
        // the folder was bound.
        return scan(*scans, login, job, told, inputs, records, ::zev::net::testing::ManualClock(2000));
    }
    // For tests that look only at the answer and the disk; the steps are dropped.
    Scanned run() {
        Recording told;
        return run(told);
    }

    // Names are relative to the scan directory, and directories themselves are left out, so an
    // empty thumbs folder adds nothing. The iterator throws when the scan directory is gone, so do
    // not call this after a cancel that erased it.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (!entry.is_directory()) names.insert(std::filesystem::relative(entry.path(), dir.path()).string());
        return names;
    }
    std::set<std::string> non_tiles() const {
        std::set<std::string> names;
        for (const auto& name : files())
            if (!name.starts_with("thumbs/")) names.insert(name);
        return names;
    }
};

// A ledger that wrote into "a.jpg" once: the file on disk is a version it
// has not seen, so the run reads it from a private copy and records it.
struct Edits {
    // What the ledger double was asked to do. A rebased entry is the file name, digest and key
    // joined by spaces, such as "a.jpg d1 h1-d1".
    std::vector<std::string> rebased;
    std::vector<std::string> saved;
    std::vector<std::filesystem::path> copies;
};

class EditedLedger final : public ScanLedger {
public:
    std::filesystem::path written;
    Edits* edits = nullptr;
    std::shared_ptr<const photo::LedgerSnapshot> snapshot() const override { return nullptr; }
    std::expected<void, std::string> load(std::optional<bool>) override { return {}; }
    // True for the one path in written and false for the rest, so the other photos are read in the
    // ordinary way.
    bool names(const std::filesystem::path& path) const override { return path == written; }
    bool knows(const std::filesystem::path&, std::string_view) const override { return false; }
    // Nothing remembered, so there is no earlier stamp and digest for the file to be matched with.
    std::optional<std::pair<FileStamp, std::string>> remembered(const std::filesystem::path&) const override {
        return std::nullopt;
    }
    std::expected<Opened, std::string> open(const std::filesystem::path& path) const override {
        const std::string text = slurp(path);
        // The bytes are the file's own, but "d1" and "h1" are fixed whatever they hold. They come
        // back joined as the key "h1-d1", which the rebase test expects to be saved and appended.
        return Opened{std::vector<std::uint8_t>(text.begin(), text.end()), "d1", "h1", {1, 2, 3}};
    }
    std::optional<std::string> origin_of(const std::filesystem::path&, const std::filesystem::path& copy,
                                         std::string_view, std::string_view) const override {
        // Keeps the private copy's path so that the test can see the file is gone after the run.
        // Here and in the two methods that save and append, edits is used without a null check, so
        // it must be set first.
        edits->copies.push_back(copy);
        return "h0-d0";
    }
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> saved_header(std::string_view) const override {
        // A success that holds no header, which is not the same as an error: the lookup worked and
        // nothing was saved under that key.
        return std::optional<std::vector<std::uint8_t>>();
    }
    void remember_version(const std::filesystem::path&, const std::optional<FileStamp>&, std::string_view) override {}
    std::expected<void, std::string> keep_versions() override { return {}; }
    std::expected<void, std::string> verify_current(const std::filesystem::path&, std::string_view) const override {
        return {};
    }
    std::expected<void, std::string> save_header(std::string_view key, std::span<const std::uint8_t>) override {
        edits->saved.emplace_back(key);
        return {};
    }
    std::expected<void, std::string> append_rebased(const std::filesystem::path& path, std::string_view digest,
                                                    std::string_view key, std::int64_t) override {
        edits->rebased.push_back(path.filename().string() + " " + std::string(digest) + " " + std::string(key));
        return {};
    }
    // Answers whatever the test set. When true, canceling a first scan must not erase the scan
    // directory, since photos in the folder still hold codes.
    bool still_carries_codes() override { return carries; }
    bool carries = false;
};

// An upload record with an upload under way.
class Uploading final : public UploadRecord {
public:
    std::optional<Kept> keeps(const ScanDir&, std::optional<UploadLeft>) const override {
        // Given whatever baseline is passed, so no count a caller has already seen can lift it.
        return Kept{Kept::Why::under_way, {}};
    }
    bool holds(const ScanDir&) const override { return true; }
    DiskResult<std::vector<std::string>> frame_ids(const ScanDir&) const override { return std::vector<std::string>{}; }
};

// Hands the scan an EditedLedger while the write ledger stays the real one on disk. The upload
// record is the real one too unless a test points upload at a double, which is not owned here and
// must outlive the scan.
struct EditedRecords final : JobRecords {
    JobRecordsOnDisk base;
    // Lives here and not in the ledger, because the scan owns the ledger and the test reads the
    // calls after the scan. It is mutable since ledger() is const yet hands out a pointer to it.
    mutable Edits edits;
    // Left empty, as in the cancel test, it equals no photo's path, so names() is false for all of
    // them.
    std::filesystem::path written;
    bool carries = false;
    const UploadRecord* upload = nullptr;
    const WriteLedger& write_ledger() const override { return base.write_ledger(); }
    const UploadRecord& upload_record() const override { return upload ? *upload : base.upload_record(); }
    std::unique_ptr<ScanLedger> ledger(const ScanDir&) const override {
        // A new ledger for each call, all writing to the same edits, so entries add up over
        // several runs with one records object.
        auto ledger = std::make_unique<EditedLedger>();
        ledger->written = written;
        ledger->edits = &edits;
        ledger->carries = carries;
        return ledger;
    }
};

TEST(ScanRun, FirstScanOfAGeneratedFolder) {
    Job j;
    j.fill(true);
    j.bind();
    Recording told;
    const Scanned answer = j.run(told);

    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value)) << write_json(answer).dump();
    const auto& finished = std::get<Scanned::Finished>(answer.value);
    // The 5 includes broken.jpg, which is also the 1 unreadable. The bodies below therefore add up
    // to 4: two for "111" (a.jpg and c.png), one for "222" and one for the Nikon.
    EXPECT_EQ(finished.photos, 5u);
    EXPECT_EQ(finished.unreadable, 1u);
    EXPECT_EQ(finished.bodies,
              (std::vector<BodyCountDto>{
                  {"111", "Canon EOS R5", 2}, {"222", "Pixel Cam", 1}, {"Nikon Z6 (no serial)", "Nikon Z6", 1}}));

    // The step stream: counting, found, reads, then tiles.
    ASSERT_GE(told.steps.size(), 4u);
    EXPECT_EQ(told.steps[0], ScanStep::counting());
    EXPECT_EQ(told.steps[1], ScanStep::found({{5, 1, 1, 0}}));
    const auto words = told.words();
    const auto first_tile = std::ranges::find(words, "thumbnailed");
    // Skips the counting and found steps, then wants reads alone up to the first tile and tiles
    // alone after it, so the two phases may not overlap.
    EXPECT_TRUE(std::all_of(words.begin() + 2, first_tile, [](const auto& w) { return w == "read"; }));
    EXPECT_TRUE(std::all_of(first_tile, words.end(), [](const auto& w) { return w == "thumbnailed"; }));
    const auto reads = told.all<ScanStep::Case::read>();
    EXPECT_EQ(reads.back().done, 5u);
    EXPECT_EQ(reads.back().of, 5u);
    EXPECT_EQ(reads.back().bodies, finished.bodies);
    const auto tiles = told.all<ScanStep::Case::thumbnailed>();
    EXPECT_EQ(tiles.back().done, 5u);
    EXPECT_EQ(tiles.back().recent.size(), 4u);

    // The scan directory's files.
    // The ledger's remembered versions are kept at acceptance, "{}" for none.
    EXPECT_EQ(j.non_tiles(), (std::set<std::string>{"photos.jsonl", "scan.json", "screens.jsonl",
                                                    "source-versions.json", "sources.json"}));
    const auto index = disk::read_physical_index(j.dir);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->size(), 5u);
    // Adds the length of each encoded row and one newline for each. A line left over from an
    // earlier append of the same photo would make the file longer than this sum.
    EXPECT_EQ(slurp(j.dir.file("photos.jsonl")).size(), [&] {
        std::size_t n = 0;
        for (const auto& [id, row] : *index) n += photo_row::encode(row).size() + 1;
        return n;
    }()) << "compacted to one line per photo";
    // A set, because photos with the same thumb key share one tile file. The file count below is
    // the 5 record files plus the distinct tiles, not one tile for each photo.
    std::set<std::string> tile_names;
    for (const auto& [id, row] : *index) {
        // Only broken.jpg may lack metadata, and its row is passed over because no tile is
        // expected for it.
        if (!row.meta) {
            EXPECT_EQ(id, "broken.jpg");
            continue;
        }
        EXPECT_TRUE(row.thumb.made()) << id;
        EXPECT_EQ(row.tag, photo::TagState::untagged()) << id;
        tile_names.insert("thumbs/" + last_scan::thumb_key_of(row) + ".tile.jpg");
    }
    EXPECT_EQ(j.files().size(), 5u + tile_names.size());
    for (const auto& name : tile_names) EXPECT_TRUE(j.files().contains(name)) << name;

    const PhotoRow& clock = index->at("clock.jpg");
    ASSERT_TRUE(clock.code.decoded());
    // The session is read out of the picture itself, as the fixture draws a code on the screen it
    // shows. The same "0042" has to turn up in screens.jsonl below.
    EXPECT_EQ(std::get<CodeState::Decoded>(clock.code.value).session, "0042");
    EXPECT_TRUE(std::holds_alternative<ThumbState::Made>(index->at("a.jpg").thumb.value));
    EXPECT_EQ(std::get<ThumbState::Made>(index->at("a.jpg").thumb.value).from, TileSource::header);

    const auto screens = disk::read_screens(j.dir);
    ASSERT_TRUE(screens);
    ASSERT_EQ(screens->size(), 1u);
    const auto& seen = std::get<ScreenLine::Seen>((*screens)[0].value);
    EXPECT_EQ(seen.session, "0042");
    EXPECT_EQ(seen.body, "222");
    // The clock photo's 09:00:00 taken as UTC: 2024-05-01 starts at 1714521600 s, plus 32400 s is
    // 1714554000 s, times 1000 for milliseconds.
    EXPECT_EQ(seen.shot_at_ms, 1714554000000);

    const auto file = disk::read_scan_file(j.dir);
    ASSERT_TRUE(file && file->state.scanned());
    // The same four numbers as the found step told: photos, skipped backups, skipped other files
    // and unreadable directories.
    EXPECT_EQ(file->counts, (Counts{5, 1, 1, 0}));
    EXPECT_TRUE(file->first_scanned_at_ms);
    const ScanStateDto state = state_of(j.dir, false);
    EXPECT_EQ(state.state.get<ScanPhaseDto::Case::scanned>().detail.photos, 5u);
    EXPECT_EQ(state.unreadable.size(), 1u);
    EXPECT_TRUE(state.kept);
    EXPECT_TRUE(state.cancelable);
    // One run, so the slot was taken and let go exactly once.
    EXPECT_EQ(j.scans->freed_count(), 1u);
}

TEST(ScanRun, HostilePngsCostOnlyTheirOwnTiles) {
    // A small picture whose image data goes on with 64 MiB of zeros, and an
    // interlaced one of 14142 x 14142 in 777 KB: the first is made, the
    // second refused as too large, and the scan goes on past both.
    Job j;
    j.put("a.jpg", small_jpeg(camera("Canon EOS R5", "111", "2024:05:01 10:00:00")));
    // One chunk used in both pictures. It carries no embedded thumbnail, so a tile can come only
    // from decoding the picture.
    const Bytes exif = png_chunk("eXIf", tiff_block(camera("Canon EOS R5", "111", "2024:05:01 10:05:00")));
    // The shift gives 64 x 1048576 = 67108864 surplus bytes behind a picture of only 64 x 64
    // pixels.
    j.put("surplus.png", zero_png(64, 64, false, std::uint64_t{64} << 20, {exif}));
    // 14142 x 14142 is 199996164 pixels, from a file of well under a megabyte.
    j.put("interlaced.png", zero_png(14'142, 14'142, true, 0, {exif}));
    j.bind();
    const Scanned answer = j.run();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value)) << write_json(answer).dump();
    const auto index = disk::read_physical_index(j.dir);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 3u);
    EXPECT_TRUE(index->at("a.jpg").thumb.made());
    EXPECT_EQ(index->at("surplus.png").thumb, (ThumbState{ThumbState::Made{TileSource::full_decode}}));
    // The refusal is stored in the row as text, so the photo keeps its place in the index and the
    // run still finishes.
    EXPECT_EQ(index->at("interlaced.png").thumb, (ThumbState{ThumbState::Failed{"TooLarge"}}));
}

TEST(ScanRun, EmptyFolderCountsFindsNothingAndClosesBothPhases) {
    Job j;
    j.bind();
    Recording told;
    // Even with no photo there is one read and one thumbnailed step, both 0 of 0, so a listener
    // that waits for done to reach of sees each phase end.
    EXPECT_EQ(j.run(told), (Scanned{Scanned::Finished{0, {}, 0}}));
    EXPECT_EQ(told.steps, (std::vector<ScanStep>{ScanStep::counting(), ScanStep::found({}),
                                                 ScanStep::read({{0, 0, {}}}), ScanStep::thumbnailed({{0, 0, {}}})}));
}

TEST(ScanRun, WhatKilledWritesLeftIsGoneBeforeTheWalk) {
    Job j;
    j.put("a.jpg", small_jpeg(camera("Canon EOS R5", "111", "2024:05:01 10:00:00")));
    j.bind();
    // A process of this program that has ended.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    // The child leaves by _exit, which runs no destructors or exit handlers; a plain exit or
    // return could run the test program's cleanup a second time.
    if (gone == 0) ::_exit(0);
    int status = 0;
    // The child has to be reaped. Until then its id still names a process, and files marked with
    // it could pass for those of a running one.
    ASSERT_EQ(::waitpid(gone, &status, 0), gone);
    const std::filesystem::path rosters = j.scans->where().rosters / login;
    const std::filesystem::path roster = rosters / (to_string(job) + ".roster");
    // Leftovers from each place a scan writes to: staged copies in the photo folder and below it,
    // half-written files in the scan directory, and those beside the job's roster.
    const std::vector<std::filesystem::path> left = {
        j.folder / ledger::staged_name("a.jpg", gone, 3),
        j.folder / "deeper" / ledger::staged_name("b.jpg", gone, 4),
        j.dir.file("sources.json.writing"),
        j.dir.file(".tmpab12cd"),
        j.dir.file("headers") / "k.bin.writing",
        std::filesystem::path(roster.native() + ".writing"),
        std::filesystem::path(roster.native() + ".codes.writing.2"),
        // An earlier run that had this process's id.
        j.folder / ledger::staged_name("a.jpg", ::getpid(), 5),
    };
    for (const auto& path : left) {
        std::filesystem::create_directories(path.parent_path());
        spit(path, "CODE=c1");
    }
    // This process's own staging under way.
    const std::vector<std::uint8_t> coded = small_jpeg(camera("Canon EOS R5", "111", "2024:05:01 10:00:00"));
    // Staged by this process and held by ours to the end of the test, so its file must survive.
    // The last entry in left bears the same process id, so the id alone cannot decide which of the
    // two goes.
    auto ours = ledger::Staged::write(j.folder / "a.jpg", coded);
    ASSERT_TRUE(ours);

    const Scanned answer = j.run();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value)) << write_json(answer).dump();
    // Only a.jpg: no staged copy, leftover or live, is taken for a photo.
    EXPECT_EQ(std::get<Scanned::Finished>(answer.value).photos, 1u);
    for (const auto& path : left) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(ours->temp()));
}

TEST(ScanRun, RescanReusesUnchangedRowsAndRereadsAChangedFile) {
    Job j;
    j.fill();
    j.settle();
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    const std::string first_index = slurp(j.dir.file("photos.jsonl"));
    // From here the counts are those of the rescan alone.
    j.probe->metas = 0;
    j.probe->tiles = 0;

    Recording told;
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run(told).value));
    EXPECT_EQ(j.probe->metas, 0) << "no photo content is read again";
    EXPECT_EQ(j.probe->tiles, 0);
    // The very first read step already stands at 4 (a.jpg, b.jpg, c.png and broken.jpg): rows that
    // are reused are counted at once. The unreadable file's row is reused as well.
    EXPECT_EQ(told.all<ScanStep::Case::read>().front().done, 4u);
    EXPECT_EQ(slurp(j.dir.file("photos.jsonl")), first_index);
    // The copy of the last finished scan, kept while a rescan runs, is gone once the new one is
    // accepted.
    EXPECT_FALSE(std::filesystem::exists(j.dir.file("last-scan")));

    j.put("b.jpg", small_jpeg(camera("Nikon Z6", std::nullopt, "2024:05:01 11:00:00")));
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    EXPECT_EQ(j.probe->metas, 1);
    // The new 11:00:00 as UTC, 1714521600 s plus 39600 s. The old row's 10:05:00 would give
    // 1714557900000.
    EXPECT_EQ(disk::read_physical_index(j.dir)->at("b.jpg").meta->shot_at_ms, 1714561200000);
}

// The walk names a hidden photo's file first and new files last: the rows
// are still met in id order, so only the new file is read.
TEST(ScanRun, ARescanWithAHiddenPhotoAndANewFileReadsOnlyTheNewFile) {
    Job j;
    j.fill();
    j.settle();
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    auto before = disk::read_physical_index(j.dir).value();
    ASSERT_TRUE(disk::append_hidden(j.dir, {HiddenLine{"c.png", true, 1}}));
    // The name "0.jpg" sorts before "a.jpg" though the walk names it last. Matching rows to files
    // in the walk's order would lose step here and read unchanged photos again.
    j.put("0.jpg", small_jpeg(camera("Nikon Z6", std::nullopt, "2024:05:01 11:00:00")));
    j.probe->metas = 0;

    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    EXPECT_EQ(j.probe->metas, 1);
    auto after = disk::read_physical_index(j.dir).value();
    ASSERT_TRUE(after.contains("0.jpg"));
    // With the new row taken out, the rest must equal the earlier index in full, the hidden c.png
    // included.
    after.erase("0.jpg");
    EXPECT_EQ(after, before);
}

TEST(ScanRun, ARescanThatFindsNothingNewLeavesTheCatalogAsItWas) {
    Job j;
    j.fill();
    // The folder is not waited for here, so the rescan may read photos again; the catalog must
    // come out the same even then.
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    const auto catalog = j.dir.file("sources.json");
    const std::string first = slurp(catalog);
    const auto inode_of = [&] {
        // A file replaced by renaming a new one over it gets another inode. Equal text alone would
        // not tell an untouched catalog from one written again with the same content.
        struct stat st{};
        EXPECT_EQ(::stat(catalog.c_str(), &st), 0);
        return st.st_ino;
    };
    const auto first_inode = inode_of();
    const std::uint64_t first_revision = Catalog::read(j.dir).value()->revision;

    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    EXPECT_EQ(slurp(catalog), first);
    EXPECT_EQ(inode_of(), first_inode) << "the catalog was not written again";

    j.put("b.jpg", small_jpeg(camera("Nikon Z6", std::nullopt, "2024:05:01 11:00:00")));
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    const Catalog changed = Catalog::read(j.dir).value().value();
    // One rescan that finds a change raises the revision by one, and the unchanged rescan before
    // it by nothing.
    EXPECT_EQ(changed.revision, first_revision + 1);
    EXPECT_NE(changed.sources.at("b.jpg").digest, catalog::from_text(first)->sources.at("b.jpg").digest);
}

// The record files of a scan directory as the scan reads them, counted by
// their names within the directory.
class CountedFiles final : public RecordFiles {
public:
    explicit CountedFiles(std::filesystem::path root) : root_(std::move(root)) {}
    fs::IoResult<std::string> read(const std::filesystem::path& file) const override {
        {
            // The lock covers the counting only, so reads of the disk on several threads do not
            // wait for each other.
            std::lock_guard guard(lock_);
            ++reads_[file.lexically_relative(root_).string()];
        }
        return RecordFiles::on_disk().read(file);
    }
    void remove_image(const std::filesystem::path& file) const override {
        {
            std::lock_guard guard(lock_);
            // Noted before the removal and whether or not the file exists, so the list shows what
            // the scan asked for, not what was there.
            removed_.push_back(file.lexically_relative(root_).string());
        }
        RecordFiles::on_disk().remove_image(file);
    }
    // The reads since the last call.
    std::map<std::string, int> taken() {
        std::lock_guard guard(lock_);
        // Hands over the counts and leaves an empty map, so each call starts a new period.
        return std::exchange(reads_, {});
    }
    // The images asked to go since the last call, in order.
    std::vector<std::string> removed() {
        std::lock_guard guard(lock_);
        return std::exchange(removed_, {});
    }

private:
    std::filesystem::path root_;
    mutable std::mutex lock_;
    mutable std::map<std::string, int> reads_;
    mutable std::vector<std::string> removed_;
};

TEST(ScanRun, ARescanDropsOnlyTheImagesThatWereMade) {
    Job j;
    CountedFiles files(j.dir.path());
    // Takes the place of the registry the fixture made, over the same data folder, so j.dir still
    // names the right scan directory. CountedFiles holds a mutex and cannot be copied, so the
    // registry works on this very object.
    j.scans = Scans::with_readers(Where::under(j.tmp / "data"), j.probe, files);
    j.fill();
    // With broken.jpg this makes four rows without metadata. Such rows have no images, so a scan
    // must not ask to remove any for them.
    for (const char* name : {"junk-1.jpg", "junk-2.jpg", "junk-3.png"}) spit(j.folder / name, "not a photo");
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    const Index rows = disk::read_physical_index(j.dir).value();
    ASSERT_GE(std::ranges::count_if(rows, [](const auto& row) { return !row.second.meta; }), 2)
        << "rows of files that do not read as photos";
    EXPECT_EQ(files.removed(), std::vector<std::string>{}) << "nothing changed";
    // The first rescan of a registry that holds nothing yet (the application
    // started again) has nothing to drop either.
    auto restarted = Scans::with_readers(Where::under(j.tmp / "data"), j.probe, files);
    Recording told;
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(
        scan(*restarted, login, job, told, j.inputs, j.records, ::zev::net::testing::ManualClock(3000)).value));
    EXPECT_EQ(files.removed(), std::vector<std::string>{});

    // A photo and two files that are no photos go: only the photo's images.
    const std::string key = last_scan::thumb_key_of(rows.at("a.jpg"));
    const auto image = [&](images::Kind kind) { return "thumbs/" + key + std::string(images::suffix_of(kind)); };
    ASSERT_TRUE(std::filesystem::exists(j.dir.file(image(images::Kind::tile))));
    for (const char* name : {"a.jpg", "junk-1.jpg", "broken.jpg"}) std::filesystem::remove(j.folder / name);
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    // Three files go but only three images are asked for: one photo's tile, thumbnail and large
    // preview, in that order. Two rows without metadata add none.
    EXPECT_EQ(files.removed(), (std::vector<std::string>{image(images::Kind::tile), image(images::Kind::thumbnail),
                                                         image(images::Kind::large_preview)}));
    EXPECT_FALSE(std::filesystem::exists(j.dir.file(image(images::Kind::tile))));
}

TEST(ScanRun, ARescanReadsTheCatalogTheScreensAndTheHeldCopyOnce) {
    Job j;
    CountedFiles files(j.dir.path());
    j.scans = Scans::with_readers(Where::under(j.tmp / "data"), j.probe, files);
    j.fill(true);
    j.settle();
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    ASSERT_TRUE(std::filesystem::exists(j.dir.file("screens.jsonl")));
    (void)files.taken();
    j.probe->metas = 0;

    // Takes the registry as a parameter so that the same checks run on the one that has scanned
    // before and on a fresh one.
    const auto rescan = [&](std::unique_ptr<Scans>& scans) {
        Recording told;
        const auto answer = scan(*scans, login, job, told, j.inputs, j.records, ::zev::net::testing::ManualClock(3000));
        EXPECT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value));
        auto reads = files.taken();
        // No record file is read twice in one scan.
        for (const auto& [name, count] : reads) EXPECT_LE(count, 1) << name;
        EXPECT_EQ(reads["screens.jsonl"], 1);
        // The copies under last-scan are written for a scan that has to be undone, so a scan that
        // finishes has no cause to read them. A name never read counts as 0 through the map's
        // operator[].
        for (const char* copy : {"last-scan/scan.json", "last-scan/photos.jsonl", "last-scan/sources.json"})
            EXPECT_EQ(reads[copy], 0) << copy;
        return reads["sources.json"];
    };
    // The catalog the last scan kept is held: its file is not read at all.
    EXPECT_EQ(rescan(j.scans), 0) << "nothing changed";
    j.put("b.jpg", small_jpeg(camera("Nikon Z6", std::nullopt, "2024:05:01 11:00:00")));
    EXPECT_EQ(rescan(j.scans), 0) << "a file changed";
    // Both rescans together: the unchanged one read no photo and the second read b.jpg alone.
    EXPECT_EQ(j.probe->metas, 1);
    // A registry that holds no catalog yet (the application started again)
    // reads it once.
    auto restarted = Scans::with_readers(Where::under(j.tmp / "data"), j.probe, files);
    EXPECT_EQ(rescan(restarted), 1);
}

TEST(ScanRun, TheRowsHeldBetweenScansAreTheFilesOwnAndAFileChangedSinceIsReadAgain) {
    Job j;
    j.fill();
    j.settle();
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    const auto file = j.dir.file("photos.jsonl");
    // Rows are held under the file's stamp. A holder of rows must present the stamp of the file as
    // it is now, which is how a file changed since is told apart.
    const auto stamp = RowsCache::stamp_of(file);
    ASSERT_TRUE(stamp);
    auto held = j.scans->rows().take(file, *stamp);
    ASSERT_TRUE(held) << "an accepted scan holds its rows";
    EXPECT_EQ(held->rows, disk::read_physical_index(j.dir).value());
    EXPECT_TRUE(held->compact);
    EXPECT_FALSE(j.scans->rows().take(file, *stamp)) << "taken once";
    // Put back so the registry is as the scan left it. Without this the next run would read the
    // file merely because nothing is held, and the test would not show that stale rows are turned
    // down.
    j.scans->rows().hold(file, *stamp, std::move(*held));

    // Another writer drops b.jpg's row: the rows held no longer stand for the
    // file, so the next scan finds the file's rows and reads b.jpg again.
    Index rows = disk::read_physical_index(j.dir).value();
    rows.erase("b.jpg");
    ASSERT_TRUE(disk::compact(j.dir, rows));
    j.probe->metas = 0;
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    EXPECT_EQ(j.probe->metas, 1);
    EXPECT_TRUE(disk::read_physical_index(j.dir)->contains("b.jpg"));
}

TEST(ScanRun, StagedCopiesNoProcessIsWritingGoAsTheWalkMeetsThem) {
    Job j;
    j.fill();
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    // This rescan's count of skipped other files is the baseline for the comparison at the end.
    Recording first;
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run(first).value));
    // Copies under this process's id that it is not writing were left by an
    // earlier run with the same id; a dot-file of another kind stays.
    const std::string pid = std::to_string(::getpid());
    std::filesystem::create_directories(j.folder / "day 2");
    // A staged name is a dot, the photo's name, the process id, a dash and a number, then the
    // ending. The dot-file written below lacks the id and number, so it is not a staged copy.
    const std::vector<std::filesystem::path> staged{j.folder / (".a.jpg." + pid + "-0.zev-writing"),
                                                    j.folder / "day 2" / (".x.jpg." + pid + "-3.zev-writing")};
    for (const auto& path : staged) spit(path, "half a photo");
    spit(j.folder / ".a.jpg.zev-writing", "not a staged name");
    Recording told;
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run(told).value));
    for (const auto& path : staged) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(j.folder / ".a.jpg.zev-writing"));
    const auto found = told.all<ScanStep::Case::found>();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().skippedOther, first.all<ScanStep::Case::found>().front().skippedOther + 1)
        << "the removed copies are not counted; the other dot-file is";
}

TEST(ScanRun, PauseKeepsWhatWasReadAndTheNextScanReadsTheRest) {
    Job j;
    j.fill();
    j.settle();
    j.bind();
    j.probe->before_meta = [&](int n) {
        // Asked inside the very first metadata read, so the run is surely under way and not yet
        // through the folder.
        if (n == 0) {
            EXPECT_EQ(j.scans->ask(job, ask::pause, {}), Asked::asked);
        }
    };
    Recording told;
    const Scanned paused = j.run(told);
    ASSERT_TRUE(std::holds_alternative<Scanned::Paused>(paused.value)) << write_json(paused).dump();
    const auto [done, of] = std::get<Scanned::Paused>(paused.value);
    // At least the read that asked is finished and kept. How many more get done before the pause
    // takes hold can vary, so the test works with the done it was given.
    EXPECT_GE(done, 1u);
    EXPECT_LE(done, 4u);
    EXPECT_EQ(of, 4u);
    EXPECT_EQ(std::ranges::count(told.words(), "pausing"), 1);
    const auto words = told.words();
    // Reads may still be told after "pausing", since those under way are kept, but nothing else
    // may follow.
    EXPECT_TRUE(std::all_of(std::ranges::find(words, "pausing") + 1, words.end(), [](const auto& w) {
        return w == "read";
    })) << "no tiles after a pause in the first phase";
    const auto file = disk::read_scan_file(j.dir);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->state, (Persisted{Persisted::Paused{done, 4}}));
    // The answer, the scan file and the index must agree: one row on disk for each photo said to
    // be done.
    EXPECT_EQ(disk::read_physical_index(j.dir)->size(), done);
    EXPECT_EQ(state_of(j.dir, false).state.get<ScanPhaseDto::Case::paused>().detail.done, done);

    const int read_before = j.probe->metas;
    j.probe->before_meta = nullptr;
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    // The second run reads just what the first left. If the pause came at 1 of 4, it reads 3.
    EXPECT_EQ(j.probe->metas - read_before, static_cast<int>(4 - done));
}

TEST(ScanRun, CancelOfAFirstScanErasesItUnlessCodesOrAnUploadKeepIt) {
    // Declared before the loop because the records hold only a pointer to it.
    const Uploading uploading;
    struct Case {
        const char* name;
        bool codes_written;
        const UploadRecord* upload;
        bool erased;
    };
    const Case cases[] = {
        {"nothing keeps it", false, nullptr, true},
        {"photos carry codes", true, nullptr, false},
        {"an upload is under way", false, &uploading, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job j;
        j.fill();
        j.bind();
        EditedRecords records;
        records.carries = c.codes_written;
        records.upload = c.upload;
        j.probe->before_meta = [&](int n) {
            if (n == 0) j.scans->ask(job, ask::cancel, {});
        };
        Recording told;
        const Scanned answer =
            scan(*j.scans, login, job, told, j.inputs, records, ::zev::net::testing::ManualClock(2000));
        EXPECT_EQ(std::ranges::count(told.words(), "canceling"), 1);
        if (c.erased) {
            // With nothing to keep it, the whole scan directory goes, not only its state.
            EXPECT_EQ(answer, Scanned{Scanned::Canceled{}});
            EXPECT_FALSE(std::filesystem::exists(j.dir.path()));
        } else {
            // A first scan has no finished one to go back to, so one that must be kept is left
            // paused, both in the answer and on disk.
            EXPECT_TRUE(std::holds_alternative<Scanned::Paused>(answer.value)) << write_json(answer).dump();
            EXPECT_TRUE(std::holds_alternative<Persisted::Paused>(disk::read_scan_file(j.dir)->state.value));
        }
    }
}

TEST(ScanRun, CancelOfALaterScanGoesBackToTheLastFinishedOne) {
    Job j;
    j.fill();
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    const auto finished = disk::read_scan_file(j.dir);
    const std::string index = slurp(j.dir.file("photos.jsonl"));

    // Gives the rescan a photo it has to read. With nothing to read the hook might not run, and no
    // cancel would be asked.
    j.put("d.jpg", small_jpeg(camera("Canon EOS R5", "111", "2024:05:01 12:00:00")));
    j.probe->before_meta = [&](int) { j.scans->ask(job, ask::cancel, {}); };
    EXPECT_EQ(j.run(), Scanned{Scanned::CanceledAndKept{}});
    const auto back = disk::read_scan_file(j.dir);
    ASSERT_TRUE(back && back->state.scanned());
    EXPECT_EQ(back->state, finished->state);
    // Byte for byte the index of the finished scan, so no row for d.jpg is left in it.
    EXPECT_EQ(slurp(j.dir.file("photos.jsonl")), index);
    EXPECT_FALSE(std::filesystem::exists(j.dir.file("last-scan")));
}

TEST(ScanRun, AnAppendThatFailsStopsTheRunAsCouldNotKeep) {
    Job j;
    j.fill();
    j.bind();
    struct rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // A write over the size limit raises SIGXFSZ, which by default ends the process. Ignored, the
    // write fails with an error instead, which is what the scan has to handle. This must come
    // before the limit is lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    j.probe->before_meta = [&](int n) {
        // The limit drops only at the first metadata read, after the scan has written its starting
        // state; that is why the state on disk below is Scanning.
        if (n != 0) return;
        struct rlimit none = before;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the limit
        // again without special rights.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    };
    const Scanned answer = j.run();
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The limit goes back before the handler. The other way round, a write in between would end
    // the whole test program.
    std::signal(SIGXFSZ, old_handler);

    const auto* refused = std::get_if<Scanned::Refused>(&answer.value);
    ASSERT_TRUE(refused) << write_json(answer).dump();
    EXPECT_EQ(refused->refusal, Scanned::Refused::Why::could_not_be_kept);
    EXPECT_FALSE(refused->why.empty());
    EXPECT_EQ(j.scans->last_fault(), refused->why);
    EXPECT_TRUE(std::holds_alternative<Persisted::Scanning>(disk::read_scan_file(j.dir)->state.value));
    // The disk still says scanning because the failed run could write no more. With no run going,
    // that state is shown as interrupted.
    EXPECT_EQ(state_of(j.dir, false).state.which(), ScanPhaseDto::Case::interrupted);

    // The next scan goes on from what was kept.
    j.probe->before_meta = nullptr;
    EXPECT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
}

TEST(ScanRun, AReaderThatCrashesCostsOnlyItsFile) {
    Job j;
    j.fill();
    j.bind();
    j.probe->crash_on = {"b.jpg"};
    const Scanned answer = j.run();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value));
    // broken.jpg and the b.jpg whose reader threw. The crash becomes an unreadable row for that
    // file, and the other photos are read as usual.
    EXPECT_EQ(std::get<Scanned::Finished>(answer.value).unreadable, 2u);
    const PhotoRow b = disk::read_physical_index(j.dir)->at("b.jpg");
    ASSERT_FALSE(b.meta);
    EXPECT_EQ(b.meta.error(),
              (photo::Unreadable{photo::Unreadable::Why::Container, "a reader died without a message"}));
}

TEST(ScanRun, ARunThatDiesIsCouldNotKeepWithItsTextAsTheLastFault) {
    Job j;
    j.fill();
    j.bind();
    j.probe->walk_dies = true;
    // The text of the exception from the walk is carried through unchanged, both in the answer and
    // as the last fault.
    EXPECT_EQ(j.run(), Scanned::could_not_keep("the walker died"));
    EXPECT_EQ(j.scans->last_fault(), "the walker died");
    EXPECT_TRUE(j.scans->take_or_holder(job, kind::scan)) << "the slot is let go";
}

TEST(ScanRun, TheFolderGoneAnswersFolderNotThereAndKeepsTheState) {
    Job j;
    j.bind();
    std::filesystem::remove_all(j.folder);
    Recording told;
    EXPECT_EQ(j.run(told), Scanned::refused(Scanned::Refused::Why::folder_not_there));
    // Still as bind() wrote it: the refusal comes before the scan marks itself as started.
    EXPECT_EQ(disk::read_scan_file(j.dir)->state, Persisted{Persisted::Bound{}});
}

TEST(ScanRun, AFileChangedAfterOurWriteIsReadFromACopyAndRebased) {
    Job j;
    j.fill();
    const std::string plain = slurp(j.folder / "a.jpg");
    // Puts a code into a.jpg, so the scan meets a file that already carries one under the prefix
    // in its inputs.
    j.put("a.jpg", embed::Cut::write(false, Bytes(plain.begin(), plain.end()), "CODE=", "CODE=ab12").value());
    j.bind();
    EditedRecords records;
    records.written = j.folder / "a.jpg";
    Recording told;
    const Scanned answer = scan(*j.scans, login, job, told, j.inputs, records, ::zev::net::testing::ManualClock(2000));
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value)) << write_json(answer).dump();
    // The key joins the two fixed values from open() as "h1-d1". The header is saved once, and the
    // rebased row names that same key.
    EXPECT_EQ(records.edits.saved, (std::vector<std::string>{"h1-d1"}));
    EXPECT_EQ(records.edits.rebased, (std::vector<std::string>{"a.jpg d1 h1-d1"}));
    ASSERT_EQ(records.edits.copies.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(records.edits.copies[0])) << "copies go with the run";
    EXPECT_TRUE(disk::read_physical_index(j.dir)->at("a.jpg").meta);
}

// A row whose file is where the scan left it is kept, even when the
// folder's device number changed (a drive attached again, a reboot): the
// stamp's inode and change time say the file is the same.
TEST(ScanRun, ARowIsKeptWhenOnlyTheDeviceNumberChanged) {
    Job j;
    j.fill();
    j.settle();
    j.bind();
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    Index rows = *disk::read_physical_index(j.dir);
    int moved = 0;
    for (auto& [id, row] : rows) {
        if (!row.stamp) continue;
        // Stamps of another kind are left as they are; the count of changed rows makes sure the
        // test does not pass without having changed any.
        if (auto* unix_stamp = std::get_if<FileStamp::Unix>(&row.stamp->value)) {
            unix_stamp->device += 1;
            ++moved;
        }
    }
    ASSERT_GT(moved, 0) << "the fixture folder gives unix stamps";
    // Writing the index again also changes its stamp, so the rows held in memory no longer stand
    // for it and the scan works from the altered ones.
    ASSERT_TRUE(disk::compact(j.dir, rows));
    j.probe->metas = 0;
    ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
    EXPECT_EQ(j.probe->metas, 0) << "no photo is read again";
}

// Codes written into "a.jpg" through the job's write ledger, then the file
// edited by another program: the scan records the edited file as the new
// original ("rebased"), naming the write its codes come from only when the
// file carries exactly that write's codes and rebuilds into the file that
// write left.
std::vector<std::uint8_t> edited(std::vector<std::uint8_t> photo) {
    // A JPEG APP9 segment. Its length field of 7 counts its own two bytes and the five of "edit"
    // with its closing zero, but not the two marker bytes, so 9 bytes are added in all.
    const std::vector<std::uint8_t> app9{0xFF, 0xE9, 0x00, 0x07, 'e', 'd', 'i', 't', 0};
    // Goes in right behind the two-byte start marker, so the photo stays a readable JPEG and its
    // codes are untouched. The input must hold at least those two bytes.
    photo.insert(photo.begin() + 2, app9.begin(), app9.end());
    return photo;
}

std::vector<std::uint8_t> slurp_bytes(const std::filesystem::path& path) {
    const std::string text = slurp(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(ScanRun, AnEditedCodedPhotoIsRebasedOnlyWithTheWriteItStillCarries) {
    const ledger::EmbedWriter writer{};
    // The numbers index values. In the second case "CODE=aa11" and then "CODE=bb22" are written,
    // but the editor had opened the file as write 0 left it, so the origin must be write 0 and not
    // the latest.
    struct Case {
        const char* name;
        std::vector<std::string> values;     // written in turn
        int carried;                         // the write whose file the editor opened
        std::optional<std::string> recoded;  // codes the editor wrote over them
        std::optional<int> origin;           // the write named, or no rebased row
    };
    const Case cases[] = {
        {"the codes kept, as written", {"CODE=Bb22,aa11"}, 0, std::nullopt, 0},
        {"an older write's file", {"CODE=aa11", "CODE=bb22"}, 0, std::nullopt, 0},
        {"the latest write's file", {"CODE=aa11", "CODE=bb22"}, 1, std::nullopt, 1},
        {"codes the editor changed", {"CODE=aa11"}, 0, "CODE=zz99", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job j;
        j.fill();
        j.bind();
        ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(j.run().value));
        const std::filesystem::path photo = j.folder / "a.jpg";
        // After each write the file's bytes and its ledger row are kept at the same index, so
        // carried and origin can pick either.
        std::vector<std::vector<std::uint8_t>> coded;
        std::vector<ledger::LedgerRow> written;
        for (const std::string& value : c.values) {
            const auto writes = ledger::Ledger::of(j.dir);
            const auto committed =
                writes.commit_in(*writes.snapshot(), writer, photo, "CODE=", value, std::vector<std::int64_t>{1}, 100);
            ASSERT_TRUE(committed) << committed.error().message();
            coded.push_back(slurp_bytes(photo));
            written.push_back(writes.latest_rows()->at(photo));
        }
        std::vector<std::uint8_t> file = coded[static_cast<std::size_t>(c.carried)];
        if (c.recoded) file = embed::Cut::write(false, file, "CODE=", *c.recoded).value();
        // Overwrites what the latest write left on disk, even when the edited version started from
        // an older write's file.
        write_file(photo, edited(file));

        Recording told;
        const Scanned answer = j.run(told);
        ASSERT_TRUE(std::holds_alternative<Scanned::Finished>(answer.value)) << write_json(answer).dump();
        const ledger::LedgerRow latest = ledger::Ledger::of(j.dir).latest_rows()->at(photo);
        if (!c.origin) {
            // The edited file's codes are not those of the write it came from, so no origin can be
            // named. The ledger's last row stays that of the write.
            EXPECT_EQ(latest, written.back()) << "no rebased row";
            continue;
        }
        const ledger::LedgerRow& origin = written[static_cast<std::size_t>(*c.origin)];
        EXPECT_EQ(latest.kind, ledger::RowKind::rebased);
        // The digest covers the whole edited file, the added segment included, so the row stands
        // for the bytes now on disk.
        EXPECT_EQ(latest.after.sha256, embed::hex_sha256_of({zev::Bytes(edited(file))}));
        ASSERT_TRUE(latest.tag_origin);
        // The origin names the chosen write by its key together with the digest of the codes it
        // wrote.
        EXPECT_EQ(*latest.tag_origin, (ledger::TagOrigin{origin.key(), *origin.written_codes_sha256, false}));
    }
}

TEST(ScanCommands, RefusalsBeforeTheRunSendNothing) {
    Job j;
    Recording told;
    EXPECT_EQ(scan(*j.scans, std::nullopt, job, told, j.inputs, j.records, ::zev::net::testing::ManualClock(1)),
              Scanned::refused(Scanned::Refused::Why::no_login));
    // The job has not been bound yet, so there is a login but no folder.
    EXPECT_EQ(scan(*j.scans, login, job, told, j.inputs, j.records, ::zev::net::testing::ManualClock(1)),
              Scanned::refused(Scanned::Refused::Why::no_folder));
    EXPECT_TRUE(j.scans->take_or_holder(job, kind::scan)) << "the slot is free again";
    {
        // Held to the end of the block. The slot belongs to the whole registry and not to one job,
        // so even another job's folder change has a scan refused as already running.
        auto other = j.scans->take_or_holder(JobId{1}, kind::folder_change);
        EXPECT_EQ(scan(*j.scans, login, job, told, j.inputs, j.records, ::zev::net::testing::ManualClock(1)),
                  Scanned::refused(Scanned::Refused::Why::a_scan_is_running));
        // Pause and cancel tell the holders apart: a folder change is not a scan, so the answer is
        // not_scanning. When job 1 holds the slot for a scan, in the next block, the answer is
        // another_jobs.
        EXPECT_EQ(pause_scan(*j.scans, job), Paused::not_scanning);
        EXPECT_EQ(cancel_scan(*j.scans, login, job, std::nullopt, j.records, 4000).outcome,
                  Canceling::Outcome::not_scanning);
    }
    {
        auto other = j.scans->take_or_holder(JobId{1}, kind::scan);
        EXPECT_EQ(pause_scan(*j.scans, job), Paused::another_jobs);
        EXPECT_EQ(cancel_scan(*j.scans, login, job, std::nullopt, j.records, 4000).outcome,
                  Canceling::Outcome::another_jobs);
    }
    // A catalog that will not read, or names no folder (in the written form,
    // which is made on a thread of its own): refused, every file left as it was.
    j.bind();
    // The first text breaks off and does not parse. The second is whole JSON, but its list of
    // roots is empty.
    for (const std::string& catalog :
         {std::string(R"({"version":1,"roots":[)"),
          std::string(R"({"version":1,"roots":[],"first_folder":"/x","sources":{},"equivalents":{},"revision":3})")}) {
        SCOPED_TRACE(catalog);
        spit(j.dir.file(scan_dir::sources_json), catalog);
        const auto before = j.files();
        const std::string scan_file = slurp(j.dir.file(scan_dir::scan_json));
        EXPECT_EQ(j.run(told), Scanned::refused(Scanned::Refused::Why::folder_not_there));
        EXPECT_EQ(j.files(), before);
        EXPECT_EQ(slurp(j.dir.file(scan_dir::sources_json)), catalog);
        EXPECT_EQ(slurp(j.dir.file(scan_dir::scan_json)), scan_file);
    }
    // The same Recording went to every scan above, so an empty list shows that none of the
    // refusals told a step.
    EXPECT_TRUE(told.steps.empty());
    EXPECT_EQ(cancel_scan(*j.scans, std::nullopt, job, std::nullopt, j.records, 4000).outcome,
              Canceling::Outcome::not_scanning);
}

// An upload record whose ended upload left photos to fix.
class LeftWork final : public UploadRecord {
public:
    UploadLeft left{5, 0};
    std::optional<Kept> keeps(const ScanDir&, std::optional<UploadLeft> baseline) const override {
        // No baseline counts as zeros. With 5 left to fix, a first call finds 5 > 0 and keeps the
        // scan; called again with {5, 0}, neither 5 > 5 nor 0 > 0 holds and nothing keeps it.
        const UploadLeft asked = baseline.value_or(UploadLeft{});
        if (left.to_fix > asked.to_fix || left.failed > asked.failed) return Kept{Kept::Why::left_work, left};
        return std::nullopt;
    }
    bool holds(const ScanDir&) const override { return false; }
    DiskResult<std::vector<std::string>> frame_ids(const ScanDir&) const override { return std::vector<std::string>{}; }
};

struct LeftWorkRecords final : JobRecords {
    JobRecordsOnDisk base;
    LeftWork upload;
    const WriteLedger& write_ledger() const override { return base.write_ledger(); }
    const UploadRecord& upload_record() const override { return upload; }
    std::unique_ptr<ScanLedger> ledger(const ScanDir& dir) const override { return base.ledger(dir); }
};

TEST(ScanCommands, CancelOfAPausedFirstScanAsksForTheUploadsLeftWorkFirst) {
    Job j;
    j.fill();
    j.bind();
    // Pausing leaves a first scan that is neither running nor finished, so the cancel below works
    // on what is on disk.
    j.probe->before_meta = [&](int n) {
        if (n == 0) j.scans->ask(job, ask::pause, {});
    };
    ASSERT_TRUE(std::holds_alternative<Scanned::Paused>(j.run().value));

    LeftWorkRecords records;
    // Without a baseline the answer carries the counts and nothing is erased, so the user can be
    // asked first.
    const Canceling first = cancel_scan(*j.scans, login, job, std::nullopt, records, 4000);
    EXPECT_EQ(first, (Canceling{Canceling::Outcome::the_upload_left_work, UploadLeft{5, 0}}));
    EXPECT_EQ(write_json(first).dump(), R"({"outcome":"the-upload-left-work","left":{"toFix":5,"failed":0}})");
    EXPECT_TRUE(std::filesystem::exists(j.dir.path()));

    // Passing the same counts back says they were seen. Had more work been left meanwhile, the
    // counts would be higher and the cancel would be held up again.
    EXPECT_EQ(cancel_scan(*j.scans, login, job, UploadLeft{5, 0}, records, 4000).outcome, Canceling::Outcome::canceled);
    EXPECT_FALSE(std::filesystem::exists(j.dir.path()));
    EXPECT_EQ(state_of(j.dir, true).state, ScanPhaseDto::no_folder());
    // A second cancel finds no scan directory and says so, rather than reporting canceled twice.
    EXPECT_EQ(cancel_scan(*j.scans, login, job, std::nullopt, records, 4000).outcome, Canceling::Outcome::not_scanning);
}

TEST(ScanRecords, WrittenForms) {
    // Fixes what clients parse. A step or outcome without details has no detail member, and a
    // refusal without text has no why, while a total that is not known is written as null and not
    // left out.
    const std::pair<json::Out, std::string_view> cases[] = {
        {wire::to_json(ScanStep::counting()), R"({"step":"counting"})"},
        {wire::to_json(ScanStep::found({{120, 3, 2, 0}})),
         R"({"step":"found","detail":{"photos":120,"skippedBackups":3,"skippedOther":2,"unreadableDirs":0}})"},
        {wire::to_json(ScanStep::read({{1, 2, {{"111", "R5", 1}}}})),
         R"({"step":"read","detail":{"done":1,"of":2,"bodies":[{"body":"111","model":"R5","photos":1}]}})"},
        {wire::to_json(ScanPhaseDto::paused({{3, std::nullopt}})),
         R"({"phase":"paused","detail":{"done":3,"of":null}})"},
        {write_json(Scanned{Scanned::Paused{120, 480}}), R"({"outcome":"paused","detail":{"done":120,"of":480}})"},
        {write_json(Scanned::could_not_keep("disk full")),
         R"({"outcome":"refused","detail":{"refusal":"could-not-be-kept","why":"disk full"}})"},
        {write_json(Scanned::refused(Scanned::Refused::Why::folder_not_there)),
         R"({"outcome":"refused","detail":{"refusal":"folder-not-there"}})"},
        {write_json(Paused::another_jobs), R"({"outcome":"another-jobs"})"},
        {write_json(Canceling{Canceling::Outcome::canceled_and_kept, {}}), R"({"outcome":"canceled-and-kept"})"},
    };
    // Whole strings are compared, so the order of the members counts as well as their names and
    // values.
    for (const auto& [written, expected] : cases) EXPECT_EQ(written.dump(), expected);
}

}  // namespace
}  // namespace zev::scan
