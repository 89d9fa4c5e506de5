/*
 * Runs the calibration commands against a real temporary scan directory and checks both the JSON
 * they answer and the lines they append. Job lays out the photos, the scan file and the index, and
 * call() supplies the login, job, phones and clock that a command takes. A command reads its state
 * from disk, so a test that changes rows in memory must compact them before calling. The manual
 * clock stands at 5'000, which is why the lines the commands write carry that at_ms, while lines a
 * test appends itself carry 1.
 */
#include "desktop/src/scan/tests/support/forwarding_readers.hpp"
#include "desktop/src/calibration/commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "desktop/src/images/make.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/walk.hpp"
#include "desktop/tests/support/clock_photos.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::calibration {

namespace kind = scan::kind;
namespace disk = scan::disk;
namespace last_scan = scan::last_scan;
namespace walk = scan::walk;
using scan::calibration_photos;
using scan::CodeState;
using scan::Index;
using scan::InputRefusal;
using scan::OperatorInput;
using scan::Persisted;
using scan::PhotoRow;
using scan::Readers;
using scan::ScanFile;
using scan::Scans;
using scan::ScreenLine;
using scan::ThumbState;
using scan::TileSource;
using scan::Where;
using scan::word;

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using namespace zev::testing;
using zev::fs::testing::slurp;
using zev::fs::testing::spit;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

// The clock photo's code: instant 1712345678901, session "0042".
constexpr std::int64_t screen_epoch = 1'712'345'678'901;

// Made once: drawing the photo costs more than the tests that use it.
const Bytes& screen_photo() {
    // A function-local static is filled on the first call only, so later calls return a reference
    // to the same bytes, which stay valid until the program ends.
    static const Bytes bytes = [] {
        ClockPhotoFixture fixture = clean_clock_photo();
        fixture.width = 800;
        fixture.height = 600;
        fixture.module_px = 7;
        fixture.noise = 2;
        return clock_photo(fixture);
    }();
    return bytes;
}

// The module readers with a ladder read that can be made to throw.
class Readers final : public scan::ForwardingReaders {
public:
    // Read on each call, so a test can switch it on after the Scans object already holds these
    // readers.
    bool ladder_throws = false;
    std::optional<photo::qr::Decoded> decode_ladder(std::span<const std::uint8_t> bytes) const override {
        if (ladder_throws) throw std::runtime_error("the reader died");
        return real_.decode_ladder(bytes);
    }
};

