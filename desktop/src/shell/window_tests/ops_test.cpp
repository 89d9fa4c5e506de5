// The job page's photo operations in WebKitGTK against the loopback platform
// and relay, through the real back end: on the picture day, downloaded,
// scanned and matched, a photo moved through the Move to sheet lands under
// its new name, a name removed sends a photo to Not matched, a nearby tap
// pressed in the inspector files the photo and its undo takes that back, a
// photo hidden leaves the grid and comes back from the Hidden Photos sheet,
// and a flag raised and cleared from the inspector's Flag menu is written to
// this machine's journal for the job. The inspector's Job tab shows the job
// and its photos as the back end has them, and the colleague directory the
// flags need is the one the page asks for at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/event/log_event.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/menu_on_screen.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/journal/operations.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// One scenario in a single page load, whose steps build on each other: the photo moved first is
// the one later hidden and then unhidden. Most changes are looked for twice, in the back end's
// photo_sheet answer (the InSheet keys) and in the drawn page (the InGrid keys), by waiting for
// each to appear. Console and window errors are gathered on the side in errors. An exception ends
// the scenario, and the report still goes out, with the exception under "fault" and the keys of
// the steps after it absent.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, type, text, shot, frames, drawnInView, scrollList, walkList, drawsTheSheet, openTheJob, scanThePhotos } = window.zevSteps(60);
  const ipc = window.__ZEV_IPC__;
  const job = () => window.__JOB__;
  const sheet = async () => (await ipc.invoke("photo_sheet", { job: job() })).photos.photos;
  const photoOf = async (id) => (await sheet()).find((p) => p.id === id) ?? null;
  const keys = (p) => (p?.subjects ?? []).map((s) => s.key);
  const list = () => $(".jobpage-list");
  const frameOf = (id) => $(`.frame[data-photo="${CSS.escape(id)}"]`);
  // Scrolls the list until the photo's tile is drawn.
  const findFrame = async (id) => {
    const scroller = list();
    if (!(await walkList(scroller, () => frameOf(id)))) return null;
    frameOf(id).scrollIntoView({ block: "center" });
    await until(() => drawnInView(scroller));
    return frameOf(id);
  };
  const pick = async (id) => {
    const f = await findFrame(id);
    if (!f) throw new Error("no tile for " + id);
    await window.zevPress.press(f);
    return await until(() => text($("#photo-head")) === id.split("/").pop());
  };
  const notice = (start) => until(() => $$(".message").map((m) => text(m)).find((t) => t.startsWith(start)));
  const out = { errors: [] };
  const wrapped = console.error;
  console.error = (...args) => { out.errors.push(args.map(String).join(" ").slice(0, 400)); wrapped(...args); };
  window.addEventListener("error", (e) => out.errors.push(String(e.message)));
  try {
    await openTheJob();
    post("step:scan");
    await scanThePhotos();
    await until(drawsTheSheet);
    await window.zevPress.press($('.titlebar button[aria-label="Inspector"]') ?? $('button[aria-label="Inspector"]'));
    await until(() => $("aside.inspector"));

    // Move to: a photo of one name moved to another name through the sheet.
    post("step:move");
    const rows = $$(".subject[data-subject]");
    const from = rows.find((r) => r.querySelector(".frame[data-photo]"));
    const onto = rows.find((r) => r !== from && !r.querySelector(`.frame[data-photo="${CSS.escape(from.querySelector(".frame[data-photo]").dataset.photo)}"]`));
    const moved = from.querySelector(".frame[data-photo]").dataset.photo;
    out.moved = { photo: moved, from: from.dataset.subject, to: onto.dataset.subject, toName: text(onto.querySelector(".who .lead")) };
    await pick(moved);
    // Pressed as a person does: the inspector fills in below the photo
    // after the pick, which moves the button down after it was first aimed at.
    await window.zevPress.press($$(".inspector .ways button").find((b) => text(b) === "Move to…"));
    const find = await until(() => $("dialog.moving[open] #move-to-name"));
    out.moveFocus = document.activeElement === find;
    out.moveTabs = $$("dialog.moving [role=tab]").map((t) => text(t));
    // The cursor walks the list from the find field and stays where it was put.
    const current = () => $("dialog.moving [role=option][aria-selected=true]")?.id ?? null;
    const firstOption = await until(current);
    find.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true }));
    await until(() => current() !== firstOption && find.getAttribute("aria-activedescendant") === current());
    out.cursorWalked = firstOption !== null && current() !== null && current() !== firstOption && find.getAttribute("aria-activedescendant") === current();
    type(find, out.moved.toName);
    await until(() => $("dialog.moving [role=option][aria-selected=true]"));
    out.moveOption = text($("dialog.moving [role=option][aria-selected=true] .lead"));
    await shot("ops-move-to");
    find.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    out.movedInSheet = Boolean(await until(async () => keys(await photoOf(moved)).includes(out.moved.to)));
    out.movedInGrid = Boolean(await until(() => $(`[data-drop="${CSS.escape(out.moved.to)}"] .frame[data-photo="${CSS.escape(moved)}"]`)));
    await until(() => $$(".frame[aria-pressed=true]").length > 0);
    out.movedPicked = $$(".frame[aria-pressed=true]").map((f) => f.dataset.photo);
    out.movedSelected = $(".subject[aria-selected=true]")?.dataset.subject ?? null;
    // Its Assigned to line names it, the name a button that picks that name
    // while the photo stays on the Photo tab.
    const metaLine = await until(() => { const m = $(".inspector-frame > p.meta"); return m && $$("button", m).length > 0 && m; });
    out.movedMeta = text(metaLine);
    out.movedMetaNames = metaLine ? $$("button", metaLine).map((b) => text(b)) : [];
    await shot("ops-assigned-to");
    // The list is scrolled away from that name's row first (again while the
    // focus the move leaves on its photo brings it back): the press brings
    // the row back into view.
    const rowInView = () => {
      const r = $(`[data-drop="${CSS.escape(out.moved.to)}"]`);
      if (!r) return false;
      const at = r.getBoundingClientRect(), box = list().getBoundingClientRect();
      return at.bottom > box.top && at.top < box.bottom;
    };
    const rowAt = ($(`[data-drop="${CSS.escape(out.moved.to)}"]`)?.getBoundingClientRect().top ?? 0) - list().getBoundingClientRect().top + list().scrollTop;
    // Scrolled until the row stays away for two drawn frames.
    out.rowAwayBeforePick = Boolean(await until(async () => {
      await scrollList(list(), rowAt > list().clientHeight ? 0 : list().scrollHeight);
      if (rowInView()) return false;
      await frames();
      return !rowInView();
    }));
    if (metaLine) await window.zevPress.press($$("button", metaLine)[0]);
    await until(() => $(".subject[aria-selected=true]")?.dataset.subject === out.moved.to);
    out.namePicked = {
      selected: $(".subject[aria-selected=true]")?.dataset.subject ?? null,
      tab: $("aside.inspector [role=tab][aria-selected=true]")?.id ?? null,
      photo: text($("#photo-head")),
      rowInView: Boolean(await until(rowInView)),
    };

    // Remove Name: another named photo goes to Not matched.
    post("step:remove");
    // A named photo whose tile is drawn (a long strip shows only what fits).
    let named = null;
    for (const p of (await sheet()).filter((p) => p.id !== moved && p.subjects.length > 0 && !p.moved && !p.group)) {
      try { await pick(p.id); named = p; break; } catch (e) { /* not drawn: the next one */ }
    }
    out.removed = named.id;
    await window.zevPress.press($$(".inspector .ways button").find((b) => text(b) === "Remove Name"));
    out.removedInSheet = Boolean(await until(async () => { const p = await photoOf(named.id); return p && p.subjects.length === 0 && p.moved; }));
    out.removedInGrid = Boolean(await until(() => $(`.not-matched .frame[data-photo="${CSS.escape(named.id)}"]`)));

    // Nearby taps: a photo the matcher could not settle offers the taps around it.
    post("step:nearby");
    const candidates = (await sheet()).filter((p) => !p.moved && p.correctedAtMs !== null && p.nearby.length > 0 &&
      ["undecided", "boundary", "before-first-tap"].includes(p.status));
    out.nearbyCandidates = candidates.length;
    for (const c of candidates) {
      try { await pick(c.id); } catch (e) { continue; }
      // The taps around it are drawn with the photo's tab, once it is picked.
      if ($(".nearby-row")) { out.nearby = c.id; break; }
    }
    if (out.nearby) {
      out.nearbyRows = $$(".nearby-row").map((b) => ({ label: b.getAttribute("aria-label"), lead: text(b.querySelector(".lead")), when: text(b.querySelector(".meta")), confirm: b.classList.contains("primary") }));
      out.nearbyHeading = text($(".nearby-taps .ml"));
      await shot("ops-nearby");
      const row = $(".nearby-row");
      out.nearbyKey = row.dataset.key;
      await window.zevPress.press(row);
      out.nearbyLanded = await until(() => { const t = text($(".nearby-said")); return t && t; });
      out.nearbyMovedInSheet = Boolean(await until(async () => (await photoOf(out.nearby))?.moved));
      await window.zevPress.press(await until(() => { const b = $(".nearby-undo"); return b && !b.disabled && b; }));
      out.nearbyUndone = await until(() => { const t = text($(".nearby-said")); return t && t.startsWith("Undone") && t; });
      out.nearbyBackInSheet = Boolean(await until(async () => { const p = await photoOf(out.nearby); return p && !p.moved; }));
    } else {
      out.statuses = (await sheet()).reduce((m, p) => { m[p.status] = (m[p.status] ?? 0) + 1; return m; }, {});
    }

    // Hide: the question, then the photo leaves the grid.
    post("step:hide");
    await pick(moved);
    await window.zevPress.press($$(".inspector .ways button").find((b) => text(b) === "Hide Photo"));
    out.hideQuestion = text(await until(() => $("dialog.asking[open] h2")));
    out.hideBody = text($("dialog.asking[open] .sheet-says"));
    await shot("ops-hide-question");
    await window.zevPress.press($("dialog.asking[open] button.primary"));
    out.hiddenInSheet = Boolean(await until(async () => !(await photoOf(moved))));
    out.hiddenInGrid = Boolean(await until(() => !frameOf(moved)));
    // The focus stays in the row the photo left: on the photo beside it, or the row.
    const focused = await until(() => document.activeElement?.closest(".photo-grid") && document.activeElement);
    out.hideFocusRow = focused?.closest("[data-drop]")?.dataset.drop ?? null;
    out.hiddenListed = (await ipc.invoke("hidden_photos", { job: job() })).photos.map((p) => p.id);

    // The Job tab: the job's row, holding and names, and its photos' folder,
    // scan and clocks.
    post("step:job-tab");
    await window.zevPress.press($("#inspector-tab-job"));
    out.jobHead = text(await until(() => $(".inspector .inspector-head.bare")));
    const bare = (dd) => { const c = dd.cloneNode(true); c.querySelectorAll("button").forEach((b) => b.remove()); return text(c).trim(); };
    out.jobFacts = Object.fromEntries($$(".inspector-body .inspector-kv > div").map((d) => [text(d.querySelector("dt")), bare(d.querySelector("dd"))]));
    out.jobActs = Object.fromEntries($$(".inspector-body .inspector-kv > div").map((d) => [text(d.querySelector("dt")), $$("button", d).map((b) => text(b))]));
    out.today = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" }).format(new Date());
    const scanned = (await ipc.invoke("photo_sheet", { job: job() })).state;
    out.scanned = { photos: scanned.state.detail.photos, cameras: scanned.bodies.length };
    await shot("ops-job-tab");

    // The not-matched row beside the open inspector shows every photo that
    // fits its line: with a "+N" drawn, the "+N" is pressed to draw them
    // all, and the photos that fit before it are counted from their drawn
    // widths (a tile, a gap, the room the "+N" takes unless it is the last).
    post("step:not-matched");
    await scrollList(list(), 0);
    const strip = () => $(".not-matched .subject.wide .strip");
    const waiting = await until(strip);
    const shownThere = $$(".frame[data-photo]", waiting).length;
    const more = waiting.querySelector("button.more");
    out.notMatchedLine = { shown: shownThere, total: shownThere, fit: shownThere };
    if (more) {
      const gap = parseFloat(getComputedStyle(waiting).columnGap) || 0;
      const moreRoom = gap + more.getBoundingClientRect().width;
      const width = waiting.clientWidth;
      const total = shownThere + Number(text(more).replace("+", ""));
      await window.zevPress.press(more);
      const fewer = await until(() => strip()?.querySelector("button.fewer"));
      const widths = $$(".frame[data-photo]", strip()).map((f) => f.getBoundingClientRect().width);
      let running = 0, fit = 0;
      for (let i = 0; i < widths.length; i++) {
        const w = widths[i] + (i > 0 ? gap : 0);
        if (running + w + (i === widths.length - 1 ? 0 : moreRoom) > width + 0.5) break;
        running += w;
        fit++;
      }
      out.notMatchedLine = { shown: shownThere, total, fit, drawn: widths.length, width };
      await window.zevPress.press(fewer);
      await until(() => !strip()?.querySelector("button.fewer"));
    } else {
      // All shown: drawn within the strip.
      const frames = $$(".frame[data-photo]", waiting);
      const last = frames[frames.length - 1]?.getBoundingClientRect();
      out.notMatchedLine.inside = !last || last.right <= waiting.getBoundingClientRect().right + 0.5;
    }

    // The Hidden Photos sheet from the Job tab: unhide it.
    post("step:unhide");
    await window.zevPress.press(await until(() => $('button[aria-label="Show hidden photos"]')));
    const box = await until(() => $(`dialog.hiding[open] input[data-photo="${CSS.escape(moved)}"]`));
    out.hiddenSheetFocus = text(document.activeElement);
    await window.zevPress.press(box);
    out.unhideAct = text(await until(() => { const b = $("dialog.hiding[open] button.primary"); return b && !b.disabled && b; }));
    await shot("ops-hidden-sheet");
    await window.zevPress.press($("dialog.hiding[open] button.primary"));
    out.unhidSaid = text(await until(() => $("dialog.hiding[open] .message")));
    out.unhiddenInSheet = Boolean(await until(async () => Boolean(await photoOf(moved))));
    out.hiddenAfter = text(await until(() => $("dialog.hiding[open] .hint")));
    await window.zevPress.press($$("dialog.hiding[open] button.secondary").find((b) => text(b) === "Done"));
    // The grid shows it once its sheet is read again, which a slow machine
    // may not have done when the sheet closes: look until it is there.
    out.unhiddenInGrid = Boolean(await until(() => findFrame(moved)));

    // Flags: the inspector's Name tab raises and clears a mark through the Flag menu.
    post("step:flags");
    await scrollList(list(), 0);
    const who = $$(".subject[data-subject]").find((r) => r.querySelector(".frame[data-photo]"));
    out.flagged = { key: who.dataset.subject, name: text(who.querySelector(".who .lead")) };
    await window.zevPress.press(who.querySelector(".who"));
    await window.zevPress.press($("#inspector-tab-subject"));
    await until(() => text($("#inspector-subject-name")) === out.flagged.name);
    // The window must be in front for a menu to go up.
    post("front");
    out.inFront = !!(await until(() => ipc.invoke("window_in_front", {})));
    const door = await until(() => $(".flag-door button"));
    out.flagDoor = Boolean(door);
    if (door) {
      post("menu:Needs review");
      await window.zevPress.press(door);
      out.raisedSaid = await notice("Marked");
      out.tagShown = Boolean(await until(() => $$(".inspector .marks .tag").some((t) => text(t) === "Needs review")));
      out.rowTagged = Boolean($(`[data-subject="${CSS.escape(out.flagged.key)}"] .marks .tag`));
      await shot("ops-flagged");
      // The first menu is down by now: the mark is said once its choice
      // came back.
      const again = await until(() => { const b = $(".flag-door button"); return b && !b.disabled && b; });
      post("menu:No review needed");
      await window.zevPress.press(again);
      out.clearedSaid = await notice("No longer marked");
      out.logEntries = $$(".inspector-log li .what").map((w) => text(w));
    } else {
      out.flagsOffer = (await ipc.invoke("subjects", { job: job(), asked: { query: "", within: [], order: "given-name", groupBy: null } })).flagsOffer;
    }
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// Whether a label with `text` lies anywhere inside `widget`.
bool holds_label(GtkWidget* widget, const std::string& text) {
    // A label settles the matter either way, and its whole text has to match: "No review needed"
    // is not taken for "Needs review".
    if (GTK_IS_LABEL(widget)) return text == gtk_label_get_text(GTK_LABEL(widget));
    // Neither a label nor a container, so there is nothing further to look into.
    if (!GTK_IS_CONTAINER(widget)) return false;
    // The list is this function's to free, but the widgets in it still belong to the container.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    bool found = false;
    // Goes down depth first and stops at the first match, since found ends the loop.
    for (GList* c = children; c && !found; c = c->next) found = holds_label(GTK_WIDGET(c->data), text);
    g_list_free(children);
    return found;
}

