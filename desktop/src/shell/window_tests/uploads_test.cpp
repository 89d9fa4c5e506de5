// The uploads in WebKitGTK through the real back end against the loopback
// platform and relay: the picture day's job is downloaded, scanned, its codes
// written and uploaded; the title bar's control follows the run and its
// popover and the job's row on the jobs list show it done. A photo the
// upload's record lists to fix appears in the job page's band and is marked
// fixed from there, which the record then holds. Two jobs put in the queue
// show their queued lines in the jobs list and in the popover.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <utility>

#include "desktop/src/commit/delivered.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/rules.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/engine/presses.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/keys.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/peers/phones.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Runs one real upload as a conversation between a script in the page and callbacks in the shell.
// The script presses, waits and reads the page, and posts short words when it needs something done
// outside it: files changed behind the app's back, or the platform's held answer let go. Each
// answer is given from page.answer, and what the script read comes back as one JSON report,
// checked once run has returned. The "hide:" message has to come first, since it stores the login
// that the later "fix", "queue" and "unqueue" answers build their paths from.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, shot, record, openTheJob, scanThePhotos } = window.zevSteps(60);
  const ipc = window.__ZEV_IPC__;
  const job = window.__JOB__;
  const channel = () => "__CHANNEL__:" + ipc.transformCallback(() => {});
  const control = () => $(".uploads-control");
  const popRows = () => $$("#uploads-popover .up-item").map((r) => ({
    key: r.dataset.key,
    name: text(r.querySelector(".up-name")),
    status: text(r.querySelector(".up-status")),
  }));
  const openPopover = async () => {
    if (!$("#uploads-popover")) await window.zevPress.press(control());
    return await until(() => $("#uploads-popover .up-item"));
  };
  const closePopover = async () => {
    await window.zevPress.keys("Escape");
    await until(() => !$("#uploads-popover"));
  };
  const out = {};
  // Everything the live regions say, in order.
  const said = [];
  new MutationObserver(() => {
    for (const region of $$(".live[role=status], .live[role=alert]")) {
      const t = text(region);
      if (t && said[said.length - 1] !== t) said.push(t);
    }
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  try {
    await openTheJob();
    post("step:scan");
    await scanThePhotos();
    out.controlBefore = control() ? control().getAttribute("aria-label") : null;

    // The codes written and the upload pressed, as the finishing screens do.
    // Messages are handled in order on the shell's thread, before any later
    // call: the hiding is done when the commit is asked for.
    post("step:commit");
    post("hide:[]");
    const committed = await ipc.invoke("commit_job", { job, progress: channel() });
    out.committed = committed.outcome;
    if (committed.outcome !== "written") out.commitDetail = committed;
    post("step:survey");
    const survey = { job, asked: true, fresh: true, progress: channel() };
    let surveyed = await ipc.invoke("survey_upload", survey);
    if (surveyed.outcome === "not-ready" && surveyed.detail && surveyed.detail.names) {
      post("hide:" + JSON.stringify(surveyed.detail.names));
      surveyed = await ipc.invoke("survey_upload", survey);
    }
    out.surveyed = surveyed.outcome;
    if (surveyed.outcome !== "surveyed") out.surveyDetail = surveyed;
    post("step:upload");
    const watch = record(() => control()?.getAttribute("aria-label") || null);
    // Messages are said one at a time, each for a while: the ones asked for
    // before the press (the sign-in, the names, the scan) are all said first.
    await until(() => said.some((t) => t.startsWith("Scanned ")));
    const pressedAt = said.length;
    // The platform holds its answer to the first photo until the control has
    // said the run's percent: a quick run would otherwise be done first.
    until(() => /^Uploads, Oak Primary, \d+ percent$/.test(control()?.getAttribute("aria-label") ?? "")).then(
      (seen) => seen && post("percent-said"));
    await ipc.invoke("upload_job", { job, fields: [], seen: surveyed.detail.schemes[0].print });
    out.done = await until(() => control()?.getAttribute("aria-label") === "Uploads, done");
    const labels = watch.stop();
    if (labels[labels.length - 1] !== "Uploads, done") labels.push(control()?.getAttribute("aria-label"));
    out.labels = labels;
    // The end is said once, as the run leaves the queue.
    out.spokenEnd = await until(() =>
      said.slice(pressedAt).find((t) => t.startsWith("Oak Primary. ") || (t.startsWith("Oak Primary, ") && !t.endsWith(" percent"))));
    await openPopover();
    await until(() => popRows()[0]?.status.startsWith("Uploaded and filed"));
    out.popDone = popRows();
    out.popTone = $("#uploads-popover .up-icon").className;
    await shot("uploads-popover-done");
    await closePopover();

    // A photo the platform needs mended by hand: the band lists it.
    post("step:fix");
    post("fix");
    const band = await until(() => $(".up-fixband"));
    out.band = {
      title: text(band.querySelector("h2")),
      tally: text(band.querySelector(".tally")),
      files: $$(".up-fixband .file").map(text),
      why: $$(".up-fixband .why").map(text),
      how: $$(".up-fixband .how").map(text),
      show: text(band.querySelector(".up-fixband-show")),
    };
    out.controlWithFix = control()?.getAttribute("aria-label");
    await shot("uploads-fixband");
    await window.zevPress.press(band.querySelector(".up-check input"));
    out.bandAfter = text(await until(() => { const t = $(".up-fixband .tally"); return t && text(t) === "All fixed" && t; }));
    out.fixedSaid = await until(() => said.find((t) => t.endsWith(" fixed")));
    out.doneMarks = $$(".up-fixband .up-fixed").length;
    await shot("uploads-fixed");

    // The jobs list: the job's row shows the upload done.
    post("step:list");
    await window.zevPress.press($("button.back"));
    const line = (id) => text($(`.job[data-job="${id}"] .standing .progress.up .line`));
    out.rowLine = await until(() => line(job));
    out.rowKind = $(`.job[data-job="${job}"] .standing .progress.up`).className;

    // Two more jobs queued: the second waits behind the first.
    post("step:queue");
    // The popover is open as they join, and both are read in one look: the
    // queue runs on and takes them off again (they were never confirmed).
    // On a busy machine the queue may take them off before both are drawn:
    // then they are taken off and joined again, a few times at most.
    await openPopover();
    let seen = null;
    for (let attempt = 0; attempt < 6 && !seen; attempt++) {
      post("queue");
      let joined = false;
      seen = await until(() => {
        const rows = popRows();
        const waiting = rows.filter((r) => r.status.startsWith("Waiting")).length;
        if (waiting >= 2 && line(job + 2)) return { lines: [line(job + 1), line(job + 2)], rows, label: control().getAttribute("aria-label") };
        // A row that joined and has left again: taken off before both were drawn.
        if (waiting > 0) joined = true;
        return joined && waiting === 0 ? { takenOff: true } : null;
      });
      if (seen?.takenOff) seen = null;
      if (!seen) {
        post("unqueue");
        await until(() => !popRows().some((r) => r.status.startsWith("Waiting")));
      }
    }
    out.queuedLines = seen?.lines ?? null;
    out.popQueued = seen?.rows ?? [];
    out.controlQueued = seen?.label ?? null;
    await shot("uploads-queued");
    await closePopover();
    post("unqueue");
    out.said = said;
  } catch (e) {
    out.fault = String((e && e.stack) || JSON.stringify(e));
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// Wall-clock milliseconds since the epoch, the stamp put on every hidden line, ledger event and
// queue entry written here.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Hides what keeps the job from uploading: photos that are not JPEGs and,
// when named, the photos of subjects the names do not hold (the day's walk-up).
void hide(app::JobsService& jobs, const testing::PictureDay& day, const std::filesystem::path& app_data,
          const std::vector<std::string>& names) {
    // The path is built from day.login, so the caller has to store the signed-in login in the day
    // first; the "hide:" answer does so just before calling.
    const scan_dir::ScanDir dir = *scan_dir::ScanDir::of(jobs.scans->where().scans, day.login, day.job);
    const clock::Phones phones = zev::peers::phones::read(day.journal_directory(app_data), day.job);
    // The job's plan is read afresh from disk on each call, so it reflects the scan the page has
    // just finished. The 12 in the limits is given again to commit::coded below, and the two
    // should be changed together.
    const auto loaded = commit::load(
        commit::Commits(jobs.scans->where()).inputs(day.login, day.sealing_key(), day.job, commit::Limits{12, 50}),
        phones, false);
    // A fatal assertion leaves only the function it stands in, and needs that function to return
    // void. A plan that does not read is therefore recorded as a failure and nothing is hidden,
    // while the answer that called this carries on.
    ASSERT_TRUE(loaded && loaded->plans) << "the day's plan does not read";
    std::vector<scan::HiddenLine> lines;
    // The two kinds of hiding take turns. "hide:[]", sent before the commit, looks only for frames
    // that are not JPEGs; a list with names, sent when the survey answers "not-ready", skips that
    // part and leaves the work to the loop below.
    if (names.empty()) {
        for (const auto& frame :
             commit::not_jpeg(commit::coded(loaded->plans->adjudicated, 12).plan, loaded->logical.index))
            lines.push_back({frame, true, now_ms()});
    }
    // Names arrive as subject ids in decimal text, so "17" matches subject 17. One matching
    // subject is enough to hide a frame, even when it is delivered to others as well, and a frame
    // with two matching subjects gets two lines. With no names nothing matches and the loop adds
    // nothing.
    for (const auto& [frame, subjects] : commit::delivered_to(loaded->plans->adjudicated))
        for (SubjectId subject : subjects)
            if (std::ranges::find(names, std::to_string(subject.value)) != names.end())
                lines.push_back({frame, true, now_ms()});
    // With nothing to hide, the hidden file is left untouched.
    if (!lines.empty()) {
        ASSERT_TRUE(scan::disk::append_hidden(dir, lines).has_value());
    }
}

TEST(Uploads, AnUploadDoneItsFixMarkedAndAQueueWaiting) {
    // Declared first so that it is in place before the keys are made further down, and is
    // destroyed after everything else in the test.
    keychain::testing::PrivateKeyring keyring;
    testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    const auto app_data = data.path() / "app.zev.desktop";
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    platform.edit([&](provider::testing::FakeStudio& s) {
        // Only the names and the ids matter later: job + 1 and job + 2 are the ids the "queue"
        // answer uses, and the names are what the jobs list and the popover are checked for.
        s.jobs.push_back(
            {job + 1, "Maple High", "maple-high", "created", provider::testing::local_day(0), std::nullopt, 120});
        s.jobs.push_back(
            {job + 2, "Birch Nursery", "birch", "created", provider::testing::local_day(0), std::nullopt, 40});
        s.storage[5] = provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
        s.storage[day.studio.value] = provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    // The day's access codes, as the platform lists them.
    nlohmann::ordered_json codes = nlohmann::ordered_json::array();
    // One loop fills both the studio's own list and the JSON served for it, so an id means the
    // same code in each. The id is raised before it is used, so the first code gets 101 in both.
    platform.edit([&](provider::testing::FakeStudio& s) {
        std::int64_t id = 100;
        for (const auto& [subject, code] : day.access_codes) {
            s.passwords.push_back({++id, job, code, subject.value});
            codes.push_back(
                {{"id", id}, {"code", code}, {"subject_id", subject.value}, {"type", "photo"}, {"active", true}});
        }
    });
    provider::testing::Scripted listing;
    listing.prefix = "/v4/passwords?";
    // The body is a finished text, taken once the loop has filled the array; a code added to the
    // array after this would not be served.
    listing.body = codes.dump();
    listing.method = "GET";
    platform.script(listing);
    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    // This machine's keys: the names are sealed under its key, the day's
    // journals are read under its device.
    {
        // The keys come from the private keyring set up above. They go into the day before the
        // shell starts, because hide asks the day for its sealing key and its journal directory
        // while the page is running. The braces close the store again before then.
        keychain::SecretServiceStore store;
        keychain::Items items{store};
        const auto device = device::signing_key(items).get();
        const auto key = keychain::sealing_key(items).get();
        ASSERT_TRUE(device && key);
        std::copy(key->bytes().begin(), key->bytes().end(), day.roster_key.begin());
        std::copy(device->public_key().compressed().begin(), device->public_key().compressed().end(),
                  day.device_key.begin());
    }
    testing::use_loopback(data.path(), platform.base(), relay.base());
    // The first photo's answer waits until the page has heard the control say
    // the run's percent (or for a minute at most): only then can the run end.
    std::promise<void> percent_said;
    // A shared future can be copied, which lets the hook below keep its own copy and wait on it
    // more than once; a plain future could only be moved.
    const std::shared_future<void> percent_heard = percent_said.get_future().share();
    bool percent_let_go = false;
    const auto let_the_photo_go = [&] {
        // Three places let the photo go: the percent being said, the report arriving and the time
        // running out, and more than one can happen in a run. Setting a promise twice throws, so
        // the first call finds false and sets it, and later calls find true and do nothing.
        if (!std::exchange(percent_let_go, true)) percent_said.set_value();
    };
    {
        provider::testing::Scripted hold;
        hold.prefix = "/v4/photos";
        hold.method = "POST";
        // Once the promise is set the wait returns at once, so later photos that come through here
        // are not held up. The limit keeps a page that never says a percent from blocking the
        // upload for good.
        hold.before = [percent_heard] { percent_heard.wait_for(std::chrono::seconds(60)); };
        hold.pass = true;
        platform.script(std::move(hold));
    }

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    std::string login;
    // Needed after any change made to the files directly, which the running app has not seen. The
    // board is read again before the event goes out, so a page that asks as soon as it hears the
    // event gets the new state.
    const auto reread = [](App& app) {
        if (auto uploads = app.state().find<app::UploadService>()) uploads->read_the_board(true);
        if (auto events = app.state().find<ipc::Events>()) events->emit(ipc::event::UploadsChanged{});
    };
    // Writes the whole queue, not an addition to it: an empty list clears it. The login must
    // already have been stored by a "hide:" message.
    const auto queue = [&](App& app, std::vector<upload::confirm::queue::Queued> entries) {
        auto jobs = app.state().find<app::JobsService>();
        auto uploads = app.state().find<app::UploadService>();
        ASSERT_TRUE(jobs && uploads);
        {
            // Written in turn with the engine's own changes to the queue file.
            const auto held = upload::engine::hold_queue(*uploads->engine);
            ASSERT_TRUE(upload::confirm::queue::write(jobs->where, login, entries).has_value());
        }
        reread(app);
    };
    // Returning true keeps the conversation going, and false ends it. Any message not named here
    // counts as the report, so a new word posted by the script needs its own branch, and the
    // "step:" messages must be taken up before they get this far.
    page.answer = [&](App& app, const std::string& message) {
        if (message == "percent-said") {
            let_the_photo_go();
        } else if (message.starts_with("hide:")) {
            // The login is first known here, once the page has signed in. It is kept for the later
            // answers and for the checks after the run. Dropping the five characters of "hide:"
            // leaves a JSON list, so "hide:[]" gives no names. This function returns a bool, so it
            // checks with EXPECT and returns by itself where ASSERT would not compile.
            auto jobs = app.state().find<app::JobsService>();
            EXPECT_TRUE(jobs && jobs->whose());
            if (!jobs || !jobs->whose()) return true;
            login = *jobs->whose();
            day.login = login;
            hide(*jobs, day, app_data, nlohmann::json::parse(message.substr(5)).get<std::vector<std::string>>());
        } else if (message == "fix") {
            // The platform's read-back found the first uploaded photo to be a
            // possible second copy.
            auto jobs = app.state().find<app::JobsService>();
            const auto dir = scan_dir::ScanDir::of(jobs->where.scans, login, day.job);
            upload::ledger::UploadLedger ledger(dir->path());
            const auto record = ledger.read();
            EXPECT_TRUE(record.has_value());
            if (!record) return true;
            // Takes the first frame in the record that has an uploaded photo and stops there,
            // which is why the band's tally is expected to be "1 photo". The file name given here
            // is the one the band, the spoken message and the final record are checked for.
            for (const auto& [frame, held] : record->frames) {
                if (!held.photo) continue;
                const std::vector<upload::ledger::Event> events{upload::ledger::Event::ToFix{
                    frame, held.photo->photo, "IMG-1.jpg", {upload::ledger::Fix::MaybeDuplicate{}}, {}}};
                EXPECT_TRUE(ledger.append(events, now_ms()).has_value());
                break;
            }
            reread(app);
        } else if (message == "queue") {
            // Two jobs pressed after it, whose runs have begun: each waits its turn.
            auto jobs = app.state().find<app::JobsService>();
            for (const std::int64_t other : {job + 1, job + 2}) {
                // Their names on this machine (the board draws only jobs held here).
                const auto rosters = jobs->where.rosters / login;
                // The script may post "queue" up to six times, so the copies can exist already;
                // without overwriting, the second try would throw.
                std::filesystem::copy_file(rosters / (std::to_string(job) + ".roster"),
                                           rosters / (std::to_string(other) + ".roster"),
                                           std::filesystem::copy_options::overwrite_existing);
                const auto folder = jobs->where.scans / login / std::to_string(other);
                std::filesystem::create_directories(folder);
                // The 12 is where the "12 photos" in the waiting rows comes from, not the
                // platform's counts of 120 and 40. A further try appends another such event to the
                // same ledger.
                const std::vector<upload::ledger::Event> begun{upload::ledger::Event::Begun{12}};
                EXPECT_TRUE(upload::ledger::UploadLedger(folder).append(begun, now_ms()).has_value());
            }
            // The order decides the wording: job + 1 stands first and reads "Up next", and job + 2
            // reads "Queued after Maple High".
            queue(app, {{JobId{job + 1}, day.studio, now_ms(), 1}, {JobId{job + 2}, day.studio, now_ms(), 1}});
        } else if (message == "unqueue") {
            queue(app, {});
        } else {
            // The report: nothing waits on the page any longer.
            let_the_photo_go();
            return false;
        }
        return true;
    };
    // The same release for a page that stops answering and so never sends its report.
    page.on_timeout = let_the_photo_go;
    testing::watch_page(hooks, page, 240);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    // Checked before the report, so that a run that timed out names its last step even though the
    // next line then ends the test.
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    // The script catches its own errors and still sends what it had gathered so far. Reading a
    // missing key from a const json is undefined, so a partial report has to stop the test here.
    ASSERT_FALSE(report.contains("fault"));

    // Nothing uploaded yet: no control.
    EXPECT_TRUE(report["controlBefore"].is_null());
    EXPECT_EQ(report["committed"], "written");
    EXPECT_EQ(report["surveyed"], "surveyed");
    // The control followed the run to its end.
    ASSERT_TRUE(report["labels"].is_array());
    // One matching label is enough, such as "Uploads, Oak Primary, 40 percent"; which percents get
    // drawn depends on timing.
    bool percent = false;
    for (const auto& label : report["labels"])
        percent |= label.get<std::string>().starts_with("Uploads, Oak Primary, ") &&
                   label.get<std::string>().ends_with(" percent");
    EXPECT_TRUE(percent) << "no label said the upload's percent";
    EXPECT_EQ(report["labels"].back(), "Uploads, done");
    // Never "Oak Primary, Stopped, …": the run is not drawn interrupted as it leaves the queue.
    EXPECT_EQ(report["spokenEnd"], "Oak Primary. Uploaded and filed in GotPhoto.");
    ASSERT_EQ(report["popDone"].size(), 1u);
    EXPECT_EQ(report["popDone"][0]["key"], "row-" + std::to_string(job));
    // Only the two ends of the line are compared, since the number of photos between them depends
    // on how many were hidden.
    EXPECT_TRUE(report["popDone"][0]["status"].get<std::string>().starts_with("Uploaded and filed · "));
    EXPECT_TRUE(report["popDone"][0]["status"].get<std::string>().ends_with(" photos · today"));
    EXPECT_EQ(report["popTone"], "up-icon fine");

    // The band: one photo to fix, then marked fixed.
    EXPECT_EQ(report["band"]["title"], "To fix in GotPhoto");
    EXPECT_EQ(report["band"]["tally"], "1 photo");
    EXPECT_EQ(report["band"]["files"], nlohmann::json::array({"IMG-1.jpg"}));
    EXPECT_EQ(report["band"]["why"], nlohmann::json::array({"May be a second copy of this photo."}));
    EXPECT_EQ(report["band"]["how"], nlohmann::json::array({"Check it in GotPhoto and delete it if so."}));
    EXPECT_EQ(report["band"]["show"], "Show in GotPhoto");
    EXPECT_EQ(report["controlWithFix"], "Uploads, 1 photo to fix in GotPhoto");
    EXPECT_EQ(report["bandAfter"], "All fixed");
    EXPECT_EQ(report["fixedSaid"], "IMG-1.jpg fixed");
    EXPECT_EQ(report["doneMarks"], 1);
    {
        // Read from disk after the shell has ended, so it shows that the press in the page reached
        // the stored record: the entry has left to_fix and stands in fixed.
        const auto dir = scan_dir::ScanDir::of(app_data / "Scans", login, day.job);
        ASSERT_TRUE(dir);
        const auto record = upload::ledger::UploadLedger(dir->path()).read();
        ASSERT_TRUE(record.has_value());
        EXPECT_TRUE(record->to_fix.empty());
        ASSERT_EQ(record->fixed.size(), 1u);
        EXPECT_EQ(record->fixed[0].name, "IMG-1.jpg");
    }

    // The job's row on the jobs list: done.
    EXPECT_TRUE(report["rowLine"].get<std::string>().starts_with("Uploaded ")) << report["rowLine"];
    EXPECT_EQ(report["rowKind"], "progress up done");
    // The queued jobs: the second behind the first, in the list and the popover.
    EXPECT_EQ(report["queuedLines"], nlohmann::json::array({"Up next", "Queued after Maple High"}));
    // At least two, because the popover may list other rows after the waiting ones.
    ASSERT_GE(report["popQueued"].size(), 2u);
    EXPECT_EQ(report["popQueued"][0]["name"], "Maple High");
    EXPECT_EQ(report["popQueued"][1]["name"], "Birch Nursery");
    EXPECT_EQ(report["popQueued"][0]["status"], "Waiting · 12 photos");
    EXPECT_EQ(report["popQueued"][1]["status"], "Waiting · 12 photos");
    // The control speaks for the job at the head of the queue only.
    EXPECT_EQ(report["controlQueued"], "Uploads, Maple High, waiting");
}

}  // namespace
}  // namespace zev::shell
