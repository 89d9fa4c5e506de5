// Upload Again in WebKitGTK through the real back end against the loopback
// platform and relay: the picture day's job is scanned, its codes written
// and its upload pressed from the upload sheet while the platform holds back
// its answers to the first photos; the row's Stop in the uploads popover
// stops it. From the jobs list the stopped row's Upload Again opens the
// job's page on its upload sheet; uploading from there ends with the row
// uploaded and filed, every photo on the platform once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, shot, openTheJob, scanThePhotos } = window.zevSteps(60);
  const ipc = window.__ZEV_IPC__;
  const job = window.__JOB__;
  const out = { at: {} };
  const step = (name) => { out.at[name] = Math.round(performance.now()); post("step:" + name); };
  const control = () => $(".uploads-control");
  const ourRow = () => $(`#uploads-popover .up-item[data-key="row-${job}"]`);
  const rowSeen = () => {
    const r = ourRow();
    if (!r) return null;
    const act = r.querySelector(":scope > .up-row button.up-act");
    return {
      lines: $$(".up-body .up-status, .up-body .up-note", r).map(text),
      act: act ? act.getAttribute("aria-label") : null,
      enabled: act ? !act.disabled : false,
    };
  };
  const openPopover = async () => {
    if (!$("#uploads-popover")) await window.zevPress.press(await until(() => control()));
    return await until(() => ourRow());
  };
  const face = () => $(".combo .combo-face")?.getAttribute("aria-label") ?? null;
  const sheetAct = () => until(() => {
    const b = $("dialog.sheet.uploading[open] .up-sheet-act");
    return b && !b.disabled && b;
  });
  try {
    await openTheJob();
    step("scan");
    await scanThePhotos();
    await until(() => $(".subject .frame[data-photo]"));

    // The codes written by the back end; the raw photo, which cannot carry
    // one, hidden first.
    step("codes");
    const sheetRead = await ipc.invoke("photo_sheet", { job });
    const raws = sheetRead.photos.photos.map((p) => p.id).filter((id) => !/\.jpe?g$/i.test(id));
    post("step:codes-hide");
    if (raws.length) await ipc.invoke("hide_photos", { job, photos: raws });
    post("step:codes-write");
    const channel = ipc.transformCallback(() => {}, false);
    out.written = (await ipc.invoke("commit_job", { job, progress: "__CHANNEL__:" + channel })).outcome;

    // The first upload, pressed from the sheet the finish bar opens.
    step("upload");
    await window.zevPress.press(await until(() => { const f = $(".combo .combo-face"); return face()?.startsWith("Upload to") && f; }));
    const first = await sheetAct();
    out.firstAct = text(first);
    await window.zevPress.press(first);
    await until(() => !$("dialog.sheet.uploading[open]"));

    // The platform holds its answers to the photos it stored: once one is
    // held the row is stopped from the popover. The test waits for it on the
    // shell's thread, which answers the next call only after.
    step("stop");
    post("wait-held");
    await ipc.invoke("uploads", {});
    await openPopover();
    const stop = await until(() => {
      const r = rowSeen();
      return r && r.enabled && r.act?.startsWith("Stop uploading") && ourRow().querySelector(".up-row button.up-act");
    });
    out.stopLabel = stop.getAttribute("aria-label");
    await window.zevPress.press(stop);
    out.afterStop = (await until(() => { const r = rowSeen(); return r && (r.lines[0] === "Stopping…" || !r.act?.startsWith("Stop")) && r; }))?.lines[0];
    post("release");
    out.stopped = await until(() => { const r = rowSeen(); return r && r.act?.endsWith("Again…") && r; });
    out.standing = (await ipc.invoke("uploads", {})).rows.find((r) => r.job === job)?.standing.standing ?? null;
    // The finish bar's face once it has counted what is left.
    out.faceStopped = await until(() => { const f = face(); return f?.startsWith("Upload ") && f; });
    await shot("upload-again-stopped");

    // From the jobs list, Upload Again on the row opens the job's page on its sheet.
    step("again");
    await window.zevPress.keys("Escape");
    await until(() => !$("#uploads-popover"));
    await window.zevPress.press($("button.back"));
    await until(() => $(`.job[data-job="${job}"]`) && !$(".combo"));
    await openPopover();
    const again = ourRow().querySelector(".up-row button.up-act");
    out.againLabel = again.getAttribute("aria-label");
    await window.zevPress.press(again);
    out.popoverClosed = Boolean(await until(() => !$("#uploads-popover")));
    const sheet = await until(() => $("dialog.sheet.uploading[open]"));
    out.pageOpen = Boolean($(".combo"));
    out.sheetTitle = text(sheet.querySelector("h2"));
    await until(() => $("dialog.sheet.uploading .up-albums") || $("dialog.sheet.uploading .up-line.refused"));
    out.refused = text($("dialog.sheet.uploading .up-line.refused"));
    out.summary = text($("dialog.sheet.uploading .up-sheet-sub"));
    const act = await sheetAct();
    out.againAct = text(act);
    await shot("upload-again-sheet");
    await window.zevPress.press(act);
    out.sheetClosed = Boolean(await until(() => !$("dialog.sheet.uploading[open]")));

    step("done");
    await openPopover();
    out.done = await until(() => { const r = rowSeen(); return r && r.lines[0].startsWith("Uploaded") && r; });
    out.control = await until(() => { const l = control()?.getAttribute("aria-label"); return l === "Uploads, done" && l; });
    out.row = (await ipc.invoke("uploads", {})).rows.find((r) => r.job === job) ?? null;
    await shot("upload-again-done");
  } catch (e) {
    out.fault = String((e && e.stack) || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// The platform's answers to stored photos, held until the page has pressed
// Stop (bounded, so that a lost release cannot hang the run).
struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int held = 0;

    void wait() {
        std::unique_lock lock(mutex);
        if (released) return;
        ++held;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(90), [this] { return released; });
    }
    // Until the first answer is held (bounded).
    void until_one() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [this] { return held > 0 || released; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

TEST(UploadAgain, AStoppedUploadIsUploadedAgainFromThePopover) {
    keychain::testing::PrivateKeyring keyring;
    const testing::PictureDay day = testing::plan_day({.seed = 7, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    // Outlives the platform, whose threads may wait on it.
    Held held;
    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    platform.edit([&](provider::testing::FakeStudio& s) {
        for (const std::int64_t account : {std::int64_t{5}, static_cast<std::int64_t>(day.studio.value)})
            s.storage[account] = provider::testing::FakeStorage{1ull << 32, 1u << 20, (1ull << 32) - (1u << 20), false};
        std::int64_t id = 9000;
        for (const auto& w : day.walk_ups)
            if (auto subject = w.created_subject())
                s.subjects[job].push_back({static_cast<std::int64_t>(subject->value), w.given_name, w.family_name,
                                           "Oak Primary", "1A", "Ms Hill"});
        for (const auto& [subject, code] : day.access_codes)
            s.passwords.push_back(provider::testing::FakePassword{
                id++, job, code, static_cast<std::int64_t>(subject.value), "photo", true});
    });
    // Each photo is stored, and its answer held back until released.
    platform.inject_faults(provider::testing::FaultPlan{.stored = [&held](std::size_t) { held.wait(); }});

    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    // The photos the platform had stored when the answers were let go.
    std::set<std::string> stored_at_stop;
    page.answer = [&held, &platform, &stored_at_stop](App&, const std::string& message) {
        if (message == "wait-held") {
            held.until_one();
        } else if (message == "release") {
            for (const auto& p : platform.studio().photos) stored_at_stop.insert(p.file_name);
            held.release();
        } else
            return false;
        return true;
    };
    page.on_timeout = [&held] { held.release(); };
    testing::watch_page(hooks, page, 240);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    held.release();
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    std::cout << "steps at (ms): " << report["at"].dump() << "\n";
    ASSERT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["written"], "written");
    EXPECT_EQ(report["firstAct"], "Upload");
    {
        std::lock_guard lock(held.mutex);
        EXPECT_GT(held.held, 0) << "no photo's answer was held back";
    }

    // Stopped from the popover: discarded, with Upload Again on its row.
    EXPECT_EQ(report["stopLabel"], "Stop uploading Oak Primary");
    EXPECT_EQ(report["standing"], "discarded");
    ASSERT_TRUE(report["stopped"].is_object());
    EXPECT_EQ(report["stopped"]["act"], "Upload Oak Primary Again…");
    EXPECT_EQ(report["stopped"]["enabled"], true);
    EXPECT_TRUE(report["stopped"]["lines"][0].get<std::string>().starts_with("Stopped · "));
    EXPECT_TRUE(report["faceStopped"].is_string());

    // Upload Again from the jobs list: the popover closes, the job's page
    // opens on its upload sheet, which offers to upload what is left.
    EXPECT_EQ(report["againLabel"], "Upload Oak Primary Again…");
    EXPECT_EQ(report["popoverClosed"], true);
    EXPECT_EQ(report["pageOpen"], true);
    EXPECT_EQ(report["sheetTitle"], "Upload Oak Primary to GotPhoto?");
    EXPECT_TRUE(report["refused"].is_null());
    EXPECT_EQ(report["againAct"], "Upload");
    EXPECT_EQ(report["sheetClosed"], true);

    // Done: the row reads uploaded and filed, nothing left behind.
    ASSERT_TRUE(report["done"].is_object());
    EXPECT_TRUE(report["done"]["lines"][0].get<std::string>().starts_with("Uploaded and filed · ")) << report["done"];
    EXPECT_EQ(report["control"], "Uploads, done");
    ASSERT_TRUE(report["row"].is_object());
    const auto& standing = report["row"]["standing"];
    EXPECT_EQ(standing["standing"], "ended");
    EXPECT_TRUE(standing["notUploaded"].empty());
    EXPECT_TRUE(standing["unconfirmed"].empty());
    EXPECT_TRUE(standing["toFix"].empty());

    // Every photo the two presses stored is on the platform once. Those the
    // platform had stored when its answers were held back are taken back by
    // Upload Again under the names they went with. A post the Stop cut off
    // before the platform had all of it left nothing there, but its name
    // stays one a late copy may yet turn up under, so Upload Again sends
    // that photo under a numbered name ("2_DSC_0005.JPG"): how many did
    // depends on how far each post had got when Stop was pressed.
    std::map<std::string, int> stored;
    for (const auto& p : platform.studio().photos) ++stored[p.file_name];
    for (const auto& [file, times] : stored) EXPECT_EQ(times, 1) << file << " is on the platform " << times << " times";
    EXPECT_FALSE(stored_at_stop.empty());
    for (const std::string& file : stored_at_stop)
        EXPECT_TRUE(stored.contains(file)) << file << ", stored before the stop, is not on the platform";
    // The names a photo may be on the platform under: its own, or numbered.
    auto names_of = [&stored](const std::string& file) {
        std::vector<std::string> out;
        for (const auto& [name, times] : stored) {
            if (name == file) {
                out.push_back(name);
                continue;
            }
            const auto underscore = name.find('_');
            if (underscore == std::string::npos || underscore == 0 || name.substr(underscore + 1) != file) continue;
            if (std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(underscore),
                            [](char c) { return c >= '0' && c <= '9'; }))
                out.push_back(name);
        }
        return out;
    };
    int delivered = 0;
    bool missing = false;
    for (const auto& photo : day.photos) {
        const std::string ext = std::filesystem::path(photo.file).extension().string();
        if (ext != ".jpg" && ext != ".JPG" && ext != ".jpeg" && ext != ".JPEG") continue;
        if (photo.expected.is != testing::Filing::Is::subjects || photo.in_band || photo.expected.subjects.size() != 1)
            continue;
        ++delivered;
        const std::vector<std::string> names = names_of(photo.file);
        EXPECT_EQ(names.size(), 1u) << photo.file << " is on the platform under " << names.size() << " names";
        if (names.size() != 1) missing = true;
        if (stored_at_stop.contains(photo.file)) {
            EXPECT_EQ(names, std::vector<std::string>{photo.file}) << photo.file << " was sent again";
        }
    }
    EXPECT_GT(delivered, 5);
    // What the client changed on the platform, to read a missing photo by.
    if (missing)
        for (const auto& r : platform.requests())
            if (r.method != "GET") std::cout << r.method << " " << r.target << " " << r.file_name << "\n";
}

}  // namespace
}  // namespace zev::shell
