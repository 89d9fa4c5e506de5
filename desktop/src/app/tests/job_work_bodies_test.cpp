// A job page's commands through the dispatcher, over a temporary data
// directory, a private keyring, the loopback platform and the loopback relay:
// with nobody signed in each answers its own shape; after signing in and
// pulling a roster the page draws the job's people, a dropped folder is bound
// and scanned, the photo sheet draws its photos and their images are made on
// demand, a photo is moved onto a row and the move taken back, photos are
// hidden and shown again, an unreadable upload record is
// set aside, a row's timeline reads, letting go of the names is answered, and the
// peer files are counted once this machine has its key; the colleague
// directory is fetched once and then answered from the keychain.
#include "desktop/src/app/job_work_bodies.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/scan/source_commands.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "store/cache/codes_cache.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {

using ipc::Answer;

namespace ZEV_TEST_FILE {

using testing::Back;

using zev::provider::testing::local_day;

// The folder picker closed without a choice.
class DismissedPicker final : public scan::FolderPicker {
public:
    scan::Picked pick() override { return scan::Picked{}; }
};

// Caps the size any file of this process may grow to, as a full disk
// would, until it goes.
class FileSizeCap {
public:
    explicit FileSizeCap(std::uintmax_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before_), 0);
        struct rlimit capped = before_;
        capped.rlim_cur = static_cast<rlim_t>(bytes);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    }
    ~FileSizeCap() { ::setrlimit(RLIMIT_FSIZE, &before_); }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    struct rlimit before_{};
};

constexpr std::int64_t job = 4100;
constexpr std::string_view asked = R"({"query":"","within":[],"order":"given-name","groupBy":null})";

std::string on_job(std::string_view rest) {
    return "{\"job\":" + std::to_string(job) + std::string(rest.empty() ? "" : ",") + std::string(rest) + "}";
}