// Once a menu is up, activates its item titled `title` (or cancels the menu
// when none is).
void choose_when_up(std::string title) {
    // Sets up the wait and returns; the choice is made later, when the menu is there. The title is
    // moved into the closure because this function's own copy is gone by then.
    testing::when_menu_is_up([wanted = std::move(title)](GtkMenuShell* menu) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        GtkWidget* item = nullptr;
        // Takes the first item, in menu order, that has the label anywhere inside it, since the
        // text may sit in a box within the item.
        for (GList* c = children; c && !item; c = c->next)
            if (holds_label(GTK_WIDGET(c->data), wanted)) item = GTK_WIDGET(c->data);
        // Frees the list alone. The item found stays alive as the menu's child and can still be
        // activated below.
        g_list_free(children);
        // Activating with TRUE also takes the menu down. Cancelling when nothing matches keeps the
        // menu from staying open, so a wrong title shows up as a notice that never came.
        if (item)
            gtk_menu_shell_activate_item(menu, item, TRUE);
        else
            gtk_menu_shell_cancel(menu);
    });
}

// Gives 64 lower-case digits for the 32 bytes, in their order. The zero in the format keeps small
// bytes at two digits: 0x0a becomes "0a".
std::string hex_of(const std::array<std::uint8_t, 32>& bytes) {
    std::string out;
    // Two digits and the terminator that snprintf writes after them.
    char two[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// The non-empty lines of every file named `name` under `root`.
std::size_t lines_of(const std::filesystem::path& root, const std::string& name) {
    // A sum over all the files of that name, whichever folders they are in, so the caller need not
    // know where the app keeps them. It is 0 when there is no such file.
    std::size_t lines = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().filename() != name) continue;
        std::ifstream in(entry.path());
        // Adds 1 for a line with text and 0 for an empty one. A last line without a newline at its
        // end still counts.
        for (std::string line; std::getline(in, line);) lines += !line.empty();
    }
    return lines;
}

