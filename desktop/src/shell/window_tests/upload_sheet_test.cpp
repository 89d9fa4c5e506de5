// The upload sheet in WebKitGTK against the loopback platform and relay,
// through the real back end and a private keyring: the picture day's job is
// downloaded with its phones' logs, scanned and its codes written; the sheet
// is opened from the job page, its survey's progress runs to its end, a
// scheme is chosen from its menu and the upload confirmed. The sheet closes
// once the uploads board shows the upload, and the platform then holds every
// photo in an album the sheet showed, filed under each of its people's codes.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Takes the upload through the page and then compares three accounts of it: what the sheet showed,
// what the plan expected and what the platform holds. The script prepares the job by direct back
// end calls, presses through the sheet, and polls the uploads board until the row has come to an
// end, so the platform is read only after the upload is over. The popup_menu body in the test
// answers the scheme menu in between. Photos are matched by file name, albums by name, and filings
// by the password ids the test hands out itself.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, shot, openTheJob, scanThePhotos } = window.zevSteps(60);
  const ipc = window.__ZEV_IPC__;
  const job = window.__JOB__;
  const out = { errors: [] };
  window.addEventListener("error", (e) => out.errors.push(String(e.message)));
  try {
    await openTheJob();
    post("step:scan");
    await scanThePhotos();
    await until(() => $(".subject .frame[data-photo]"));

    // The codes are written by the back end before the sheet is opened; the
    // raw photo, which cannot carry one, is hidden first.
    post("step:codes");
    const sheetRead = await ipc.invoke("photo_sheet", { job });
    const raws = sheetRead.photos.photos.map((p) => p.id).filter((id) => !/\.jpe?g$/i.test(id));
    if (raws.length) out.hidden = await ipc.invoke("hide_photos", { job, photos: raws });
    const channel = ipc.transformCallback(() => {}, false);
    out.hid = raws;
    out.written = await ipc.invoke("commit_job", { job, progress: "__CHANNEL__:" + channel });

    // The finish bar's face opens the sheet once the codes are written.
    post("step:open-sheet");
    // Every step the survey's progress bar shows, as it changes.
    const steps = [];
    const watch = new MutationObserver(() => {
      const meter = $("dialog.sheet.uploading .meter[aria-valuenow]");
      if (!meter) return;
      const step = [Number(meter.getAttribute("aria-valuenow")), Number(meter.getAttribute("aria-valuemax"))];
      const last = steps[steps.length - 1];
      if (!last || last[0] !== step[0] || last[1] !== step[1]) steps.push(step);
    });
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-valuenow", "class"] });
    await window.zevPress.press(await until(() => { const f = $(".combo .combo-face"); const l = f?.getAttribute("aria-label"); return l && l.startsWith("Upload to") && f; }));
    const sheet = await until(() => $("dialog.sheet.uploading[open]"));
    out.waitSeen = Boolean($("dialog.sheet.uploading .up-sheet-wait .meter"));
    out.title = text(sheet.querySelector("h2"));
    out.cancelFocused = document.activeElement === $("dialog.sheet.uploading .ways button.secondary");
    await until(() => $("dialog.sheet.uploading .up-albums") || $("dialog.sheet.uploading .up-line.refused"));
    watch.disconnect();
    out.steps = steps;
    out.waitAfter = Boolean($("dialog.sheet.uploading .up-sheet-wait"));
    out.refused = text($("dialog.sheet.uploading .up-line.refused"));
    await shot("upload-sheet");

    // Another scheme from the Albums menu.
    post("step:scheme");
    const schemeWas = text($(".up-scheme .popup"));
    await window.zevPress.press($(".up-scheme .popup"));
    out.scheme = await until(() => { const t = text($(".up-scheme .popup")); return t !== schemeWas && $(".up-albums") && t; });
    out.schemeWas = schemeWas;
    out.albums = $$(".up-orow.album .up-album-name").map((a) => text(a));
    out.summary = text($(".up-sheet-sub"));
    const firstAlbum = $(".up-orow.album");
    await window.zevPress.press(firstAlbum);
    await until(() => $(".up-orow.person"));
    await shot("upload-sheet-tree");

    post("step:upload");
    const act = $(".up-sheet-act");
    out.act = text(act);
    await window.zevPress.press(act);
    out.closed = Boolean(await until(() => !$("dialog.sheet.uploading[open]")));
    // The board's row for the job, until its upload has ended.
    out.row = await until(async () => {
      const shown = await ipc.invoke("uploads", {});
      const row = shown.rows.find((r) => r.job === job);
      return row && ["ended", "stopped", "discarded"].includes(row.standing.standing) && row;
    });
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

TEST(UploadSheet, SurveyedSchemeChosenUploadedIntoAlbumsUnderTheCodes) {
    keychain::testing::PrivateKeyring keyring;
    // The plan is both the input and the yardstick: it fills the folder, the platform and the
    // relay, and its expected filings are what the end of the test checks against.
    const testing::PictureDay day = testing::plan_day({.seed = 7, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    // The same path goes to write_day and to the page's scripts, so the page is pointed at the
    // folder the photos were written to.
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    // Each subject's access code, and room for the photos.
    std::map<std::int64_t, std::int64_t> password_of;  // subject -> password id
    // Adds to what offer_day has put there, so it must follow it. Walk-ups without a created
    // subject are passed over. In each storage entry the third figure is the first less the
    // second: 4294967296 - 1048576 = 4293918720.
    platform.edit([&](provider::testing::FakeStudio& s) {
        // The survey reads the signed-in account's room, the upload the
        // studio's the job's names came from: both have room.
        for (const std::int64_t account : {std::int64_t{5}, static_cast<std::int64_t>(day.studio.value)})
            s.storage[account] = provider::testing::FakeStorage{1ull << 32, 1u << 20, (1ull << 32) - (1u << 20), false};
        std::int64_t id = 9000;
        // The walk-up the platform created is among its names too.
        for (const auto& w : day.walk_ups)
            if (auto subject = w.created_subject())
                s.subjects[job].push_back({static_cast<std::int64_t>(subject->value), w.given_name, w.family_name,
                                           "Oak Primary", "1A", "Ms Hill"});
        // The id is noted in password_of before id++ moves it on, so both sides agree: the first
        // code is 9000 in the map and on the platform, the next 9001. The filing checks at the end
        // depend on this pairing.
        for (const auto& [subject, code] : day.access_codes) {
            password_of[static_cast<std::int64_t>(subject.value)] = id;
            s.passwords.push_back(provider::testing::FakePassword{
                id++, job, code, static_cast<std::int64_t>(subject.value), "photo", true});
        }
    });

    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    // Ends the test before a window is opened if the key cannot be filed.
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    hooks.page_scripts.push_back(page_hook);
    // The native menus stand in: the Albums menu answers the last scheme
    // not chosen yet.
    std::mutex menus_mutex;
    std::vector<std::string> menus;
    // Takes the place of any popup_menu body already in the map. It captures locals by reference,
    // so menus and its mutex must outlive the run.
    hooks.bodies.insert_or_assign("popup_menu", [&](ipc::Invocation& inv) {
        const json::Value* entries = inv.argument("entries");
        // Stays empty when entries is absent, is not an array or offers nothing unchecked; the
        // answer is then null.
        std::optional<std::string> chosen;
        std::string seen;
        if (entries && entries->is_array()) {
            for (const json::Value& e : entries->items()) {
                const json::Value* title = e.find("title");
                const json::Value* id = e.find("id");
                const json::Value* checked = e.find("checked");
                // An entry without both a string title and a string id is neither recorded nor
                // chosen.
                if (!title || !title->is_string() || !id || !id->is_string()) continue;
                seen += title->as_string() + ";";
                // Each unchecked entry overwrites the one before, so the last wins: with A checked
                // and B and C unchecked, C is answered. An entry whose checked is missing or not a
                // boolean is recorded in seen but cannot be chosen.
                if (checked && checked->kind() == json::Kind::boolean && !checked->as_bool()) chosen = id->as_string();
            }
        }
        {
            std::lock_guard lock(menus_mutex);
            menus.push_back(seen);
        }
        return chosen ? ipc::Answer::value(json::Out(*chosen)) : ipc::Answer::null();
    });
    testing::PageRun page;
    testing::watch_page(hooks, page, 240);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    // Blocks until the window's loop has ended; hooks is moved from and not used after this.
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    for (const auto& m : menus) SCOPED_TRACE("menu: " + m);
    ASSERT_FALSE(report.contains("fault"));
    // The script keeps the whole answer of commit_job, so when this fails the trace shows the rest
    // of it beside the outcome.
    EXPECT_EQ(report["written"]["outcome"], "written");

    EXPECT_EQ(report["title"], "Upload Oak Primary to GotPhoto?");
    // Read as soon as the sheet is open, before its albums are waited for, so the focus must
    // already be in place while the survey is running.
    EXPECT_EQ(report["cancelFocused"], true);
    // The script waits for albums or a refusal, whichever shows first, so a refused survey does
    // not have to run into the time limit to be noticed.
    EXPECT_TRUE(report["refused"].is_null());
    // The progress ran to its end and never went back.
    EXPECT_EQ(report["waitSeen"], true);
    EXPECT_EQ(report["waitAfter"], false);
    ASSERT_TRUE(report["steps"].is_array());
    // An observer is called once for a batch of changes, so quick steps can be merged and the
    // number seen varies from run to run. It is printed, not checked.
    std::cout << "survey steps seen: " << report["steps"].size() << "\n";
    // Starts below zero so that a first step of 0 passes. Equal values pass too, because a step is
    // also recorded when only the maximum changes: [0,40], [12,40], [12,41] gives 0, 12, 12.
    int last = -1;
    for (const auto& step : report["steps"]) {
        EXPECT_GE(step[0].get<int>(), last);
        last = step[0].get<int>();
    }

    ASSERT_TRUE(report["scheme"].is_string());
    // Shows that the menu's answer took effect: the popup's text before the press and after it
    // must differ.
    EXPECT_NE(report["scheme"], report["schemeWas"]);
    EXPECT_EQ(report["act"], "Upload");
    EXPECT_EQ(report["closed"], true);
    ASSERT_TRUE(report["row"].is_object());
    // The script stops waiting at ended, stopped or discarded, so an upload that came to a bad end
    // fails here instead of timing out.
    EXPECT_EQ(report["row"]["standing"]["standing"], "ended");
    // The names were read after the scheme had changed, so they are the albums of the chosen
    // scheme, not of the one the sheet opened with.
    const auto albums_shown = report["albums"].get<std::set<std::string>>();
    ASSERT_FALSE(albums_shown.empty());

    // The check above lets the test go on, so the requests are printed before a later check can
    // end it.
    if (report["row"]["standing"]["standing"] != "ended")
        for (const auto& r : platform.requests()) std::cout << r.method << " " << r.target << "\n";
    // Every photo filed to people is on the platform, in an album the sheet
    // showed, and filed under each of its people's codes.
    const provider::testing::FakeStudio studio = platform.studio();
    // Only this job's albums are kept, so a photo put in another job's album fails the lookup
    // below.
    std::map<std::int64_t, std::string> album_names;
    for (const auto& a : studio.albums)
        if (a.job == job) album_names[a.id] = a.name;
    // The pointers lead into the local studio, which must neither change nor go away while they
    // are used. If two photos share a name, the later one is kept.
    std::map<std::string, const provider::testing::FakePhoto*> by_file;
    for (const auto& p : studio.photos) by_file[p.file_name] = &p;
    int checked = 0;
    for (const auto& photo : day.photos) {
        // The photos that cannot carry a code were hidden before the upload.
        const std::string ext = std::filesystem::path(photo.file).extension().string();
        if (ext != ".jpg" && ext != ".JPG" && ext != ".jpeg" && ext != ".JPEG") continue;
        // Only photos expected under exactly one subject are followed; one with two subjects is
        // skipped, as is one marked in_band.
        if (photo.expected.is != testing::Filing::Is::subjects || photo.in_band || photo.expected.subjects.size() != 1)
            continue;
        ++checked;
        auto found = by_file.find(photo.file);
        // Must end the test on a miss, because found is dereferenced on the next line.
        ASSERT_NE(found, by_file.end()) << photo.file << " is not on the platform";
        // Checked before the name is read with [], which would otherwise add an empty name for an
        // unknown album.
        ASSERT_TRUE(album_names.contains(found->second->album)) << photo.file;
        EXPECT_TRUE(albums_shown.contains(album_names[found->second->album])) << album_names[found->second->album];
        for (const SubjectId subject : photo.expected.subjects) {
            // A subject without an access code makes at throw, which fails the test instead of
            // checking against an id that was never given out.
            const auto password = password_of.at(static_cast<std::int64_t>(subject.value));
            // A code with nothing filed under it may have no entry, and at would throw; the empty
            // list lets the check below fail with the photo's name instead. The reference keeps
            // the resulting temporary alive.
            const auto& filed =
                studio.filings.count(password) ? studio.filings.at(password) : std::vector<std::string>{};
            EXPECT_NE(std::find(filed.begin(), filed.end(), found->second->id), filed.end())
                << photo.file << " is not filed under its code";
        }
    }
    // Keeps the loop from passing by skipping nearly everything: at least six photos must have
    // been followed to their album and code.
    EXPECT_GT(checked, 5);
}

}  // namespace
}  // namespace zev::shell