// A bound job with photos on disk: "screen.jpg" shows a clock screen, the
// others are plain pictures; every row read, body "B1".
struct Job {
    // Members are initialised in this order and each leans on the ones above: scans needs tmp and
    // readers, dir needs scans, folder needs tmp. Destruction runs backwards, so the temporary
    // directory outlives the Scans object that works in it. Keep the order when adding a member.
    FixtureDir tmp;
    std::shared_ptr<Readers> readers = std::make_shared<Readers>();
    std::unique_ptr<Scans> scans = Scans::with_readers(Where::under(tmp.path()), readers);
    // The login and job id here must match those in call(), or the commands would look in another
    // directory than the one the constructor fills.
    ScanDir dir = *ScanDir::of(scans->where().scans, "ann", JobId{7});
    std::filesystem::path folder = tmp / "photos";
    Index rows;
    net::testing::ManualClock clock_{5'000};

    // The checks in here are EXPECT and not ASSERT because a failed ASSERT returns from the
    // function, which GoogleTest does not allow in a constructor.
    Job() {
        std::filesystem::create_directories(folder);
        ScanFile file;
        file.folder = folder;
        file.state = Persisted{Persisted::Scanned{77}};
        EXPECT_TRUE(disk::write_scan_file(dir, file));
        // The screen is shot ten seconds before the three plain pictures, so it comes first
        // wherever photos are listed by shot time; the other three tie and fall back to id order.
        add("screen.jpg", screen_photo(), 10'000);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) add(name, encode_jpeg(64, 48), 20'000);
        EXPECT_TRUE(disk::compact(dir, rows));
    }

    // Writes the file and the row in memory but not the index on disk; call disk::compact
    // afterwards or the commands will not see the photo.
    void add(const std::string& id, const Bytes& bytes, std::int64_t shot) {
        spit(folder / id, std::string(bytes.begin(), bytes.end()));
        struct stat status{};
        ::stat((folder / id).c_str(), &status);
        PhotoRow row;
        row.id = id;
        // Size and time are taken from the file just written so that the row matches it.
        // Overwriting the file later breaks the match, which is how a test makes a photo that
        // changed since the scan.
        row.size = static_cast<std::uint64_t>(status.st_size);
        row.mtime_ms = walk::millis_of(status.st_mtim);
        row.meta = photo::PhotoMeta{"Model", "B1", shot, false, 1, 64, 48};
        row.thumb = ThumbState{ThumbState::Made{TileSource::header}};
        // No code is recorded in the row, so a decoded result in these tests comes from the
        // command reading the picture and not from the index.
        row.code = CodeState{CodeState::NotACandidate{}};
        row.read_by = 2;
        rows[id] = row;
    }

    // A phone of this job whose screens carry session "0042", an hour east.
    static clock::Phones phones_with_screen() {
        clock::Phones phones;
        phones.devices.insert(DeviceId{"phone-a"});
        // The zone is in minutes: 60 puts the phone an hour ahead, so 01:00:00 on its screen is
        // 00:00:00 UTC.
        phones.zones[DeviceId{"phone-a"}] = 60;
        phones.sessions["0042"] = DeviceId{"phone-a"};
        phones.heard.insert("0042");
        return phones;
    }

    // The phones are copied into the callback, but the clock is a pointer into this Job, so the
    // call must not outlive it.
    CalibrationCall call(clock::Phones phones = phones_with_screen()) const {
        CalibrationCall c;
        c.login = "ann";
        c.job = JobId{7};
        c.phones = [phones] { return phones; };
        c.clock = &clock_;
        return c;
    }

    std::string inputs() const { return file_text("calibration.jsonl"); }
    std::string screens() const { return file_text("screens.jsonl"); }
    // A missing file reads as an empty string, so comparing with "" checks that a command wrote no
    // line without caring whether the file was created.
    std::string file_text(std::string_view name) const {
        std::error_code ec;
        return std::filesystem::exists(dir.file(name), ec) ? slurp(dir.file(name)) : std::string();
    }
};

std::string text(const json::Out& out) { return json::write_compact(out); }

TEST(CalibrationCommands, NobodySignedInRefusesEveryCommandAndFindsNoCandidates) {
    Job job;
    CalibrationCall call = job.call();
    call.login.reset();
    bool phones_read = false;
    // This callback notes that it was asked. The flag staying false shows that a missing login is
    // settled before the phones are looked up.
    call.phones = [&] {
        phones_read = true;
        return clock::Phones{};
    };
    const std::string no_login = R"({"outcome":"refused","detail":{"refusal":"no-login"}})";
    // The candidate search answers with a plain list and has no way to carry a refusal, so a
    // missing login shows as an empty one.
    EXPECT_TRUE(calibration_candidates(*job.scans, call, "B1", "phone-a", 10'000, true).empty());
    EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, call, "screen.jpg"))), no_login);
    EXPECT_EQ(text(write_json(read_calibration_by_eye(*job.scans, call, {"a.jpg", "phone-a", "10:00:00"}))), no_login);
    EXPECT_EQ(text(write_json(designate_calibration_photo(*job.scans, call, "a.jpg"))), no_login);
    EXPECT_EQ(text(write_json(dismiss_screen(*job.scans, call, "0042"))), no_login);
    EXPECT_EQ(text(write_json(set_calibration_photos(*job.scans, call, {"B1", "phone-a", 0}, {"a.jpg"}))), no_login);
    EXPECT_FALSE(phones_read);
    EXPECT_EQ(job.inputs(), "");
}