// The setup goes in order of need: the keyring first, then the day's files, then the two servers,
// whose addresses the app is given before run(). After run() the test reads the page's report, and
// then the files the back end left in the data directory.
TEST(PhotoOperations, MoveRemoveNearbyUndoHideUnhideAndFlagsReachTheBackEnd) {
    keychain::testing::PrivateKeyring keyring;
    // The fixed seed asks for the same plan in each run. The 24 subjects are the names the Job tab
    // is checked for further down.
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    // The platform's job, the relay's logs and the photos on disk all come from the one day, so
    // the names, taps and photos belong together and can be matched.
    testing::offer_day(platform, day);
    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    // The colleague directory: this machine acts for Ann, a photographer of the day's studio.
    const std::int64_t issued = (std::time(nullptr) - 60) * 1000;
    directory::DirectoryClaims claims;
    // The id matters more than the name: the journal entries at the end are picked out by
    // "person-ann".
    claims.own = directory::OwnEntry{PersonId{"person-ann"}, "Ann"};
    claims.issued_at_ms = issued;
    // Thirty days in milliseconds is 2,592,000,000, more than a 32-bit int can hold, so the LL
    // makes the whole product 64-bit. The issue time is a minute in the past, so the claims are
    // already in force when the app reads them.
    claims.expires_at_ms = issued + 30LL * 24 * 3600 * 1000;
    // Listed under the studio of the day's job, so that Ann is a colleague for this very job.
    claims.providers = {{"gotphoto", {{day.studio, {{PersonId{"person-ann"}, "Ann", std::nullopt}}}}}};
    relay.serve(claims);
    ::setenv("ZEV_DIRECTORY_KEY", hex_of(relay.key().public_key).c_str(), 1);
    // Has to come after the private keyring is up and before the app starts. An ASSERT, because
    // the rest of the test counts on the key being there.
    ASSERT_TRUE(testing::file_device_key());
    // The addresses exist only once both servers have been built, so this cannot move further up.
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    // Goes ahead of page_hook, which relies on helpers such as openTheJob and scanThePhotos and on
    // window.__JOB__.
    testing::add_day_scripts(hooks, job, photos);
    hooks.page_scripts.push_back(page_hook);
    // Handed over below and read after run(), so it has to live in the test itself and not in a
    // hook.
    testing::PageRun page;
    // Takes the requests that only this test knows and answers true for them. False passes a
    // message on, as with "step:move" or the final report.
    page.answer = [](App& app, const std::string& message) {
        if (message == "front") {
            // The page does not take this for done: it asks window_in_front until the answer is
            // yes, and only then presses the Flag button.
            app.bring_forward();
            return true;
        }
        if (!message.starts_with("menu:")) return false;
        // The page posts "menu:Needs review" before it presses the button, so the wait is in place
        // when the menu comes up. The five characters of "menu:" are cut off.
        choose_when_up(message.substr(5));
        return true;
    };
    testing::watch_page(hooks, page, 240);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    // Returns when the app has closed. The hooks are given away here, and page and busy hold what
    // came of the run.
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    ::unsetenv("ZEV_DIRECTORY_KEY");
    const nlohmann::json& report = page.report;
    // A timeout alone says little, so the failure names the step the page had last reached.
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    // A fault cuts the scenario short, so the keys of later steps would be missing and the checks
    // below would only bury the cause. The trace above prints the whole report, fault included.
    ASSERT_FALSE(report.contains("fault"));

    // Move to: the sheet opens on Names with the find field focused; the
    // photo lands under the name in the back end and the grid, picked there.
    EXPECT_EQ(report["moveTabs"], nlohmann::json::array({"Names", "Groups"}));
    EXPECT_EQ(report["moveFocus"], true);
    // Needs two things at once: the arrow key moved the selection to another option, and the find
    // field's aria-activedescendant names that option, so a screen reader follows the cursor.
    EXPECT_EQ(report["cursorWalked"], true);
    // The whole name was typed, so the option under the cursor must be that name before Enter
    // files the photo.
    EXPECT_EQ(report["moveOption"], report["moved"]["toName"]);
    EXPECT_EQ(report["movedInSheet"], true);
    EXPECT_EQ(report["movedInGrid"], true);
    // Exactly one photo is picked after the move, and it is the moved one.
    EXPECT_EQ(report["movedPicked"], nlohmann::json::array({report["moved"]["photo"]}));
    EXPECT_EQ(report["movedSelected"], report["moved"]["to"]);
    EXPECT_EQ(report["movedMeta"], "Assigned to " + report["moved"]["toName"].get<std::string>());
    // The name is a button of its own within the line, which is what the page presses next.
    EXPECT_EQ(report["movedMetaNames"], nlohmann::json::array({report["moved"]["toName"]}));
    // Makes the check of rowInView worth something: had the row never left the view, pressing the
    // name could do nothing and still pass.
    EXPECT_EQ(report["rowAwayBeforePick"], true);
    EXPECT_EQ(report["namePicked"]["selected"], report["moved"]["to"]);
    EXPECT_EQ(report["namePicked"]["rowInView"], true);
    // Pressing the name selects it in the list but must not switch the inspector over to the Name
    // tab.
    EXPECT_EQ(report["namePicked"]["tab"], "inspector-tab-photo");
    // A photo's id is a path and the inspector's heading shows its last part, so "a/b.jpg" is
    // headed "b.jpg".
    EXPECT_EQ(report["namePicked"]["photo"],
              std::filesystem::path(report["moved"]["photo"].get<std::string>()).filename().string());
    // Remove Name: filed under nobody, drawn under Not matched.
    EXPECT_EQ(report["removedInSheet"], true);
    EXPECT_EQ(report["removedInGrid"], true);

    // Nearby taps: offered, pressed and taken back.
    ASSERT_TRUE(report["nearby"].is_string()) << "no photo offered nearby taps";
    ASSERT_FALSE(report["nearbyRows"].empty());
    EXPECT_EQ(report["nearbyHeading"], "Nearby taps");
    const auto& first = report["nearbyRows"][0];
    const std::string lead = first["lead"];
    // The wording depends on the kind of row. A plain row "Ann" answers "Moved to Ann". A
    // confirming row "Confirm Ann" may answer with its own text or with "Confirmed Ann", for which
    // the eight characters of "Confirm " are cut off.
    EXPECT_TRUE(report["nearbyLanded"] == (first["confirm"] ? lead : "Moved to " + lead) ||
                report["nearbyLanded"] == "Confirmed " + lead.substr(std::string("Confirm ").size()));
    EXPECT_EQ(report["nearbyMovedInSheet"], true);
    EXPECT_TRUE(report["nearbyUndone"].is_string());
    // After the undo the photo no longer carries the moved mark, so it is back as the matcher left
    // it and not filed by hand a second time.
    EXPECT_EQ(report["nearbyBackInSheet"], true);

    // Hiding and unhiding.
    EXPECT_EQ(report["hideQuestion"], "Hide this photo?");
    EXPECT_EQ(report["hiddenInSheet"], true);
    EXPECT_EQ(report["hiddenInGrid"], true);
    // The list holds this photo and no other, so hiding one did not take its neighbours along.
    EXPECT_EQ(report["hiddenListed"], nlohmann::json::array({report["moved"]["photo"]}));
    // The photo had been moved before it was hidden, so the row that keeps the focus is that of
    // its new name. Focus falling back to the page would make a keyboard user start over.
    EXPECT_EQ(report["hideFocusRow"], report["moved"]["to"]);
    // The sheet opens with the focus on Done, so an early Enter closes it and unhides nothing.
    EXPECT_EQ(report["hiddenSheetFocus"], "Done");
    EXPECT_EQ(report["unhideAct"], "Unhide");
    EXPECT_EQ(report["unhidSaid"], "Unhid 1 photo.");
    EXPECT_EQ(report["unhiddenInSheet"], true);
    EXPECT_EQ(report["hiddenAfter"], "No photos are hidden.");
    // Looked for by walking the list again, because a list that draws only part of its rows may
    // not have this tile in the page at all.
    EXPECT_EQ(report["unhiddenInGrid"], true);

    // The Job tab: today's active job, 25 names expected and 24 listed,
    // pulled and its logs read; the photos scanned, their cameras and clocks.
    EXPECT_EQ(report["jobHead"], "Active");
    const auto& facts = report["jobFacts"];
    // The page formats today's date itself, with the same locale and time zone as the tab, so no
    // fixed date format is assumed here.
    EXPECT_EQ(facts["Day"], report["today"]);
    // Two separate figures: how many names the job expects, and below it how many are really
    // listed.
    EXPECT_EQ(facts["Expected"], "25");
    EXPECT_EQ(facts["Names"], "24");
    // Only the start is compared, because the time that follows differs from run to run.
    EXPECT_TRUE(facts["Updated"].get<std::string>().starts_with("Synced ")) << facts["Updated"];
    EXPECT_EQ(facts["Cameras' logs"], "Read");
    // The number comes from the back end's own scan result and not from the plan. With 96 photos
    // scanned, the text has to start with "96 photos · scanned ".
    EXPECT_TRUE(facts["Photos"].get<std::string>().starts_with(std::to_string(report["scanned"]["photos"].get<int>()) +
                                                               " photos · scanned "))
        << facts["Photos"];
    EXPECT_EQ(facts["Cameras"], std::to_string(report["scanned"]["cameras"].get<int>()));
    EXPECT_NE(facts["Clocks"].get<std::string>().find(" on 1 day"), std::string::npos) << facts["Clocks"];
    // The page takes the buttons out of each fact's text and lists them here by the fact's label,
    // so the texts above are free of button names.
    EXPECT_EQ(report["jobActs"]["Folder"], nlohmann::json::array({"Folders…", "Re-scan", "Add Folder…"}));
    EXPECT_EQ(report["jobActs"]["Clocks"], nlohmann::json::array({"Show calibration"}));
    EXPECT_EQ(report["jobActs"]["Hidden"], nlohmann::json::array({"Show…"}));

    // The not-matched row, beside the inspector, shows every photo its line
    // holds: none is left behind its "+N" while there is room for it.
    const auto& line = report["notMatchedLine"];
    ASSERT_TRUE(line.is_object());
    // With a single photo the line could not go wrong, so the day has to leave more than one
    // unmatched.
    EXPECT_GT(line["total"].get<int>(), 1);
    EXPECT_EQ(line["shown"], line["fit"]) << line.dump();
    // Present only when no "+N" was drawn. Shown and fit are then the same number by construction,
    // and the place of the last photo is the real check.
    if (line.contains("inside")) {
        EXPECT_EQ(line["inside"], true) << "the photos run past the row's end";
    }

    // The job's files: four decision lines (the move, the name removed, the
    // nearby press and its undo) and two hidden lines (hidden, then shown).
    EXPECT_EQ(lines_of(data.path(), "decisions.jsonl"), 4u);
    // Showing the photo again is likewise a second line, and the first one stays.
    EXPECT_EQ(lines_of(data.path(), "hidden.jsonl"), 2u);

    // Flags: the page asked for the colleague directory itself; said once
    // read back, tagged on the name, and in this machine's journal for the
    // job as the journal code reads it.
    EXPECT_GE(relay.directory_requests(), 1u);
    // The offer is put in the report only when the Flag button is missing, and the message is
    // built only when this fails, so the two go together.
    ASSERT_EQ(report["flagDoor"], true) << report["flagsOffer"].dump();
    const std::string name = report["flagged"]["name"];
    EXPECT_EQ(report["raisedSaid"], "Marked for review · " + name);
    EXPECT_EQ(report["tagShown"], true);
    // The tag has to be in the list's row as well as in the inspector.
    EXPECT_EQ(report["rowTagged"], true);
    EXPECT_EQ(report["clearedSaid"], "No longer marked for review · " + name);
    std::vector<event::LogEventKind::SubjectFlag> marks;
    const auto journals = data.path() / "app.zev.desktop" / "Journals";
    // Checked first because directory_iterator throws when the folder is not there.
    ASSERT_TRUE(std::filesystem::is_directory(journals));
    // The layout is Journals, then a folder for each device, then one for each job, so the loop
    // goes over devices and looks for this job in each.
    for (const auto& device : std::filesystem::directory_iterator(journals)) {
        const auto dir = device.path() / std::to_string(job);
        // A device that has nothing for this job is passed over and is no failure.
        if (!std::filesystem::is_directory(dir)) continue;
        // Reads with the store's own journal code, so the marks count only if that code can make
        // them out. The device's folder name serves as its id.
        auto read = store::journal::job_reading(dir, day.job, DeviceId{device.path().filename().string()});
        // There may be no reading at all, or a reading without a log; both are passed over, and
        // the count of marks below tells if something needed was missed.
        if (!read || !read->log) continue;
        // Keeps the flags set by Ann, for whom this machine acts, so marks by other people in the
        // day's logs do not count.
        for (const event::LogEvent& e : read->log->events)
            if (const auto* mark = e.kind.get<event::LogEventKind::SubjectFlag>();
                mark && e.actor_id == PersonId{"person-ann"})
                marks.push_back(*mark);
    }
    // One mark for raising and one for clearing. An ASSERT, as both entries are indexed below.
    ASSERT_EQ(marks.size(), 2u);
    // The pointer is null for a subject without an issued number, and the next line reads through
    // it.
    ASSERT_NE(marks[0].subject.issued(), nullptr);
    // The page's key is "subject:" and the number, so an issued value of 42 has to match
    // "subject:42".
    EXPECT_EQ(nlohmann::json("subject:" + std::to_string(marks[0].subject.issued()->value)), report["flagged"]["key"]);
    EXPECT_EQ(marks[0].flag, event::FlagKind::needs_review);
    EXPECT_EQ(marks[0].state, event::FlagState::raised);
    // Clearing is a second event after the raise, so the log keeps both, in that order.
    EXPECT_EQ(marks[1].state, event::FlagState::cleared);
    // Covers the whole scenario: an error on the page's console fails the test even when each step
    // reached its result.
    EXPECT_TRUE(report["errors"].empty());
}

}  // namespace
}  // namespace zev::shell
