#pragma once

// What the window tests that drive a page step by step share: the picture
// day's job on the loopback platform, the application pointed at it and the
// relay under a data home of the test's own, and the page's messages: "step:NAME" notes how far it got,
// "shot:NAME" saves a picture of the main window into ZEV_SCREENS_DIR (when
// pictures are asked for), anything else is its report and closes the window.
// A watch closes the window when the page stops answering.

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/src/shell/shell.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"

namespace zev::testing {

// XDG_DATA_HOME (its welcome already continued), ZEV_PLATFORM_API,
// ZEV_PLATFORM_CLIENT and ZEV_SERVICE.
inline void use_loopback(const std::filesystem::path& data_home, const std::string& platform,
                         const std::string& relay) {
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    welcome_seen(data_home);
    ::setenv("ZEV_PLATFORM_API", platform.c_str(), 1);
    ::setenv("ZEV_PLATFORM_CLIENT", R"({"client_id":"desk","client_secret":"s"})", 1);
    ::setenv("ZEV_SERVICE", relay.c_str(), 1);
}

// The helpers a step-by-step page hook starts from, added before the hook:
// `window.zevSteps(limit, settle)` answers post, pause, until (a condition
// polled every 25 ms, at most `limit` times), $, $$ (under an optional root),
// type (into a controlled input), text (without zero-width spaces), shot (a
// picture when they are asked for, `settle` ms after the last change),
// frames (two animation frames drawn), drawnInView, scrollList and walkList
// (the photo grid draws only the lines in view, on the turn after a scroll:
// a scroll is waited for until the lines now in view are drawn),
// drawsTheSheet (whether the grid draws the job's sheet as it is now) and
// downloadTheJob: signs in as "ann" and downloads the job `window.__JOB__`,
// answering its Open button; openTheJob: that, then opens it and answers its
// drop well; dropThePhotos: drops the folder `window.__PHOTOS__` on the page;
// scanThePhotos: that, then waits for its scan to start and to end.
inline constexpr const char* steps_script = R"js(
window.zevSteps = (limit = 2400, settle = 150) => {
  const post = (m) => window.webkit.messageHandlers.zevTest.postMessage(m);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (f, n = limit) => {
    for (let i = 0; i < n; i++) { const v = await f(); if (v) return v; await pause(25); }
    return null;
  };
  const $ = (q) => document.querySelector(q);
  const $$ = (q, root = document) => Array.from(root.querySelectorAll(q));
  const type = (el, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const text = (el) => el?.textContent.replace(/\u200b/g, "") ?? null;
  // The settle time lets the compositor draw the last change, and the wait
  // after the message lets the shell take the picture before the page moves
  // on: neither waits for anything the test checks, and both run only when
  // pictures are asked for.
  const shot = async (name) => {
    if (!window.__SHOTS__) return;
    await pause(settle); post("shot:" + name); await pause(400);
  };
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // Whether the photo grid in `scroller` has drawn every line in its view:
  // the spacer before the drawn lines ends above the view (or the grid's
  // top) and the one after them starts below it (or at the grid's end). A
  // list without the grid (nothing to show) draws all it has.
  const drawnInView = (scroller) => {
    if (!scroller) return false;
    const grid = scroller.querySelector(".photo-grid");
    if (!grid) return true;
    const spacers = $$(":scope > .spacer", grid);
    if (spacers.length < 2) return false;
    const view = scroller.getBoundingClientRect();
    const before = spacers[0].getBoundingClientRect(), after = spacers[spacers.length - 1].getBoundingClientRect();
    return before.bottom <= Math.max(view.top, before.top) + 1 && after.top >= Math.min(view.bottom, after.bottom) - 1;
  };
  // Scrolls `scroller` to `top` and waits until the lines now in view are drawn.
  const scrollList = async (scroller, top) => {
    scroller.scrollTop = top;
    if (!(await until(() => drawnInView(scroller)))) {
      const box = (el) => { const r = el?.getBoundingClientRect(); return r ? `${Math.round(r.top)}..${Math.round(r.bottom)}` : "none"; };
      const spacers = $$(".photo-grid > .spacer", scroller);
      throw new Error(`the list did not draw its lines in view at ${scroller.scrollTop}: view ${box(scroller)}, ` +
        `spacers ${spacers.map(box).join(" ")}`);
    }
  };
  // Walks `scroller` from its top to its end half a view at a time, each
  // place drawn before `visit` looks at it; answers what `visit` first
  // answers truthy, or null at the end.
  const walkList = async (scroller, visit) => {
    await scrollList(scroller, 0);
    for (let guard = 0; guard < 2000; guard++) {
      const found = await visit();
      if (found) return found;
      if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return null;
      await scrollList(scroller, scroller.scrollTop + Math.max(1, Math.floor(scroller.clientHeight / 2)));
    }
    throw new Error("the list did not come to its end");
  };
  // Whether the names the grid draws show the job's sheet as the back end
  // has it now: each drawn name's tiles are the photos the sheet files under
  // it (some of them, when its line leaves photos out), and some are drawn.
  // The grid reads the sheet again as a scan ends: this is true once it has.
  const drawsTheSheet = async () => {
    const rows = $$(".subject[data-subject]");
    if (!rows.some((r) => r.querySelector(".frame[data-photo]"))) return false;
    const photos = (await window.__ZEV_IPC__.invoke("photo_sheet", { job: window.__JOB__ })).photos.photos;
    return rows.every((r) => {
      const filed = new Set(photos.filter((p) => (p.subjects ?? []).some((s) => s.key === r.dataset.subject)).map((p) => p.id));
      const drawn = $$(".frame[data-photo]", r).map((f) => f.dataset.photo);
      return drawn.every((id) => filed.has(id)) && (r.querySelector("button.more") !== null || drawn.length === filed.size);
    });
  };
  const downloadTheJob = async () => {
    const login = await until(() => $("#login"));
    type(login, "ann");
    type($("#password"), "pw");
    (await until(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; })).click();
    post("step:download");
    const row = () => $(`.job[data-job="${window.__JOB__}"]`);
    (await until(() => row()?.querySelector(".doing button"))).click();
    await until(() => row()?.hasAttribute("data-openable"));
    post("step:open");
    return await until(() => row()?.querySelector(".doing button[aria-label^='Open']"));
  };
  const openTheJob = async () => {
    (await downloadTheJob()).click();
    return await until(() => $(".dropwell"));
  };
  const dropThePhotos = () => {
    const dropped = new DataTransfer();
    dropped.setData("text/uri-list", window.__PHOTOS__);
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true, cancelable: true }));
  };
  const scanThePhotos = async () => {
    dropThePhotos();
    await until(() => $(".scanband"));
    await until(() => !$(".scanband") && !$(".dropwell"));
  };
  return { post, pause, until, $, $$, type, text, shot, frames, drawnInView, scrollList, walkList, drawsTheSheet, downloadTheJob, openTheJob, dropThePhotos, scanThePhotos };
};
)js";

