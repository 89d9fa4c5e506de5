#pragma once

// The upload side as start-up assembles it, over a temporary data directory,
// a private keyring, the loopback platform and the loopback Zev service,
// with the commands called through the dispatcher; and a job of a few photos
// confirmed and queued as a press leaves it. A test file derives its own
// suite from `UploadSide`, naming the job it plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "core/support/tests/support/spin.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload_record/row.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app::testing {

// What the keep-awake thread would be told, in order.
struct RecordingPower final : upload::life::Power {
    void hold(std::optional<upload::life::Hold> wanted) override {
        std::lock_guard lock(mutex);
        told.push_back(wanted);
    }
    std::mutex mutex;
    std::vector<std::optional<upload::life::Hold>> told;
};

// The job a suite plays: its number and its name on the platform, which is
// also the upload's one album.
struct PlayedJob {
    std::int64_t id;
    std::string name;
    std::string slug;
};

// What the queued job holds besides its three photos.
struct Queued {
    int more = 0;                                  // further photos into the one album, under the second code
    bool with_studio = true;                       // the confirmed upload names the studio
    std::optional<ipc::Bytes> ann = std::nullopt;  // `ann.jpg`'s bytes, else a picture of its own
};

class UploadSide : public ::testing::Test {
protected:
    explicit UploadSide(PlayedJob played) : played_(std::move(played)) {}

    // One keyring daemon for the suite: the session bus is taken once per process.
    static void SetUpTestSuite() { keyring_ = new keychain::testing::PrivateKeyring(); }
    static void TearDownTestSuite() {
        delete keyring_;
        keyring_ = nullptr;
    }

    void SetUp() override {
        platform_.edit([&](zev::provider::testing::FakeStudio& s) {
            s.users.push_back({"ann", "pw"});
            s.accounts = {5};
            s.jobs = {{played_.id, played_.name, played_.slug, "created", zev::provider::testing::local_day(0),
                       std::nullopt, 3}};
        });
        settings_.api_base = platform_.base();
        settings_.token_url = app::token_url_of(settings_.api_base);
        settings_.client_pair = R"({"client_id":"desk","client_secret":"s"})";
        auto session = app::SessionService::open(data_.path(), settings_, ::zev::app::desktop_user_agent("1.0"));
        ASSERT_TRUE(session) << session.error();
        session_ = *session;
        // Each test starts with nothing of this machine's filed.
        for (const char* item : {"device.seed", "directory"}) (void)session_->items().delete_item(item).get();
        jobs_ = app::JobsService::open(data_.path(), session_, settings_, zev_.base());
        auto power = std::make_unique<RecordingPower>();
        power_ = power.get();
        activity_ = std::make_shared<upload::life::Activity>(std::move(power), true);
        app::DirectoryKey key{};
        std::copy(zev_.key().public_key.begin(), zev_.key().public_key.end(), key.begin());
        uploads_ = app::UploadService::open(jobs_, activity_, settings_, key, runtime_);
        state_->manage(session_);
        state_->manage(jobs_);
        state_->manage(activity_);
        state_->manage(uploads_);
        state_->manage(uploads_->life);
        state_->manage(app::UploadSheet::open(uploads_));
        session_->follow_uploads(uploads_->following());
    }

    void TearDown() override {
        if (session_) session_->signing_in().sign_out();
    }

