/*
 * Builds a working application over a fake platform and walks one picture day up to the press of
 * the upload button. The DayApp constructor opens the services and puts them in the shared state;
 * the later helpers drive that state through the command table, as the page would. The day object
 * is shared by the steps: login and keys are written into it first, and the day's files, the scan,
 * the commit and the survey then depend on them. A step that fails throws std::runtime_error, so a
 * test stops at the step that broke.
 */
#include "desktop/src/app/tests/support/day_app.hpp"

#include <algorithm>
#include <stdexcept>

#include "desktop/src/commit/delivered.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/rules.hpp"
#include "desktop/src/app/commit_bodies.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload_life/awake.hpp"
#include "desktop/tests/support/day_codes.hpp"
#include "directory/device/device.hpp"
#include "session/keychain/keys.hpp"
#include "store/peers/phones.hpp"
#include "net/tests/support/manual_clock.hpp"

namespace zev::app::testing {

using ipc::Answer;
using ipc::Call;
using ipc::invoke;

// Ids count up from 100 before use, so the first code is filed as 101 and the second as 102. The
// `more` hook runs once the default studio is set but before this day's codes are added, so it can
// replace the jobs or accounts. Either hook may be empty.
void offer_day(zev::provider::testing::FakePlatform& platform, const zev::testing::PictureDay& day,
               const std::function<void(zev::provider::testing::FakeStudio&)>& more,
               const std::function<void(std::int64_t, const std::string&)>& filed) {
    // Filled in the same loop as the studio's own passwords, so the scripted listing and the
    // fake's records agree on ids and codes.
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    platform.edit([&](zev::provider::testing::FakeStudio& studio) {
        studio.users.push_back({"ann", "pw"});
        studio.accounts = {day.studio.value};
        studio.storage[day.studio.value] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
        studio.jobs = {{day.job.value, "Picture day", "day-1", "created", "2026-05-04", std::nullopt, 24}};
        if (more) more(studio);
        std::int64_t id = 100;
        for (const auto& [subject, code] : day.access_codes) {
            studio.passwords.push_back({++id, day.job.value, code, subject.value});
            if (filed) filed(id, code);
            listed.push_back(
                {{"id", id}, {"code", code}, {"subject_id", subject.value}, {"type", "photo"}, {"active", true}});
        }
    });
    // One body answers the listing with all the day's codes, whatever follows the question mark.
    // It is scripted after the edit because that is what fills the list.
    zev::provider::testing::Scripted listing;
    listing.prefix = "/v4/passwords?";
    listing.body = listed.dump();
    listing.method = "GET";
    platform.script(listing);
}

namespace fsys = std::filesystem;
using nlohmann::json;

namespace {

struct Quiet final : scan::Telling {
    void step(scan::ScanStep) override {}
};

// One hour after the last listed photo, so binding, scanning and hiding share one moment later
// than that photo. The day must have at least one photo, since back() on an empty list is
// undefined.
std::int64_t now_for(const zev::testing::PictureDay& day) { return day.photos.back().phone_utc_ms + 3'600'000; }

// Hides frames so the commit and the upload can go on: photos that are not
// JPEGs and, when given, those of the named subjects.
void hide(JobsService& jobs, const zev::testing::PictureDay& day, const clock::Phones& phones,
          const std::vector<std::string>& names) {
    const scan_dir::ScanDir dir = *scan_dir::ScanDir::of(jobs.scans->where().scans, day.login, day.job);
    // Plans the commit from what the scan left on disk, so the scan must have finished first.
    const auto loaded = commit::load(
        commit::Commits(jobs.scans->where()).inputs(day.login, day.sealing_key(), day.job, commit::Limits{12, 50}),
        phones, false);
    if (!loaded || !loaded->plans) throw std::runtime_error("the day's plan does not read");
    std::vector<scan::HiddenLine> lines;
    // No names means the first pass, which hides the frames that are not JPEGs. A later call with
    // names adds only those subjects' frames, as the earlier lines are already appended.
    if (names.empty()) {
        for (const auto& frame :
             commit::not_jpeg(commit::coded(loaded->plans->adjudicated, 12).plan, loaded->logical.index))
            lines.push_back({frame, true, now_for(day)});
    }
    // Names are subject ids in decimal, so subject 17 matches "17". One named subject is enough to
    // hide a frame, even when others share it.
    for (const auto& [frame, subjects] : commit::delivered_to(loaded->plans->adjudicated))
        for (SubjectId subject : subjects)
            if (std::ranges::find(names, std::to_string(subject.value)) != names.end())
                lines.push_back({frame, true, now_for(day)});
    if (!lines.empty() && !scan::disk::append_hidden(dir, lines)) throw std::runtime_error("hiding failed");
}

}  // namespace

// The token address is derived from the same base as the API, so sign-in and later calls reach one
// fake. Both halves of the client pair are filled in because a build lacking either reports that
// it cannot sign in.
PlatformSettings loopback_settings(const std::string& api) {
    PlatformSettings settings;
    settings.api_base = api;
    settings.token_url = token_url_of(api);
    settings.client_pair = R"({"client_id":"desk","client_secret":"s"})";
    return settings;
}

// The services are opened in order of need: jobs take the session, uploads take the jobs, and the
// sheet takes the uploads.
DayApp::DayApp(const fsys::path& data, const std::string& api) : settings(loopback_settings(api)) {
    auto opened = SessionService::open(data, settings, ::zev::app::desktop_user_agent("1.0"));
    if (!opened) throw std::runtime_error(opened.error());
    session = *opened;
    jobs = JobsService::open(data, session, settings, "http://127.0.0.1:9");
    auto activity = std::make_shared<upload::life::Activity>(std::make_unique<upload::life::Unheld>(), true);
    uploads = UploadService::open(jobs, activity, settings, std::nullopt, runtime);
    state->manage(activity);
    state->manage(session);
    state->manage(jobs);
    state->manage(uploads);
    // The session exists before the uploads do, so this link can only be made once both are open.
    session->follow_uploads(uploads->following());
    state->manage(uploads->life);
    state->manage(uploads->shown);
    state->manage(uploads->engine);
    state->manage(uploads->board);
    auto sheet = UploadSheet::open(uploads);
    // Captures the upload life alone and not the sheet, which would otherwise hold a reference to
    // itself.
    sheet->run_uploads = [life = uploads->life] { upload::life::run_uploads(*life, upload::life::Occasion::Press); };
    state->manage(sheet);
    state->manage(CommitService::open(jobs));
}

json DayApp::call(std::string command, const json& payload) {
    return json::parse(answer_text(std::move(command), payload.dump()));
}

// The answer lands in a local variable, so the command must have answered by the time invoke
// returns; otherwise this throws "no answer".
std::string DayApp::answer_text(std::string command, std::string_view payload) {
    auto parsed = zev::json::parse(payload);
    if (!parsed) throw std::runtime_error(command + ": the payload does not read");
    std::optional<Answer> answer;
    // The command name is copied, not moved, because the error text below still needs it.
    invoke(dispatcher, Call{command, std::move(*parsed), "main", page, [&answer](Answer a) { answer = std::move(a); }});
    if (!answer || !answer->ok)
        throw std::runtime_error(command + " failed: " + (answer ? answer->json : std::string("no answer")));
    return std::move(answer->json);
}

void sign_in_for_day(Back& back, zev::provider::testing::FakePlatform& platform, JobsService& jobs,
                     zev::testing::PictureDay& day) {
    platform.edit([&](zev::provider::testing::FakeStudio& studio) {
        studio.users.push_back({"ann", "pw"});
        studio.accounts = {5};
        studio.jobs = {{day.job.value, "Picture day", "day-1", "created", "2026-05-04", std::nullopt, 24}};
    });
    zev::testing::list_day_codes(platform, day);
    const ipc::Answer signed_in = back.call("sign_in", R"({"username":"ann","password":"pw"})");
    // The answer's text is searched as well, because a sign-in can be answered without having
    // signed anyone in.
    if (signed_in.json.find("signed-in") == std::string::npos) throw std::runtime_error(signed_in.json);
    back.text("refresh_jobs", R"({"query":"","today":"2026-05-10"})");
    const std::optional<std::string> login = jobs.whose();
    if (!login) throw std::runtime_error("no login");
    day.login = *login;
}

// Replaces the day's keys with this machine's own, so what is later written for the day matches
// the keys the application holds. Call it after the session is open and before the day is written.
void take_machine_keys(zev::testing::PictureDay& day, SessionService& session) {
    const auto key = keychain::sealing_key(session.items()).get();
    const auto device = device::signing_key(session.items()).get();
    if (!key || !device) throw std::runtime_error("no keys");
    std::copy(key->bytes().begin(), key->bytes().end(), day.roster_key.begin());
    std::copy(device->public_key().compressed().begin(), device->public_key().compressed().end(),
              day.device_key.begin());
    // Only the last part of the path is kept as the device's id, so the root given here does not
    // matter.
    day.own_device = DeviceId{zev::jobs::Where::under("/").journal_root(day.device_key).filename().string()};
}

// Needs the day already written and its login set. The phones it read are returned so that a later
// hiding plans from the same readings.
clock::Phones scan_for_commit(JobsService& jobs, const zev::testing::PictureDay& day, const fsys::path& data,
                              const fsys::path& photos) {
    const std::optional<std::string> login = day.login;
    scan::JobRecordsOnDisk records;
    if (scan::bind_folder(*jobs.scans, login, day.job, {photos}, std::nullopt, now_for(day), records).refusal())
        throw std::runtime_error("bind refused");
    clock::Phones phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
    // Shifts each pass from UTC to the phone's local time: a zone of 120 minutes adds 7,200,000
    // ms, and a missing zone adds nothing. The factor is widened to 64 bits before multiplying.
    for (const clock::Pass& pass : phones.passes)
        inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
    Quiet quiet;
    const zev::net::testing::ManualClock clock(now_for(day));
    const scan::Scanned scanned = scan::scan(*jobs.scans, login, day.job, quiet, inputs, records, clock);
    if (!std::get_if<scan::Scanned::Finished>(&scanned.value))
        throw std::runtime_error("the scan did not finish: " + write_json(scanned).dump());
    hide(jobs, day, phones, {});
    return phones;
}

std::string ready_day(DayApp& app, zev::testing::PictureDay& day, const fsys::path& data, const fsys::path& photos) {
    const json signed_in = app.call("sign_in", {{"username", "ann"}, {"password", "pw"}});
    if (signed_in.dump().find("signed-in") == std::string::npos) throw std::runtime_error(signed_in.dump());
    app.call("refresh_jobs", {{"query", ""}, {"today", "2026-05-10"}});

    // Keys and login must be in the day before write_day, which writes the files the scan and
    // commit then read.
    take_machine_keys(day, *app.session);
    const std::optional<std::string> login = app.jobs->whose();
    if (!login) throw std::runtime_error("no login");
    day.login = *login;
    zev::testing::write_day(day, data, photos);
    const clock::Phones phones = scan_for_commit(*app.jobs, day, data, photos);

    const json committed = app.call("commit_job", {{"job", day.job.value}, {"progress", "__CHANNEL__:3"}});
    if (committed["outcome"] != "written") throw std::runtime_error("commit: " + committed.dump());

    const json survey = {{"job", day.job.value}, {"asked", true}, {"fresh", true}, {"progress", "__CHANNEL__:4"}};
    json surveyed = app.call("survey_upload", survey);
    // The day's walk-up came after the names were downloaded: its photos are set apart.
    if (surveyed["outcome"] == "not-ready" && surveyed["detail"].contains("names")) {
        // The refused survey names the subjects in the way; their frames are hidden and the same
        // survey is asked once more. A second refusal falls through to the throw below.
        hide(*app.jobs, day, phones, surveyed["detail"]["names"].get<std::vector<std::string>>());
        surveyed = app.call("survey_upload", survey);
    }
    if (surveyed["outcome"] != "surveyed") throw std::runtime_error("survey: " + surveyed.dump());
    return surveyed["detail"]["schemes"][0]["print"].get<std::string>();
}

// The print is the one ready_day returned, sent back as what the user has seen.
void press(DayApp& app, const zev::testing::PictureDay& day, const std::string& print) {
    const json pressed = app.call("upload_job", {{"job", day.job.value}, {"fields", json::array()}, {"seen", print}});
    if (pressed.dump().find("refused") != std::string::npos) throw std::runtime_error("press: " + pressed.dump());
}

// A queue that cannot be read counts as not idle, so a waiting test does not take a failed read
// for finished work. An empty queue is not enough either while a run is still going.
bool queue_idle(DayApp& app, const std::string& login) {
    const auto queued = upload::confirm::queue::read(app.jobs->where, login);
    return queued && queued->empty() && !app.uploads->life->runs->running();
}

}  // namespace zev::app::testing
