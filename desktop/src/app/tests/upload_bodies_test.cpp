// The upload commands through the dispatcher, over a temporary data
// directory, a private keyring and the loopback platform: before the state is
// there they say so; with nobody signed in the uploads view has no rows and a
// survey is refused "no-login"; signed in, the view draws the login's upload
// records and the survey's Cancel reaches only a registered survey.
#include "desktop/src/app/upload_bodies.hpp"

#include "core/text/sha256.hpp"
#include "desktop/src/ipc/runtime.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "desktop/src/upload_life/awake.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::Runtime;

namespace ZEV_TEST_FILE {

using testing::Back;

constexpr std::int64_t job = 4100;

struct Platform {
    keychain::testing::PrivateKeyring keyring;
    zev::provider::testing::FakePlatform platform;
    directory_testing::FakeZev relay;
    fs::testing::TempDir data;
    PlatformSettings settings;
    std::shared_ptr<SessionService> session;
    std::shared_ptr<JobsService> jobs;
    Runtime runtime{1};
    std::shared_ptr<UploadSheet> uploads;

    Platform() {
        platform.edit([&](zev::provider::testing::FakeStudio& s) {
            s.users.push_back({"ann", "pw"});
            s.accounts = {5};
            s.jobs = {{job, "Oak Primary", "oak-primary", "created", std::nullopt, std::nullopt, 3}};
            s.storage[5] = zev::provider::testing::FakeStorage{1000, 400, 600, false};
            s.albums = {{11, job, "Oak Primary", false}};
        });
        settings.api_base = platform.base();
        settings.token_url = token_url_of(settings.api_base);
        settings.client_pair = R"({"client_id":"desk","client_secret":"s"})";
        auto opened = SessionService::open(data.path(), settings, ::zev::app::desktop_user_agent("1.0"));
        EXPECT_TRUE(opened) << opened.error();
        if (!opened) return;
        session = *opened;
        jobs = JobsService::open(data.path(), session, settings, relay.base());
        auto activity = std::make_shared<upload::life::Activity>(std::make_unique<upload::life::Unheld>(), true);
        uploads = UploadSheet::open(UploadService::open(jobs, activity, settings, std::nullopt, runtime));
    }
    std::filesystem::path folder = data.path() / "photos";
    // Three photos of the job bound from `folder`, and their catalog in the
    // job's scan directory.
    void photos_of(const std::string& login) const {
        std::filesystem::create_directories(folder);
        const auto scan_dir = jobs->where.scans / login / std::to_string(job);
        std::filesystem::create_directories(scan_dir);
        scan::Catalog catalog;
        catalog.roots = {folder};
        catalog.first_folder = folder;
        for (int i = 0; i < 3; ++i) {
            const auto path = folder / ("f" + std::to_string(i) + ".jpg");
            const auto jpeg = zev::testing::encode_jpeg(16 + 8 * i, 16);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
            struct stat st{};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            scan::Source source;
            source.path = path;
            source.photo = path.filename().string();
            source.digest = text::sha256::hex_of(std::string(jpeg.begin(), jpeg.end()));
            source.stamp = scan_dir::FileStamp::read(path, st);
            catalog.sources.emplace("s" + std::to_string(i), source);
        }
        ASSERT_TRUE(catalog.keep(scan_dir::ScanDir::at(scan_dir)));
    }
    upload::confirm::Survey survey() const {
        upload::confirm::Prepared one;
        one.folder = folder;
        one.upload.job = JobId{job};
        one.upload.one_album = "Oak Primary";
        for (int i = 0; i < 3; ++i) {
            provider::UploadFrame frame;
            frame.photo = "f" + std::to_string(i) + ".jpg";
            one.upload.frames.push_back(frame);
            one.paths.emplace(frame.photo, folder / frame.photo);
        }
        upload::confirm::Survey s;
        s.studio = StudioId{5};
        s.prepared = {one};
        return s;
    }
    void manage(Back& back) const {
        back.state->manage(session);
        back.state->manage(jobs);
        back.state->manage(uploads);
    }
};

// One keyring per process: the cases follow each other in one test.
TEST(UploadBodies, AnswerBeforeTheStateWithNobodySignedInAndSignedIn) {
    Platform p;
    ASSERT_TRUE(p.session);
    Back back;
    for (const auto& [command, payload] : std::vector<std::pair<std::string, std::string>>{
             {"uploads", "{}"}, {"stop_upload_survey", R"({"job":4100})"}}) {
        const Answer unmanaged = back.call(command, payload);
        EXPECT_FALSE(unmanaged.ok) << command;
        EXPECT_NE(unmanaged.json.find("state not managed for field `uploads`"), std::string::npos) << unmanaged.json;
    }
    p.manage(back);

    const auto view = back.value("uploads", "{}");
    EXPECT_TRUE(view["rows"].empty()) << view.dump();
    EXPECT_EQ(view["queue"], (nlohmann::json{{"state", "idle"}})) << view.dump();
    EXPECT_FALSE(view.contains("elsewhere") && !view["elsewhere"].is_null()) << view.dump();

    // Nothing registered: the Cancel answers null and stops nothing.
    EXPECT_EQ(back.value("stop_upload_survey", R"({"job":4100})"), nullptr);
    EXPECT_FALSE(back.call("stop_upload_survey", R"({"job":"x"})").ok);
    EXPECT_FALSE(back.call("stop_upload_survey", "{}").ok);

    // The survey with nobody signed in, and without an argument.
    const std::string survey = R"({"job":4100,"asked":true,"fresh":false,"progress":"__CHANNEL__:9"})";
    EXPECT_EQ(back.value("survey_upload", survey).dump(), R"({"detail":{"why":"no-login"},"outcome":"not-ready"})");
    EXPECT_FALSE(back.call("survey_upload", R"({"job":4100,"fresh":false,"progress":"__CHANNEL__:9"})").ok);
    // The press with nobody signed in, and with a scheme the platform does not offer.
    EXPECT_EQ(back.value("upload_job", R"({"job":4100,"fields":[],"seen":"x"})").dump(),
              R"({"detail":{"why":"no-login"},"outcome":"refused"})");
    EXPECT_EQ(back.value("upload_job", R"({"job":4100,"fields":["Shoe size"],"seen":"x"})").dump(),
              R"({"detail":{"why":"fault"},"outcome":"refused"})");
    EXPECT_FALSE(back.call("upload_job", R"({"job":4100,"fields":[1],"seen":"x"})").ok);

    // Signed in, the view draws the login's records.
    ASSERT_TRUE(device::signing_key(p.session->items()).get().has_value());
    const Answer signed_in = back.call("sign_in", R"({"username":"ann","password":"pw"})");
    ASSERT_NE(signed_in.json.find("signed-in"), std::string::npos) << signed_in.json;
    const auto login = p.uploads->signed_in.filed_login();
    ASSERT_TRUE(login);

    // A job of the login with its names here, begun twice and ended.
    const auto roster = p.jobs->where.rosters / *login / (std::to_string(job) + ".roster");
    std::filesystem::create_directories(roster.parent_path());
    std::ofstream(roster) << "sealed";
    const auto folder = p.jobs->where.scans / *login / std::to_string(job);
    std::filesystem::create_directories(folder);
    using E = upload::ledger::Event;
    ASSERT_TRUE(upload::ledger::UploadLedger(folder).append(
        std::vector<E>{E{E::Begun{1}}, E{E::Begun{1}}, E{E::Ended{upload::ledger::Settled::read_back, {"f1.jpg"}, {}}}},
        10));
    const auto drawn = back.value("uploads", "{}");
    ASSERT_EQ(drawn["rows"].size(), 1u) << drawn.dump();
    EXPECT_EQ(drawn["rows"][0]["job"], job) << drawn.dump();
    EXPECT_EQ(drawn["rows"][0]["press"], 2) << drawn.dump();

    // Only the asked survey's flag is registered, and only until it ends.
    const auto asked = p.uploads->stops.begin(JobId{job}, true);
    const auto unasked = p.uploads->stops.begin(JobId{job + 1}, false);
    EXPECT_EQ(back.value("stop_upload_survey", R"({"job":4101})"), nullptr);
    EXPECT_FALSE(unasked->load());
    EXPECT_EQ(back.value("stop_upload_survey", R"({"job":4100})"), nullptr);
    EXPECT_TRUE(asked->load());
    p.uploads->stops.end(JobId{job}, asked);

    // The survey over the platform: a job never scanned here is refused by
    // the commit's reading of it.
    back.value("refresh_jobs", R"({"query":"","today":"2026-01-01"})");
    const auto unscanned = back.value("survey_upload", survey);
    EXPECT_EQ(unscanned["outcome"], "not-ready") << unscanned.dump();
    EXPECT_EQ(unscanned["detail"]["why"], "unread") << unscanned.dump();
    const auto unpressed = back.value("upload_job", R"({"job":4100,"fields":[],"seen":"x"})");
    EXPECT_EQ(unpressed["outcome"], "refused") << unpressed.dump();
    EXPECT_EQ(unpressed["detail"], unscanned["detail"]) << unpressed.dump();

    // A prepared plan of three photos: the progress comes on the page's channel.
    int prepared = 0;
    p.uploads->prepare = [&](JobId, const std::string&, const provider::JobPasswords&,
                             bool) -> std::variant<upload::confirm::Survey, upload::confirm::NotReady> {
        ++prepared;
        return p.survey();
    };
    p.photos_of(*login);
    back.page->runs.clear();
    const auto surveyed = back.value("survey_upload", survey);
    ASSERT_EQ(surveyed["outcome"], "surveyed") << surveyed.dump();
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(surveyed["detail"]["photos"], 3) << surveyed.dump();
    // The album planning's standings: three photos to send new into the job's album.
    const auto& scheme = surveyed["detail"]["schemes"][0];
    EXPECT_EQ(scheme["changes"], 3) << scheme.dump();
    EXPECT_EQ(scheme["toUpload"], 3) << scheme.dump();
    EXPECT_GT(scheme["toSend"].get<std::uint64_t>(), 0u) << scheme.dump();
    std::vector<std::uint32_t> done;
    for (const std::string& run : back.page->runs) {
        const auto message = nlohmann::json::parse(run);
        if (!message.contains("message")) continue;
        EXPECT_EQ(message["message"]["of"], 1000) << run;
        done.push_back(message["message"]["done"]);
    }
    ASSERT_FALSE(done.empty());
    for (std::size_t i = 1; i < done.size(); ++i) EXPECT_GT(done[i], done[i - 1]);
    EXPECT_EQ(done.back(), 999u);
    // Within 300 s the kept reading stands in: the platform is not asked again.
    const auto asked_before = p.platform.requests().size();
    EXPECT_EQ(back.value("survey_upload", survey)["outcome"], "surveyed");
    EXPECT_EQ(p.platform.requests().size(), asked_before);
}

}  // namespace
}  // namespace zev::app