TEST(CalibrationCommands, ThisJobsScanRefusesButAnotherJobsScanOrAnUploadSurveyDoesNot) {
    Job job;
    const std::string running = R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})";
    {
        // The slot is held for as long as this variable lives. The braces around the block end the
        // hold before the loop below takes the slot for other holders.
        auto taken = job.scans->take_or_holder(JobId{7}, kind::scan);
        ASSERT_TRUE(taken);
        EXPECT_EQ(text(write_json(designate_calibration_photo(*job.scans, job.call(), "a.jpg"))), running);
        EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, job.call(), "a.jpg"))), running);
        EXPECT_EQ(text(write_json(dismiss_screen(*job.scans, job.call(), "0042"))), running);
        EXPECT_EQ(text(write_json(set_calibration_photos(*job.scans, job.call(), {"B1", "phone-a", 0}, {}))), running);
        // Not a time is only asked once the slot is free.
        EXPECT_EQ(text(write_json(read_calibration_by_eye(*job.scans, job.call(), {"a.jpg", "phone-a", "nope"}))),
                  running);
        // Looking for candidates only reads, so it goes through while the scan runs and still
        // finds all four photos.
        EXPECT_EQ(calibration_candidates(*job.scans, job.call(), "B1", "phone-a", 20'000, true).size(), 4u);
        EXPECT_EQ(job.inputs(), "");
    }
    // Each pair differs from the refused case in one thing: another job with the same kind of
    // work, then the same job with another kind. Both must let the designation through.
    for (auto [holder, kind] : {std::pair{JobId{8}, kind::scan}, std::pair{JobId{7}, kind::upload_survey}}) {
        auto taken = job.scans->take_or_holder(holder, kind);
        ASSERT_TRUE(taken);
        EXPECT_EQ(text(write_json(designate_calibration_photo(*job.scans, job.call(), "a.jpg"))),
                  R"({"outcome":"kept"})");
    }
    // One line for each pass of the loop: designating a photo that is already designated appends
    // again and does not merge with the earlier line.
    EXPECT_EQ(job.inputs(),
              "{\"input\":\"designated\",\"photo\":\"a.jpg\",\"at_ms\":5000}\n"
              "{\"input\":\"designated\",\"photo\":\"a.jpg\",\"at_ms\":5000}\n");
}

TEST(CalibrationCommands, TryDecodesAScreenAndKeepsThePickAndTheSeenLine) {
    Job job;
    EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, job.call(), "screen.jpg"))),
              R"({"outcome":"decoded","detail":{"epochMs":1712345678901,"session":"0042","offsetMs":)" +
                  std::to_string(*clock::decoded_offset(calibration_photos(job.rows), Job::phones_with_screen(),
                                                        "screen.jpg", screen_epoch, "0042")) +
                  "}}");
    // The pick keeps the decoded instant and session together, so the result of the reading is
    // stored along with the choice of photo.
    EXPECT_EQ(job.inputs(), R"({"input":"picked","photo":"screen.jpg","decoded":[1712345678901,"0042"],"at_ms":5000})"
                            "\n");
    // The two times come from different clocks: shot_at_ms is the camera's time from the row,
    // at_ms is the moment of the command.
    EXPECT_EQ(job.screens(), R"({"line":"seen","session":"0042","body":"B1","shot_at_ms":10000,"at_ms":5000})"
                             "\n");
    // The large preview was made on the way.
    EXPECT_FALSE(std::filesystem::is_empty(job.dir.file("thumbs")));

    // A session of no phone of this job reads, without an offset.
    EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, job.call(clock::Phones{}), "screen.jpg"))),
              R"({"outcome":"decoded","detail":{"epochMs":1712345678901,"session":"0042","offsetMs":null}})");
}

TEST(CalibrationCommands, TryOnAPlainPictureLeavesAnUndecodedPickAndNoScreenLine) {
    Job job;
    EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, job.call(), "a.jpg"))),
              R"({"outcome":"still-undecoded"})");
    // The pick is kept although nothing was read, with decoded as null; the screens file gets a
    // line only when a session was seen.
    EXPECT_EQ(job.inputs(), R"({"input":"picked","photo":"a.jpg","decoded":null,"at_ms":5000})"
                            "\n");
    EXPECT_EQ(job.screens(), "");
}