    ipc::Answer call(std::string command, std::string_view payload) {
        auto parsed = json::parse(payload);
        EXPECT_TRUE(parsed) << payload;
        std::optional<ipc::Answer> answer;
        ipc::invoke(dispatcher_, ipc::Call{std::move(command), parsed ? std::move(*parsed) : json::Value(), "main",
                                           nullptr, [&answer](ipc::Answer a) { answer = std::move(a); }});
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(ipc::Answer{false, "null"});
    }
    std::string value(std::string command, std::string_view payload) {
        const ipc::Answer answer = call(command, payload);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
        return answer.json;
    }
    // Signs in and reads the jobs list; answers the login the folders are under.
    std::string sign_in() {
        const ipc::Answer signed_in = call("sign_in", R"({"username":"ann","password":"pw"})");
        EXPECT_NE(signed_in.json.find("signed-in"), std::string::npos) << signed_in.json;
        value("refresh_jobs", R"({"query":"","today":")" + zev::provider::testing::local_day(0) + "\"}");
        return uploads_->whose().value_or("");
    }
    std::filesystem::path folder(const std::string& login) const {
        return jobs_->where.scans / login / std::to_string(played_.id);
    }
    std::filesystem::path photos() const { return data_.path() / "photos"; }
    // The job's upload record; the board shows jobs whose roster is here.
    void record(const std::string& login, std::vector<upload::ledger::Event> events) {
        const auto roster = jobs_->where.rosters / login / (std::to_string(played_.id) + ".roster");
        std::filesystem::create_directories(roster.parent_path());
        std::ofstream(roster) << "sealed";
        std::filesystem::create_directories(folder(login));
        ASSERT_TRUE(jobs_->ledgers.of(folder(login))->append(events, 10));
    }

    // A job of three photos, confirmed and queued as the press leaves it:
    // one into the album the job has on the platform, two into the upload's
    // one album, which the platform does not have yet. Signs in first;
    // answers the login.
    std::string confirm_and_queue(Queued queued = {}) {
        const std::int64_t job = played_.id;
        platform_.edit([job](zev::provider::testing::FakeStudio& s) {
            s.albums.push_back(zev::provider::testing::FakeAlbum{31, job, "Class 4B", false});
            s.passwords.push_back(zev::provider::testing::FakePassword{1, job, "C1", 100, "photo", true});
            s.passwords.push_back(zev::provider::testing::FakePassword{2, job, "C2", 101, "photo", true});
        });
        const std::string login = sign_in();
        EXPECT_FALSE(login.empty());
        std::filesystem::create_directories(photos());
        prepared.folder = photos();
        prepared.press = 1;
        if (queued.with_studio) prepared.usage = upload::confirm::Counted{5, usage::JobUsage{}};
        prepared.upload.job = JobId{job};
        prepared.upload.one_album = played_.name;
        std::vector<std::pair<std::string, std::vector<provider::PasswordId>>> frames = {
            {"ann.jpg", {provider::PasswordId{1}}},
            {"bob.jpg", {provider::PasswordId{2}}},
            {"both.jpg", {provider::PasswordId{1}, provider::PasswordId{2}}}};
        for (int i = 0; i < queued.more; ++i)
            frames.push_back({"more" + std::to_string(i) + ".jpg", {provider::PasswordId{2}}});
        int width = 40;
        for (const auto& [name, codes] : frames) {
            zev::testing::write_file(photos() / name, name == "ann.jpg" && queued.ann
                                                          ? *queued.ann
                                                          : zev::testing::make_jpeg({.width = width}));
            ++width;
            provider::UploadFrame frame;
            frame.photo = name;
            frame.passwords = codes;
            frame.order = static_cast<std::uint32_t>(prepared.upload.frames.size() + 1);
            if (name == "ann.jpg") frame.album = "Class 4B";
            prepared.upload.frames.push_back(frame);
            prepared.paths[name] = photos() / name;
        }
        record(login, {upload::ledger::Event{upload::ledger::Event::Begun{frames.size()}}});
        const auto dir = scan_dir::ScanDir::at(folder(login));
        scan::Catalog catalog;
        catalog.roots = {photos()};
        catalog.first_folder = photos();
        EXPECT_TRUE(catalog.keep(dir));
        EXPECT_TRUE(upload::confirm::queue::keep(dir, prepared));
        EXPECT_TRUE(upload::confirm::queue::write(jobs_->where, login, {{JobId{job}, StudioId{5}, 100, 1}}));
        return login;
    }

    // The kinds of the job's upload record, in order, with each row's text.
    std::vector<std::pair<std::string, std::string>> rows(const std::string& login) const {
        std::vector<std::pair<std::string, std::string>> out;
        std::ifstream in(folder(login) / upload::ledger::record_file);
        for (std::string line; std::getline(in, line);)
            if (auto row = upload::ledger::read_row(line)) out.emplace_back(row->event.kind(), line);
        return out;
    }
    // The uploads view as the page reads it.
    nlohmann::json view() { return nlohmann::json::parse(value("uploads", "{}")); }

    // Waits, within a bound generous enough never to matter but for a
    // fault, until `done` holds.
    template <class Done>
    static bool eventually(Done done) {
        return zev::poll_until(done);
    }

    static inline keychain::testing::PrivateKeyring* keyring_ = nullptr;
    PlayedJob played_;
    zev::provider::testing::FakePlatform platform_;
    directory_testing::FakeZev zev_;
    fs::testing::TempDir data_;
    app::PlatformSettings settings_;
    ipc::Runtime runtime_{1};
    std::shared_ptr<app::SessionService> session_;
    std::shared_ptr<app::JobsService> jobs_;
    RecordingPower* power_ = nullptr;
    std::shared_ptr<upload::life::Activity> activity_;
    std::shared_ptr<app::UploadService> uploads_;
    std::shared_ptr<ipc::AppState> state_ = std::make_shared<ipc::AppState>();
    ipc::Dispatcher dispatcher_{app::built_bodies(), [](std::function<void()> task) { task(); }, state_};
    upload::confirm::Prepared prepared;
};

}  // namespace zev::app::testing