TEST(JobWorkBodies, AnswerWithNobodySignedInAndDrawTheJobOnceItsRosterIsHere) {
    keychain::testing::PrivateKeyring keyring;
    zev::provider::testing::FakePlatform platform;
    platform.edit([&](zev::provider::testing::FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
        s.jobs = {{job, "Oak Primary", "oak-primary", "created", local_day(0), std::nullopt, 3}};
        s.subjects[job] = {{901, "Ada", "Lane", "Oak Primary", "1A", "Ms Hill"},
                           {902, "Ben", "Moss", "Oak Primary", "1A", "Ms Hill"},
                           {903, "Cleo", "Nash", "Oak Primary", "2B", "Mr Reed"}};
    });
    directory_testing::FakeZev relay;
    relay.serve_mailbox([](const directory_testing::MailboxAsk&) {
        return directory_testing::MailboxAnswer{200, directory_testing::mailbox_page("e1", "", true, {})};
    });
    fs::testing::TempDir data;
    PlatformSettings settings;
    settings.api_base = platform.base();
    settings.token_url = token_url_of(settings.api_base);
    settings.client_pair = R"({"client_id":"desk","client_secret":"s"})";
    auto session = SessionService::open(data.path(), settings, ::zev::app::desktop_user_agent("1.0"));
    ASSERT_TRUE(session) << session.error();

    Back back;
    // Before the state is there the commands say so rather than answer.
    const Answer unmanaged = back.call("close_subjects", "{}");
    EXPECT_FALSE(unmanaged.ok);
    EXPECT_NE(unmanaged.json.find("state not managed for field `job_work`"), std::string::npos) << unmanaged.json;

    auto jobs = JobsService::open(data.path(), *session, settings, relay.base());
    back.state->manage(*session);
    back.state->manage(jobs);
    back.state->manage(JobWorkService::open(jobs, std::nullopt));

    // Nobody signed in.
    for (const char* command : {"subjects", "reread_subjects"}) {
        const auto view = back.value(command, on_job(std::string("\"asked\":") + std::string(asked)));
        EXPECT_EQ(view["refusal"], "no-login") << command;
        EXPECT_EQ(view["job"], job);
        EXPECT_TRUE(view["rows"].empty());
    }
    EXPECT_EQ(back.value("subject_timeline", on_job(R"("subject":"901","order":"family-name")")),
              nlohmann::json::array());
    EXPECT_EQ(back.value("close_subjects", "{}"), nullptr);
    auto peers = back.value("peer_files", "{}");
    EXPECT_EQ(peers["held"], (nlohmann::json{{"state", "this-machine-has-no-key"}}));
    EXPECT_EQ(peers["lastPass"], nullptr);
    EXPECT_EQ(peers["unopenable"], (nlohmann::json{{"state", "no-pass-since-launch"}}));
    // The calibration's picks with nobody signed in.
    const std::vector<std::pair<std::string, std::string>> picks{
        {"try_photo_as_calibration", on_job(R"("photo":"p1")")},
        {"read_calibration_by_eye", on_job(R"("photo":"p1","device":"d1","hhMmSs":"09:15:00")")},
        {"designate_calibration_photo", on_job(R"("photo":"p1")")},
        {"dismiss_screen", on_job(R"("session":"s1")")},
        {"set_calibration_photos", on_job(R"("body":"b1","device":"d1","atMs":1700000000000,"photos":["p1"])")},
    };
    for (const auto& [command, payload] : picks)
        EXPECT_EQ(back.value(command, payload).dump(), R"({"detail":{"refusal":"no-login"},"outcome":"refused"})")
            << command;
    EXPECT_EQ(back.value("calibration_candidates",
                         on_job(R"("body":"b1","device":"d1","atMs":1700000000000,"wholeDay":false)")),
              nlohmann::json::array());

    // The photo sheet never refuses: nobody signed in is the empty sheet.
    const auto no_login_sheet = back.value("photo_sheet", on_job(""));
    EXPECT_EQ(no_login_sheet["state"]["state"]["phase"], "no-folder") << no_login_sheet.dump();
    EXPECT_TRUE(no_login_sheet["photos"]["photos"].empty());
    EXPECT_TRUE(no_login_sheet["calibration"]["days"].empty());
    // The folder commands with nobody signed in.
    const Answer no_login_folders = back.call("source_folders", on_job(""));
    EXPECT_FALSE(no_login_folders.ok);
    EXPECT_EQ(no_login_folders.json, R"("Sign in first.")");
    EXPECT_EQ(back.value("scan", on_job(R"("progress":"__CHANNEL__:8")")).dump(),
              R"({"detail":{"refusal":"no-login"},"outcome":"refused"})");
    // Moves, hiding and setting a record aside with nobody signed in.
    EXPECT_EQ(back.value("move_photos", on_job(R"("photos":["p1"],"to":null)"))["detail"]["refusal"], "no-login");
    EXPECT_EQ(back.value("move_photos", on_job(R"("photos":["p1"])"))["detail"]["refusal"], "no-login")
        << "an absent `to` files under nobody, as null does";
    EXPECT_EQ(back.value("undo_move", on_job(R"("press":{"photo":"p1","atMs":1})"))["detail"]["refusal"], "no-login");
    EXPECT_EQ(back.value("hide_photos", on_job(R"("photos":["p1"])"))["detail"]["refusal"], "no-login");
    EXPECT_EQ(back.value("hidden_photos", on_job("")).dump(), R"({"photos":[],"unreadable":[]})");
    EXPECT_EQ(back.value("set_aside_upload_record", on_job("")).dump(), R"({"outcome":"no-login"})");
    // A job written as text is the table's refusal, before the body runs.
    EXPECT_FALSE(back.call("photo_sheet", R"({"job":"4100"})").ok);

    // No scan runs: nothing to pause or cancel.
    EXPECT_EQ(back.value("pause_scan", on_job("")).dump(), R"({"outcome":"not-scanning"})");
    EXPECT_EQ(back.value("cancel_scan", on_job(R"("warned":null)")).dump(), R"({"outcome":"not-scanning"})");

    // An argument the page cannot have sent is refused by the table's reader.
    EXPECT_FALSE(back.call("subjects", on_job(R"("asked":{"query":""})")).ok);

    // This machine's key, a sign-in and the roster pulled.
    ASSERT_TRUE(device::signing_key((*session)->items()).get().has_value());
    const Answer signed_in = back.call("sign_in", R"({"username":"ann","password":"pw"})");
    EXPECT_NE(signed_in.json.find("signed-in"), std::string::npos) << signed_in.json;
    back.value("refresh_jobs", R"({"query":"","today":")" + local_day(0) + "\"}");
    const auto downloaded = back.value("download_roster", on_job(R"("progress":"__CHANNEL__:7")"));
    ASSERT_FALSE(back.page->runs.empty()) << downloaded.dump();

    // Signed in, the picks reach the job's folder: there is none yet; a
    // typed time that is not one is refused before that.
    for (const auto& [command, payload] : picks)
        EXPECT_EQ(back.value(command, payload).dump(), R"({"detail":{"refusal":"no-folder"},"outcome":"refused"})")
            << command;
    EXPECT_EQ(back.value("read_calibration_by_eye", on_job(R"("photo":"p1","device":"d1","hhMmSs":"25:99:00")")).dump(),
              R"({"detail":{"refusal":"not-a-time"},"outcome":"refused"})");

    // Signed in without a folder the sheet is still the empty one; once the
    // job's scan has rows, they are drawn with where the scan stands.
    EXPECT_EQ(back.value("photo_sheet", on_job("")), no_login_sheet);
    const auto login = jobs->whose();
    ASSERT_TRUE(login.has_value());
    // Two photos exported to a folder, bound by dropping it and scanned with
    // the run's steps over the call's channel.
    const auto folder = data.path() / "photos";
    std::filesystem::create_directories(folder / "body-0");
    for (int n = 0; n < 2; ++n) {
        zev::testing::Exif exif;
        exif.model = "Model";
        exif.serial = "body-0";
        exif.date_time_original = "2024:05:01 09:0" + std::to_string(n) + ":00";
        exif.thumbnail = zev::testing::encode_jpeg(160, 120);
        const zev::testing::Bytes jpeg = zev::testing::make_jpeg({.width = 640, .height = 480, .exif = exif});
        fs::testing::spit(folder / "body-0" / ("IMG_0000" + std::to_string(n) + ".JPG"),
                          std::string(jpeg.begin(), jpeg.end()));
    }
    EXPECT_EQ(back.value("scan", on_job(R"("progress":"__CHANNEL__:8")")).dump(),
              R"({"detail":{"refusal":"no-folder"},"outcome":"refused"})");
    // The root, a system folder and a relative path are never bound, even
    // beside a good folder.
    const std::string with_a_good_one = "[" + nlohmann::json(folder.string()).dump() + R"(,"/"])";
    for (const std::string& paths : std::vector<std::string>{R"(["/"])", R"(["."])", R"([".."])", R"(["/etc"])",
                                                             R"(["/proc/self"])", R"(["photos"])", with_a_good_one}) {
        SCOPED_TRACE(paths);
        EXPECT_EQ(back.value("bind_folder", on_job(R"("paths":)" + paths + R"(,"warned":null)")).dump(),
                  R"({"detail":{"refusal":"not-a-photo-folder"},"outcome":"refused"})");
    }
    EXPECT_EQ(back.value("scan", on_job(R"("progress":"__CHANNEL__:8")")).dump(),
              R"({"detail":{"refusal":"no-folder"},"outcome":"refused"})");
    const auto bound = back.value(
        "bind_folder", on_job(R"("paths":[)" + nlohmann::json(folder.string()).dump() + R"(],"warned":null)"));
    EXPECT_EQ(bound["outcome"], "bound") << bound.dump();
    // Choosing through the system's picker: refused until the shell has
    // registered one; a dismissed picker binds nothing.
    const Answer no_picker = back.call("choose_folder", on_job(R"("warned":null)"));
    EXPECT_FALSE(no_picker.ok);
    EXPECT_NE(no_picker.json.find("folder_picker"), std::string::npos) << no_picker.json;
    back.state->manage<scan::FolderPicker>(std::make_shared<DismissedPicker>());
    EXPECT_EQ(back.value("choose_folder", on_job(R"("warned":null)")).dump(), R"({"outcome":"dismissed"})");

    back.page->runs.clear();
    const auto scanned = back.value("scan", on_job(R"("progress":"__CHANNEL__:9")"));
    EXPECT_EQ(scanned["outcome"], "finished") << scanned.dump();
    EXPECT_EQ(scanned["detail"]["photos"], 2) << scanned.dump();
    EXPECT_GE(back.page->runs.size(), 2u);  // at least one step, then the channel's end

    // The Photo Folders sheet: the folder listed; a folder it does not list
    // is not opened, and a removal whose shown reading is not the folder's is
    // answered with its sentence.
    const auto folders = back.value("source_folders", on_job(""));
    EXPECT_NE(folders.dump().find(folder.string()), std::string::npos) << folders.dump();
    const Answer elsewhere = back.call("open_source_folder", on_job(R"("path":"/nowhere")"));
    EXPECT_FALSE(elsewhere.ok);
    EXPECT_EQ(elsewhere.json, nlohmann::json(std::string(scan::folder_unavailable)).dump());
    const Answer not_shown = back.call(
        "remove_source_folder", on_job(R"("path":)" + nlohmann::json(folder.string()).dump() + R"(,"shown":"x")"));
    EXPECT_FALSE(not_shown.ok) << not_shown.json;

    // Hiding a photo takes it off the sheet and lists it as hidden; showing
    // it again puts it back. A photo that is not shown cannot be hidden, and
    // nothing is on the platform yet.
    const std::string first_photo = "body-0/IMG_00000.JPG";
    const std::string named = R"("photos":[")" + first_photo + "\"]";
    EXPECT_EQ(back.value("photos_on_provider", on_job(named)), 0);
    EXPECT_FALSE(back.call("hide_photos", on_job(R"("photos":"body-0")")).ok);
    EXPECT_EQ(back.value("hide_photos", on_job(R"("photos":["body-0/nothing.JPG"])"))["detail"]["refusal"],
              "no-such-photo");
    EXPECT_EQ(back.value("hide_photos", on_job(named)).dump(), R"({"detail":{"count":1},"outcome":"done"})");
    const auto hidden = back.value("hidden_photos", on_job(""));
    ASSERT_EQ(hidden["photos"].size(), 1u) << hidden.dump();
    EXPECT_EQ(hidden["photos"][0]["id"], first_photo);
    EXPECT_EQ(back.value("photo_sheet", on_job(""))["photos"]["photos"].size(), 1u);
    EXPECT_EQ(back.value("hide_photos", on_job(named))["detail"]["refusal"], "no-such-photo");
    EXPECT_EQ(back.value("unhide_photos", on_job(named)).dump(), R"({"detail":{"count":1},"outcome":"done"})");
    EXPECT_TRUE(back.value("hidden_photos", on_job(""))["photos"].empty());

    // The hide prompt counts the photos the upload record has on the platform
    // or tried to send; a frame it only refused to send is not there.
    {
        const auto scan_dir = scan_dir::ScanDir::of(jobs->scans->where().scans, *login, JobId{job});
        ASSERT_TRUE(scan_dir.has_value());
        fs::testing::spit(
            scan_dir->file("upload.jsonl"),
            R"({"at_ms":4,"kind":"sending","frame":"body-0/IMG_00000.JPG","album":5,"name":"a.jpg","sha256":"00ff","sent":{"size":10,"crc":1},"original":{"size":10,"crc":1},"replacing":null})"
            "\n"
            R"({"at_ms":10,"kind":"refused","frame":"body-0/IMG_00001.JPG","sha256":"ab","why":"unreadable"})"
            "\n");
        EXPECT_EQ(
            back.value("photos_on_provider",
                       on_job(R"("photos":["body-0/IMG_00000.JPG","body-0/IMG_00001.JPG","body-0/IMG_00000.JPG"])")),
            2);
        std::filesystem::remove(scan_dir->file("upload.jsonl"));
    }

    // An upload record that will not read is set aside under a new name;
    // a readable or missing one is left alone.
    {
        const auto scan_dir = scan_dir::ScanDir::of(jobs->scans->where().scans, *login, JobId{job});
        ASSERT_TRUE(scan_dir.has_value());
        EXPECT_EQ(back.value("set_aside_upload_record", on_job("")).dump(), R"({"outcome":"nothing-to-set-aside"})");
        fs::testing::spit(scan_dir->file("upload.jsonl"), "not a record\n");
        EXPECT_EQ(back.value("set_aside_upload_record", on_job("")).dump(), R"({"outcome":"set-aside"})");
        EXPECT_FALSE(std::filesystem::exists(scan_dir->file("upload.jsonl")));
        EXPECT_EQ(back.value("set_aside_upload_record", on_job("")).dump(), R"({"outcome":"nothing-to-set-aside"})");
    }

    // The page's images come through the scheme's host: made on demand for
    // the signed-in login when missing, and nothing once nobody is signed in.
    const auto scanned_sheet = back.value("photo_sheet", on_job(""));
    ASSERT_EQ(scanned_sheet["photos"]["photos"].size(), 2u) << scanned_sheet.dump();
    const std::string tile = scanned_sheet["photos"]["photos"][0]["tile"];
    const auto dir = scan_dir::ScanDir::of(jobs->scans->where().scans, *login, JobId{job});
    ASSERT_TRUE(dir.has_value());
    std::filesystem::remove_all(dir->file("thumbs"));
    const auto host = thumb_host(jobs);
    const auto served = scan::thumbs::answer("main", tile, *host);
    EXPECT_EQ(served.status, 200);
    EXPECT_FALSE(served.body.empty());
    EXPECT_EQ(scan::thumbs::answer("practice", tile, *host).status, 404);

    const auto view = back.value("subjects", on_job(std::string("\"asked\":") + std::string(asked)));
    EXPECT_EQ(view["refusal"], nullptr) << view.dump();
    // With the subjects page open the sheet still answers, drawing the rows.
    const auto sheet = back.value("photo_sheet", on_job(""));
    EXPECT_EQ(sheet["state"]["state"]["phase"], "scanned") << sheet.dump();
    ASSERT_EQ(sheet["photos"]["photos"].size(), 2u) << sheet.dump();
    EXPECT_EQ(sheet["photos"]["photos"][0]["id"], "body-0/IMG_00000.JPG");
    EXPECT_EQ(sheet["photos"]["photos"][1]["model"], "Model");
    ASSERT_EQ(view["rows"].size(), 3u) << view.dump();
    EXPECT_EQ(view["everyone"], 3);
    const auto reread = back.value("reread_subjects", on_job(std::string("\"asked\":") + std::string(asked)));
    EXPECT_EQ(reread["rows"], view["rows"]);
    const auto& first = view["rows"][0];
    ASSERT_TRUE(first.contains("key")) << first.dump();
    // Moving a photo onto a row files it there, and the press is taken back
    // by its instant; a row the open list does not hold names nobody.
    const std::string moving =
        R"("photos":["body-0/IMG_00001.JPG"],"to":{"kind":"name","key":)" + first["key"].dump() + "}";
    const auto moved = back.value("move_photos", on_job(moving));
    ASSERT_EQ(moved["outcome"], "moved") << moved.dump();
    EXPECT_EQ(moved["detail"]["count"], 1);
    const auto filed = back.value("photo_sheet", on_job(""));
    ASSERT_EQ(filed["photos"]["photos"].size(), 2u);
    EXPECT_EQ(filed["photos"]["photos"][1]["subjects"].size(), 1u) << filed["photos"]["photos"][1].dump();
    EXPECT_EQ(back.value("move_photos",
                         on_job(R"("photos":["body-0/IMG_00001.JPG"],"to":{"kind":"name","key":"subject:77"})"))
                  .dump(),
              R"({"detail":{"refusal":"nobody-there"},"outcome":"refused"})");
    const std::string press =
        R"("press":{"photo":"body-0/IMG_00001.JPG","atMs":)" + moved["detail"]["atMs"].dump() + "}";
    EXPECT_EQ(back.value("undo_move", on_job(press)).dump(), R"({"outcome":"undone"})");
    EXPECT_TRUE(back.value("photo_sheet", on_job(""))["photos"]["photos"][1]["subjects"].empty());
    EXPECT_EQ(back.value("undo_move", on_job(press))["detail"]["refusal"], "superseded");
    EXPECT_FALSE(back.call("move_photos", on_job(R"("photos":["x"],"to":{"kind":"row","key":"k"})")).ok);

    // The codes' key is asked for only where the job's sealed codes are on
    // this machine: with the roster key unreadable, a job whose codes file is
    // not here still moves; with its codes file (the download sealed it) the
    // move is refused "no-key" and the keychain's own words are the job's
    // last fault.
    {
        keychain::Items& items = (*session)->items();
        const auto filed = items.read_now("roster.key");
        ASSERT_TRUE(filed && *filed);
        const std::vector<std::uint8_t> filed_key((*filed)->begin(), (*filed)->end());
        const auto codes = store::cache::codes_cache::codes_path(jobs->where.rosters / *login, JobId{job});
        ASSERT_TRUE(std::filesystem::exists(codes));
        auto aside = codes;
        aside += ".aside";
        std::filesystem::rename(codes, aside);
        ASSERT_TRUE(items.write_now("roster.key", std::vector<std::uint8_t>(5, 1)));
        const auto unkeyed = back.value("move_photos", on_job(moving));
        ASSERT_EQ(unkeyed["outcome"], "moved") << unkeyed.dump();
        const std::string unkeyed_press =
            R"("press":{"photo":"body-0/IMG_00001.JPG","atMs":)" + unkeyed["detail"]["atMs"].dump() + "}";
        EXPECT_EQ(back.value("undo_move", on_job(unkeyed_press)).dump(), R"({"outcome":"undone"})");

        std::filesystem::rename(aside, codes);
        EXPECT_EQ(back.value("move_photos", on_job(moving)).dump(),
                  R"({"detail":{"refusal":"no-key"},"outcome":"refused"})");
        const std::string keychain_words = keychain::KeychainRefusal::wrong_size(5, 32).message();
        EXPECT_EQ(jobs->scans->last_fault(), "the key a move reads codes with: " + keychain_words);
        ASSERT_TRUE(items.write_now("roster.key", filed_key));
    }

    // A decision line that cannot be appended (the file may grow no further)
    // is answered "could-not-be-kept" and its words are the job's last fault;
    // so are an undo's.
    {
        const auto decisions = dir->file("decisions.jsonl");
        const auto moved_again = back.value("move_photos", on_job(moving));
        ASSERT_EQ(moved_again["outcome"], "moved") << moved_again.dump();
        const std::string again_press =
            R"("press":{"photo":"body-0/IMG_00001.JPG","atMs":)" + moved_again["detail"]["atMs"].dump() + "}";
        nlohmann::json move_not_kept;
        nlohmann::json undo_not_kept;
        std::optional<std::string> move_fault;
        {
            const FileSizeCap cap(std::filesystem::file_size(decisions));
            move_not_kept = back.value("move_photos", on_job(moving));
            move_fault = jobs->scans->last_fault();
            undo_not_kept = back.value("undo_move", on_job(again_press));
        }
        ASSERT_EQ(move_not_kept["detail"]["refusal"], "could-not-be-kept") << move_not_kept.dump();
        EXPECT_EQ(move_fault, move_not_kept["detail"]["why"].get<std::string>());
        ASSERT_EQ(undo_not_kept["detail"]["refusal"], "could-not-be-kept") << undo_not_kept.dump();
        EXPECT_EQ(jobs->scans->last_fault(), undo_not_kept["detail"]["why"].get<std::string>());
        EXPECT_EQ(back.value("undo_move", on_job(again_press)).dump(), R"({"outcome":"undone"})");
    }

    // A mark on a row: this build holds no colleague directory, so nobody is
    // named as the photographer making it and nothing is written; a row no
    // view holds is not saved; a flag that is not one is refused.
    const std::string mark = R"(,"flag":"absent","raised":true)";
    const auto unavailable = back.value("set_flag", on_job(R"("key":)" + first["key"].dump() + mark));
    EXPECT_EQ(unavailable["outcome"], "unavailable") << unavailable.dump();
    EXPECT_EQ(unavailable["detail"]["why"], std::string(jobs::no_photographer_why));
    EXPECT_EQ(back.value("set_flag", on_job(R"("key":"subject:1")" + mark)).dump(), R"({"outcome":"not-saved"})");
    EXPECT_FALSE(back.call("set_flag", on_job(R"("key":"subject:901","flag":"sleepy","raised":true)")).ok);
    const auto timeline =
        back.value("subject_timeline", on_job(R"("subject":)" + first["key"].dump() + R"(,"order":"given-name")"));
    EXPECT_TRUE(timeline.is_array()) << timeline.dump();
    EXPECT_EQ(back.value("close_subjects", "{}"), nullptr);
    // Once let go the held reading answers no timeline.
    EXPECT_EQ(
        back.value("subject_timeline", on_job(R"("subject":)" + first["key"].dump() + R"(,"order":"given-name")")),
        nlohmann::json::array());

    back.call("sign_out", "{}");
    EXPECT_EQ(scan::thumbs::answer("main", tile, *host).status, 404);

    peers = back.value("peer_files", "{}");
    EXPECT_EQ(peers["held"]["state"], "counted") << peers.dump();
    EXPECT_EQ(peers["held"]["detail"]["peers"], 0);

    // The colleague directory: a build given no key to check it with answers
    // null and asks nothing; with the key it is fetched where none is held,
    // then answered from the keychain until it is due.
    EXPECT_EQ(back.value("refresh_directory", "{}"), nullptr);
    EXPECT_EQ(relay.directory_requests(), 0u);
    const std::int64_t issued = (std::time(nullptr) - 60) * 1000;
    const std::int64_t expires = issued + 30LL * 24 * 3600 * 1000;
    directory::DirectoryClaims claims;
    claims.own = directory::OwnEntry{PersonId{"person-ann"}, "Ann"};
    claims.issued_at_ms = issued;
    claims.expires_at_ms = expires;
    claims.providers = {{"gotphoto", {{StudioId{5}, {{PersonId{"person-ann"}, "Ann", std::nullopt}}}}}};
    relay.serve(claims);
    Back keyed;
    keyed.state->manage(JobWorkService::open(jobs, relay.key().public_key));
    const nlohmann::json reading{{"people", 1}, {"former", 0}, {"issuedAtMs", issued}, {"expiresAtMs", expires}};
    EXPECT_EQ(keyed.value("refresh_directory", "{}"), reading);
    EXPECT_EQ(relay.directory_requests(), 1u);
    EXPECT_TRUE(relay.refusals().empty());
    EXPECT_EQ(keyed.value("refresh_directory", "{}"), reading);
    EXPECT_EQ(relay.directory_requests(), 1u);
}

}  // namespace
}  // namespace zev::app
