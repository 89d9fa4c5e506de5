#pragma once

// What a page hook of a window test (or of the screens tool) starts from:
// the page helpers and whether pictures are asked for (layout_guard.hpp
// answers the page's asks at its pictured moments).

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/src/shell/shell.hpp"

namespace zev::shell::testing {

// The helpers a page hook starts from, added before the hook:
// `window.zevSteps(seconds)` answers post, until (a condition asked again
// whenever the document changes and on every frame the page draws, until it
// holds or `seconds` pass), $, $$ (under an optional root), type (into a
// controlled input), text (without zero-width spaces), frames (two animation
// frames drawn), record (each new value a reading takes as the document
// changes), shot (a pictured moment: the layout guard's look, when the
// page has it and `{ guard: false }` does not leave it out, at the window's
// size only with `{ resize: false }`, then, when
// pictures are asked for, a picture of the page as drawn once its symbols
// in view are: the page goes on once the shell has written it), drawnInView,
// scrollList and walkList (the photo grid draws only the lines in view, on
// the turn after a scroll: a scroll is waited for until the lines now in
// view are drawn), drawsTheSheet (whether the grid draws the job's sheet as
// it is now) and downloadTheJob: signs in as "ann" and downloads the job
// `window.__JOB__`, answering its Open button; openTheJob: that, then opens
// it and answers its drop well (their buttons pressed through the X server,
// `window.zevPress`: the test answers presses, x_press.hpp); dropThePhotos:
// drops the folder `window.__PHOTOS__` on the page; scanThePhotos: that,
// then waits for its scan to start and to end; unfoldCalibration: the
// calibration section unfolded with presses on its summary.
inline constexpr const char* steps_script = R"js(
window.zevSteps = (limit = 60) => {
  const post = (m) => window.webkit.messageHandlers.zevTest.postMessage(m);
  const until = (f, seconds = limit) => new Promise((resolve, reject) => {
    let settled = false, asking = false, again = false;
    const end = (settle) => {
      if (settled) return;
      settled = true;
      changes.disconnect();
      clearTimeout(bound);
      settle();
    };
    const ask = async () => {
      if (settled) return;
      if (asking) { again = true; return; }
      asking = true;
      try {
        const v = await f();
        if (v) return end(() => resolve(v));
      } catch (e) {
        return end(() => reject(e));
      } finally {
        asking = false;
      }
      if (again) { again = false; ask(); }
    };
    const changes = new MutationObserver(ask);
    changes.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    const frame = () => { if (!settled) { ask(); requestAnimationFrame(frame); } };
    const bound = setTimeout(() => end(() => resolve(null)), seconds * 1000);
    requestAnimationFrame(frame);
    ask();
  });
  const $ = (q) => document.querySelector(q);
  const $$ = (q, root = document) => Array.from(root.querySelectorAll(q));
  const type = (el, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const text = (el) => el?.textContent.replace(/\u200b/g, "") ?? null;
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // Keeps each new value `read()` answers (null and undefined left out) as
  // the document changes; `stop()` ends the watch and answers the values.
  const record = (read) => {
    const values = [];
    const take = () => {
      const v = read();
      if (v !== null && v !== undefined && values[values.length - 1] !== v) values.push(v);
    };
    const changes = new MutationObserver(take);
    changes.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    take();
    return {
      stop: () => {
        if (changes.takeRecords().length > 0) take();
        changes.disconnect();
        return values;
      },
    };
  };
  const shot = async (name, { guard = true, resize = true } = {}) => {
    if (window.zevLayout && guard) await window.zevLayout.guard(name, { resize });
    if (!window.__SHOTS__) return;
    // The symbols in view are drawn first (each is fetched on its own); one
    // that cannot be drawn holds the picture a few seconds at most.
    await until(() => !$$(".system-symbol > i.blank").some((i) => i.getClientRects().length > 0), 5);
    await frames();
    await window.webkit.messageHandlers.zevAsk.postMessage("shot:" + name);
  };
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
  // Pressed as a person presses, with the pointer through the X server: the
  // test answers the presses (x_press.hpp's answer_presses).
  const press = (el) => {
    if (!window.zevPress) throw new Error("no press through the X server: the test does not answer presses");
    return window.zevPress.press(el);
  };
  const downloadTheJob = async () => {
    const login = await until(() => $("#login"));
    type(login, "ann");
    type($("#password"), "pw");
    await press(await until(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; }));
    post("step:download");
    const row = () => $(`.job[data-job="${window.__JOB__}"]`);
    await press(await until(() => row()?.querySelector(".doing button")));
    await until(() => row()?.hasAttribute("data-openable"));
    post("step:open");
    return await until(() => row()?.querySelector(".doing button[aria-label^='Open']"));
  };
  const openTheJob = async () => {
    await press(await downloadTheJob());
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
  // The calibration section unfolded by a press on its summary. The read of
  // the sheet after a scan may fold it again, or unfold it itself (a camera
  // held back wants a look): each press once the one before has toggled it.
  const unfoldCalibration = () => until(async () => {
    const calib = $(".calib");
    if (!calib || calib.open) return calib;
    const toggled = new Promise((r) => calib.addEventListener("toggle", r, { once: true }));
    await press(calib.querySelector("summary"));
    await toggled;
    return calib.open && calib;
  });
  return { post, until, $, $$, type, text, shot, frames, record, drawnInView, scrollList, walkList, drawsTheSheet, downloadTheJob, openTheJob, dropThePhotos, scanThePhotos, unfoldCalibration };
};
)js";

// The page's `window.__SHOTS__`: whether pictures are asked for.
inline std::string shots_script() {
    const char* dir = std::getenv("ZEV_SCREENS_DIR");
    return std::string("window.__SHOTS__ = ") + (dir && *dir ? "true" : "false") + ";";
}

}  // namespace zev::shell::testing