TEST(CalibrationCommands, LookupRefusalsAndATaskThatDies) {
    Job job;
    EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, job.call(), "missing.jpg"))),
              R"({"outcome":"refused","detail":{"refusal":"no-such-photo"}})");
    // A file changed since the scan has no preview to read.
    spit(job.folder / "b.jpg", "changed");
    EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, job.call(), "b.jpg"))),
              R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})");
    // The exception is thrown inside the reading task. It must come back as an ordinary refusal,
    // and last_fault stays empty, unlike a failed append, which sets it.
    job.readers->ladder_throws = true;
    EXPECT_EQ(text(write_json(try_photo_as_calibration(*job.scans, job.call(), "a.jpg"))),
              R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})");
    EXPECT_EQ(job.scans->last_fault(), std::nullopt);
    // None of the three refused tries above may leave a pick behind.
    EXPECT_EQ(job.inputs(), "");

    // scan.json is where the photo folder is recorded. Without it the commands refuse with
    // no-folder, even though the index and the pictures are still there.
    std::filesystem::remove(job.dir.file("scan.json"));
    EXPECT_EQ(text(write_json(designate_calibration_photo(*job.scans, job.call(), "a.jpg"))),
              R"({"outcome":"refused","detail":{"refusal":"no-folder"}})");
    EXPECT_EQ(text(write_json(dismiss_screen(*job.scans, job.call(), "0042"))),
              R"({"outcome":"refused","detail":{"refusal":"no-folder"}})");
    EXPECT_EQ(text(write_json(set_calibration_photos(*job.scans, job.call(), {"B1", "phone-a", 0}, {}))),
              R"({"outcome":"refused","detail":{"refusal":"no-folder"}})");
}