// The picture day's job on the loopback platform, shot today, with its names
// in one class; the login "ann" with the password "pw" signs in to it.
inline void offer_day(FakePlatform& platform, const PictureDay& day) {
    const std::int64_t job = day.job.value;
    platform.edit([&](FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
        s.jobs = {{job, "Oak Primary", "oak-primary", "created", local_day(0), std::nullopt, 25}};
        for (const auto& subject : day.roster.subjects)
            s.subjects[job].push_back({static_cast<std::int64_t>(subject.id.value), subject.given_name,
                                       subject.family_name, "Oak Primary", "1A", "Ms Hill"});
    });
}

// The phones' logs come with the download: the relay's mailbox hands over
// the day's journals, one row per phone, on its first page.
inline void serve_day_logs(directory::testing::FakeZev& relay, const PictureDay& day) {
    std::vector<directory::testing::MailboxRow> logs;
    for (const auto& [device, bytes] : day.journals) logs.push_back({device.text, 1, 0, 0, bytes});
    relay.serve_mailbox([logs](const directory::testing::MailboxAsk& ask) {
        return directory::testing::MailboxAnswer{
            200, directory::testing::mailbox_page("e1", "c1", true,
                                                  ask.after.empty() ? logs : std::vector<directory::testing::MailboxRow>{})};
    });
}

// This machine's device key, filed in the (private) keyring before the
// application starts; false when it could not be.
inline bool file_device_key() {
    keychain::SecretServiceStore store;
    keychain::Items items{store};
    return device::signing_key(items).get().has_value();
}

// The page's `window.__SHOTS__`: whether pictures are asked for.
inline std::string shots_script() {
    const char* dir = std::getenv("ZEV_SCREENS_DIR");
    return std::string("window.__SHOTS__ = ") + (dir && *dir ? "true" : "false") + ";";
}

// The scripts a step-by-step page hook starts from: the job and the photo
// folder it works on (`window.__JOB__`, `window.__PHOTOS__`), whether
// pictures are asked for, and the page helpers.
inline void add_day_scripts(shell::Hooks& hooks, std::int64_t job, const std::filesystem::path& photos) {
    hooks.page_scripts.push_back("window.__JOB__ = " + std::to_string(job) + ";");
    hooks.page_scripts.push_back("window.__PHOTOS__ = " + nlohmann::json("file://" + photos.string()).dump() + ";");
    hooks.page_scripts.push_back(shots_script());
    hooks.page_scripts.push_back(steps_script);
}

struct PageRun {
    nlohmann::json report;
    std::string last_step = "door";
    bool timed_out = false;
    // Runs when the watch fires, before the window is closed.
    std::function<void()> on_timeout;
    // A message the test answers itself; true when it did.
    std::function<bool(shell::App&, const std::string&)> answer;
};

// Sets `hooks.after_setup` (the watch, `seconds` after setup) and
// `hooks.on_page_message` over `page`, which must outlive the run.
inline void watch_page(shell::Hooks& hooks, PageRun& page, unsigned seconds) {
    hooks.after_setup = [&page, seconds](shell::App& app) {
        struct Watch {
            shell::App* app;
            PageRun* page;
        };
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, seconds,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                watch->page->timed_out = true;
                if (watch->page->on_timeout) watch->page->on_timeout();
                watch->app->close_window("main");
                return G_SOURCE_REMOVE;
            },
            new Watch{&app, &page}, [](gpointer data) { delete static_cast<Watch*>(data); });
    };
    hooks.on_page_message = [&page](shell::App& app, const std::string& message) {
        if (message.starts_with("step:")) {
            page.last_step = message.substr(5);
        } else if (message.starts_with("shot:")) {
            if (const char* dir = std::getenv("ZEV_SCREENS_DIR"); dir && *dir) {
                const auto path = (std::filesystem::path(dir) / (message.substr(5) + ".png")).string();
                app.snapshot("main", path, [](bool) {});
            }
        } else if (!page.answer || !page.answer(app, message)) {
            page.report = nlohmann::json::parse(message);
            app.close_window("main");
        }
    };
}

}  // namespace zev::testing