TEST(CalibrationCommands, ReadByEyeRefusesBeforeWritingAndKeepsAGoodTime) {
    Job job;
    struct Case {
        ByEye request;
        std::string answer;
    };
    // Each request gets past the check that stopped the one before it. 25:00:00 is out of range,
    // 9:00:00 lacks its leading zero, then a good time meets an unknown photo, and last a known
    // photo meets an unknown phone.
    const Case cases[] = {
        // Not a time is answered before the directory is looked at, even for a photo that does not exist.
        {{"missing.jpg", "phone-a", "25:00:00"}, R"({"outcome":"refused","detail":{"refusal":"not-a-time"}})"},
        {{"a.jpg", "phone-a", "9:00:00"}, R"({"outcome":"refused","detail":{"refusal":"not-a-time"}})"},
        {{"missing.jpg", "phone-a", "09:00:00"}, R"({"outcome":"refused","detail":{"refusal":"no-such-photo"}})"},
        {{"a.jpg", "phone-z", "09:00:00"}, R"({"outcome":"refused","detail":{"refusal":"not-a-phone-on-this-job"}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(write_json(read_calibration_by_eye(*job.scans, job.call(), c.request))), c.answer)
            << c.request.photo << " " << c.request.hh_mm_ss;
    }
    EXPECT_EQ(job.inputs(), "");

    // The phone is still on the job and only its zone is gone. A typed wall time cannot be turned
    // into an instant without the zone, so this has a refusal of its own.
    clock::Phones no_zone = Job::phones_with_screen();
    no_zone.zones.clear();
    EXPECT_EQ(
        text(write_json(read_calibration_by_eye(*job.scans, job.call(no_zone), {"a.jpg", "phone-a", "01:00:00"}))),
        R"({"outcome":"refused","detail":{"refusal":"zone-unknown"}})");

    // The expected offset is worked out by the clock library from the same rows and phones, so the
    // test checks that the command agrees with it and does not fix a number. 01:00:00 in this zone
    // is instant 0, and a.jpg was shot at 20'000.
    const clock::Input::Typed typed{"a.jpg", DeviceId{"phone-a"}, "01:00:00"};
    const auto offset = clock::typed_reading(calibration_photos(job.rows), Job::phones_with_screen(), typed).value();
    EXPECT_EQ(text(write_json(read_calibration_by_eye(*job.scans, job.call(), {"a.jpg", "phone-a", "01:00:00"}))),
              R"({"outcome":"kept","detail":{"offsetMs":)" + std::to_string(offset) + "}}");
    EXPECT_EQ(job.inputs(), R"({"input":"typed","photo":"a.jpg","device":"phone-a","hh_mm_ss":"01:00:00","at_ms":5000})"
                            "\n");
}

TEST(CalibrationCommands, DismissKeepsAHeldSessionOnce) {
    Job job;
    // A camera photographed the screen of a phone whose journal is not here.
    ASSERT_TRUE(disk::append_screens(job.dir, {ScreenLine{ScreenLine::Seen{"0099", "B1", 20'000, 1}}}));
    // Session 0042 is known to the phones, but no screen line holds it, so there is nothing to
    // dismiss. 0099 has a line and can be dismissed once; after that it counts as no longer held.
    EXPECT_EQ(text(write_json(dismiss_screen(*job.scans, job.call(), "0042"))), R"({"outcome":"holds-nothing"})");
    EXPECT_EQ(text(write_json(dismiss_screen(*job.scans, job.call(), "0099"))), R"({"outcome":"kept"})");
    EXPECT_EQ(text(write_json(dismiss_screen(*job.scans, job.call(), "0099"))), R"({"outcome":"holds-nothing"})");
    EXPECT_EQ(job.screens(), R"({"line":"seen","session":"0099","body":"B1","shot_at_ms":20000,"at_ms":1})"
                             "\n"
                             R"({"line":"dismissed","session":"0099","at_ms":5000})"
                             "\n");

    // Dismissing also depends on the operator inputs being readable. A broken line there refuses
    // the command, even for a session that would otherwise answer holds-nothing.
    spit(job.dir.file("calibration.jsonl"), "not json\n");
    EXPECT_EQ(text(write_json(dismiss_screen(*job.scans, job.call(), "0099"))),
              R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})");
}

TEST(CalibrationCommands, SetChoosesNewPhotosFirstThenSetsAsideTheRest) {
    Job job;
    const Pass pass{"B1", "phone-a", 20'000};
    // With no pass on the job, the body's designated photos stand as its screen photos.
    for (const char* id : {"b.jpg", "c.jpg"}) {
        ASSERT_TRUE(disk::append_input(job.dir, OperatorInput{OperatorInput::Designated{id, 1}}));
    }
    const std::string before = job.inputs();

    // The same set again changes nothing and writes nothing.
    EXPECT_EQ(text(write_json(set_calibration_photos(*job.scans, job.call(clock::Phones{}), pass, {"c.jpg", "b.jpg"}))),
              R"({"outcome":"set","detail":{"outcomes":[]}})");
    // The request named c before b while the designations were made b first, so the comparison
    // goes by membership and not by order.
    EXPECT_EQ(job.inputs(), before);

    // {a, a, missing, b} over {b, c}: a newly chosen once, missing refused, c set aside, b left alone.
    EXPECT_EQ(text(write_json(set_calibration_photos(*job.scans, job.call(clock::Phones{}), pass,
                                                     {"a.jpg", "a.jpg", "missing.jpg", "b.jpg"}))),
              R"({"outcome":"set","detail":{"outcomes":[)"
              R"({"photo":"a.jpg","outcome":{"outcome":"designated"}},)"
              R"({"photo":"missing.jpg","outcome":{"outcome":"refused","detail":{"refusal":"no-such-photo"}}},)"
              R"({"photo":"c.jpg","outcome":{"outcome":"excluded"}}]}})");
    // Only the two changes reach the file. A newly chosen photo is put through a reading and
    // stored as picked, so a.jpg answers designated but leaves an undecoded pick. The refused id
    // and b.jpg, which already stood, add nothing.
    EXPECT_EQ(job.inputs(), before + R"({"input":"picked","photo":"a.jpg","decoded":null,"at_ms":5000})"
                                     "\n"
                                     R"({"input":"excluded","photo":"c.jpg","at_ms":5000})"
                                     "\n");

    // An empty list sets aside everything standing, in id order; a newly chosen screen reads.
    EXPECT_EQ(
        text(write_json(set_calibration_photos(*job.scans, job.call(clock::Phones{}), pass, {"screen.jpg"}))),
        R"({"outcome":"set","detail":{"outcomes":[)"
        R"({"photo":"screen.jpg","outcome":{"outcome":"decoded","detail":{"epochMs":1712345678901,"session":"0042"}}},)"
        R"({"photo":"a.jpg","outcome":{"outcome":"excluded"}},)"
        R"({"photo":"b.jpg","outcome":{"outcome":"excluded"}}]}})");
}

TEST(CalibrationCommands, SetOfManyIdsHandlesEachOnceInRequestOrderThenTheRestInIdOrder) {
    Job job;
    // 3,000 more rows whose files are gone; the even ones stand as screen photos.
    constexpr int count = 3'000;
    // Pads to five digits, so 7 becomes p00007.jpg and text order equals number order, which the
    // id-order checks below rely on. A number of more than five digits would make the subtraction
    // wrap around; count keeps them to four.
    const auto id_of = [](int i) {
        std::string digits = std::to_string(i);
        return "p" + std::string(5 - digits.size(), '0') + digits + ".jpg";
    };
    // The rows are copies of a.jpg under new ids with no file written, so choosing one of them
    // ends in could-not-be-read, while setting one aside needs no file.
    for (int i = 0; i < count; ++i) {
        PhotoRow row = job.rows.at("a.jpg");
        row.id = id_of(i);
        job.rows[row.id] = row;
    }
    ASSERT_TRUE(disk::compact(job.dir, job.rows));
    for (int i = 0; i < count; i += 2)
        ASSERT_TRUE(disk::append_input(job.dir, OperatorInput{OperatorInput::Designated{id_of(i), 1}}));
    const std::string before = job.inputs();

    // Every odd id from the last down, each twice, an unknown id after each,
    // and the even ids of the first half, which already stand.
    std::vector<std::string> request;
    // i runs 2999, 2997, down to 1: 1'500 odd ids, each asked for twice with an unknown id
    // between, which makes 4'500 entries. Going downwards shows that the answer follows the
    // request and not the ids.
    for (int i = count - 1; i > 0; i -= 2) {
        request.push_back(id_of(i));
        request.push_back("gone-" + id_of(i));
        request.push_back(id_of(i));
    }
    // Adds 750 ids, 0 to 1498, that stand already and so must not appear in the outcomes. The
    // standing ids from 1500 up are left out of the request and must be set aside.
    for (int i = 0; i < count / 2; i += 2) request.push_back(id_of(i));
    const auto set =
        set_calibration_photos(*job.scans, job.call(clock::Phones{}), {"B1", "phone-a", 20'000}, std::move(request));
    // This refers into set, so set has to stay a named variable. std::get throws if the command
    // answered with a refusal, which fails the test.
    const auto& outcomes = std::get<SetCalibrationPhotos::Set>(set.value).outcomes;

    using Case = wire::ChosenPhoto::Case;
    std::vector<std::string> expected;
    for (int i = count - 1; i > 0; i -= 2) {
        expected.push_back(id_of(i) + " could-not-be-read");
        expected.push_back("gone-" + id_of(i) + " no-such-photo");
    }
    std::string excluded;
    for (int i = count / 2; i < count; i += 2) {
        expected.push_back(id_of(i) + " excluded");
        excluded += R"({"input":"excluded","photo":")" + id_of(i) + R"(","at_ms":5000})" + "\n";
    }
    // Flattens each outcome to "id word" so that the two lists compare directly. An outcome that
    // is neither excluded nor refused shows as "?" and cannot match.
    std::vector<std::string> got;
    for (const auto& chosen : outcomes) {
        std::string word = chosen.outcome.which() == Case::excluded ? "excluded" : "?";
        if (chosen.outcome.which() == Case::refused)
            word = json::write_compact(wire::to_json(chosen.outcome.get<Case::refused>().detail.refusal));
        // A refusal word comes out of the JSON writer in quotes, which are cut off here;
        // "excluded" was set by hand and has none.
        got.push_back(chosen.photo + " " + (word.front() == '"' ? word.substr(1, word.size() - 2) : word));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(job.inputs(), before + excluded) << "a photo whose file is gone gets no line";
}

TEST(CalibrationCommands, AnEmptyListSetsAsideEveryStandingPhotoInIdOrder) {
    Job job;
    // Designated c first and b second, so an answer in the order of the file would differ from the
    // id order expected below.
    for (const char* id : {"c.jpg", "b.jpg"}) {
        ASSERT_TRUE(disk::append_input(job.dir, OperatorInput{OperatorInput::Designated{id, 1}}));
    }
    EXPECT_EQ(text(write_json(set_calibration_photos(*job.scans, job.call(clock::Phones{}), {"B1", "phone-a", 0}, {}))),
              R"({"outcome":"set","detail":{"outcomes":[)"
              R"({"photo":"b.jpg","outcome":{"outcome":"excluded"}},)"
              R"({"photo":"c.jpg","outcome":{"outcome":"excluded"}}]}})");
    // Nothing stands any more: the same request changes nothing.
    EXPECT_EQ(text(write_json(set_calibration_photos(*job.scans, job.call(clock::Phones{}), {"B1", "phone-a", 0}, {}))),
              R"({"outcome":"set","detail":{"outcomes":[]}})");
}

TEST(CalibrationCommands, AFailedAppendIsNotKeptAndBecomesTheLastFault) {
    Job job;
    // A directory under the file's name makes opening it for append fail whatever the permissions
    // are, so the test also works when run as root.
    std::filesystem::create_directories(job.dir.file("calibration.jsonl"));
    const auto answer = designate_calibration_photo(*job.scans, job.call(), "a.jpg");
    const auto* refusal = std::get_if<InputRefusal>(&answer.value);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->word, InputRefusal::Word::could_not_be_kept);
    EXPECT_FALSE(refusal->why.empty());
    // The reason depends on the system, so the expected text is built from the refusal itself.
    // Writing it through the JSON writer gives it the same quotes and escapes as in the answer.
    EXPECT_EQ(text(write_json(answer)), R"({"outcome":"refused","detail":{"refusal":"could-not-be-kept","why":)" +
                                            json::write_compact(refusal->why) + "}}");
    EXPECT_EQ(job.scans->last_fault(), refusal->why);

    // Per photo in a set, too.
    const auto set = set_calibration_photos(*job.scans, job.call(clock::Phones{}), {"B1", "phone-a", 0}, {"a.jpg"});
    const auto& outcomes = std::get<SetCalibrationPhotos::Set>(set.value).outcomes;
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].outcome.get<wire::ChosenPhoto::Case::refused>().detail.refusal,
              wire::InputRefusalWord::could_not_be_kept);
}

TEST(CalibrationCommands, CandidatesAreTheBodysPhotosNearThePass) {
    Job job;
    // Without the whole day, the three pictures shot ten seconds after the pass still count as
    // near it.
    const auto near = calibration_candidates(*job.scans, job.call(), "B1", "phone-a", 10'000, false);
    ASSERT_EQ(near.size(), 4u);
    EXPECT_EQ(near[0].id, "screen.jpg");
    EXPECT_EQ(near[0].tile,
              images::address(false, JobId{7}, last_scan::thumb_key_of(job.rows["screen.jpg"]), images::Kind::tile));
    EXPECT_TRUE(calibration_candidates(*job.scans, job.call(), "B2", "phone-a", 10'000, true).empty());
    // An index that will not read is an empty search.
    spit(job.dir.file("photos.jsonl"), "{broken\n");
    EXPECT_TRUE(calibration_candidates(*job.scans, job.call(), "B1", "phone-a", 10'000, true).empty());
}

// A pass a minute after midnight: the pick sheet's whole day still lists the
// screen photo shot a minute before it, the evening before.
TEST(CalibrationCommands, TheWholeDayKeepsThePhotosNearAPassAcrossMidnight) {
    Job job;
    // -60'000 is 23:59 on the evening before day 0, two minutes ahead of the pass at 60'000.
    // 86'400'000 is the first millisecond of day 1, too far from the pass to be kept by nearness
    // and outside its day.
    job.add("eve.jpg", encode_jpeg(64, 48), -60'000);
    job.add("next-day.jpg", encode_jpeg(64, 48), 86'400'000);
    ASSERT_TRUE(disk::compact(job.dir, job.rows));
    std::vector<std::string> ids;
    for (const auto& ref : calibration_candidates(*job.scans, job.call(), "B1", "phone-a", 60'000, true))
        ids.push_back(ref.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"eve.jpg", "screen.jpg", "a.jpg", "b.jpg", "c.jpg"}));
}

}  // namespace
}  // namespace zev::calibration
