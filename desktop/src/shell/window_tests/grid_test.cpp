// A job's photo grid in WebKitGTK against the loopback platform and relay,
// through the real back end and a private keyring: the picture day's job is
// downloaded with its phones' logs, its folder dropped on the window and
// scanned; every photo's tile then shows under the name it was filed to, the
// keyboard walks the rows in order and into a row's strip, a tile dragged
// onto another name lands there with the drag's words spoken, and the list
// keeps its first row in place across a tile-size change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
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

// The script works through one long session and notes what it sees in a single object, which it
// posts as JSON at the end; the test then checks that object against the planned day. The steps
// share the page's focus, picks and scroll position, so each waits for the page to settle before
// the next begins, above all after the drag, when the moved photo takes the focus. Two things come
// from outside the page: the native side supplies the Group By menu path when asked, and the saved
// decision is counted in the files on disk after the app has ended.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, type, text, shot, frames, drawnInView, scrollList, walkList, openTheJob, scanThePhotos } = window.zevSteps(60);
  const key = (el, k, shift = false) =>
    el.dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey: shift, bubbles: true, cancelable: true }));
  const list = () => $(".jobpage-list");
  // Every row's photos, the list walked from top to bottom: only the rows
  // in view are drawn.
  const collect = async () => {
    const rows = {};
    await walkList(list(), () => {
      for (const r of $$(".subject[data-drop]")) {
        const frames = Array.from(r.querySelectorAll(".frame[data-photo]")).map((f) => f.dataset.photo);
        const more = r.querySelector("button.more");
        rows[r.dataset.drop] = { name: text(r.querySelector(".who .lead")), photos: frames, left: more ? text(more) : null };
      }
      return false;
    });
    await scrollList(list(), 0);
    return rows;
  };
  // Whether the collected rows draw the sheet the back end has now: each
  // name's photos are those the sheet files under it (some of them, when
  // the row leaves photos out of its line).
  const drawsTheSheet = async (rows) => {
    const photos = (await window.__ZEV_IPC__.invoke("photo_sheet", { job: window.__JOB__ })).photos.photos;
    return Object.entries(rows).filter(([key]) => key.startsWith("subject:")).every(([key, row]) => {
      const filed = new Set(photos.filter((p) => (p.subjects ?? []).some((s) => s.key === key)).map((p) => p.id));
      return row.photos.every((id) => filed.has(id)) && (row.left !== null || row.photos.length === filed.size);
    });
  };
  const out = { errors: [] };
  const wrapped = console.error;
  console.error = (...args) => { out.errors.push(args.map(String).join(" ").slice(0, 400)); wrapped(...args); };
  window.addEventListener("error", (e) => out.errors.push(String(e.message)));
  try {
    await openTheJob();
    out.names = (await until(() => $$(".subject[data-subject]").length)) ?? 0;
    out.headline = text(await until(() => $("#subject-count")));

    post("step:scan");
    await scanThePhotos();
    const started = performance.now();
    await until(() => $(".subject .frame[data-photo]"));
    out.firstTilesMs = Math.round(performance.now() - started);
    await shot("grid-names");

    post("step:collect");
    // The sheet is read again as the scan ends: the rows are read until they
    // draw the sheet as the back end has it.
    let rows = null;
    await until(async () => drawsTheSheet((rows = await collect())));
    out.rows = rows;
    out.notMatched = $$(".not-matched .frame[data-photo]").map((f) => f.dataset.photo);

    // The keyboard walk: from the first row, ArrowDown visits every row and
    // card in order, then stays on the last.
    post("step:walk");
    const first = await until(() => $(".photo-grid [role=row][tabindex='0']"));
    out.rowsDrawn = $$(".photo-grid [role=row]").length;
    out.scrolled = list().scrollTop;
    first.focus();
    const visited = [document.activeElement.dataset.drop ?? document.activeElement.closest("[data-drop]")?.dataset.drop];
    // A press moves the focus once the row it goes to is drawn; on the last
    // row, with nothing left undrawn below it, it has nowhere to go. Either
    // way the focus is read once the page has drawn after the press.
    const atEnd = (el) => {
      const grid = $(".photo-grid");
      const rows = $$("[data-drop]", grid).filter((r) => !r.parentElement.closest("[data-drop]"));
      const spacers = $$(":scope > .spacer", grid);
      return Boolean(rows[rows.length - 1]?.contains(el)) && spacers[spacers.length - 1]?.offsetHeight === 0;
    };
    for (let i = 0; i < 200; i++) {
      const was = document.activeElement;
      key(was, "ArrowDown");
      await until(() => document.activeElement !== was || atEnd(was));
      await frames();
      const at = document.activeElement.closest("[data-drop]")?.dataset.drop ?? null;
      if (at === visited[visited.length - 1]) break;
      visited.push(at);
    }
    out.walk = visited;
    const last = document.activeElement;
    key(last, "Home");
    await until(() => document.activeElement !== last);
    out.home = document.activeElement.closest("[data-drop]")?.dataset.drop ?? null;
    // Enter goes into the row's strip on its first photo and picks it;
    // ArrowRight picks the next.
    const withPhotos = $$(".subject[data-subject]").find((r) => r.querySelectorAll(".frame[data-photo]").length >= 2);
    withPhotos.focus();
    key(withPhotos, "Enter");
    out.entered = (await until(() => document.activeElement.dataset.photo)) ?? null;
    const entered = document.activeElement;
    key(entered, "ArrowRight");
    out.stepped = (await until(() => document.activeElement !== entered && document.activeElement.dataset.photo)) ?? null;
    await until(() => $$(".frame[aria-pressed=true]").length === 1 && $(".frame[aria-pressed=true]").dataset.photo === out.stepped);
    out.picked = $$(".frame[aria-pressed=true]").map((f) => f.dataset.photo);
    await shot("grid-picked");
    key(document.activeElement, "Escape");
    await until(() => $$(".frame[aria-pressed=true]").length === 0 && document.activeElement?.matches(".subject[data-drop]"));

    // A drag of a tile onto another name moves it there.
    post("step:drag");
    const rowsNow = $$(".subject[data-subject]");
    const from = rowsNow.find((r) => r.querySelector(".frame[data-photo]"));
    const onto = rowsNow.find((r) => r !== from);
    const frame = from.querySelector(".frame[data-photo]");
    out.dragged = frame.dataset.photo;
    out.draggedFrom = from.dataset.subject;
    out.draggedOnto = onto.dataset.subject;
    const a = frame.getBoundingClientRect();
    const b = onto.querySelector(".who").getBoundingClientRect();
    const at = (x, y) => ({ clientX: x, clientY: y, button: 0, buttons: 1, isPrimary: true, pointerId: 1, bubbles: true, cancelable: true });
    const sx = a.left + a.width / 2, sy = a.top + a.height / 2;
    const tx = b.left + b.width / 2, ty = b.top + b.height / 2;
    frame.dispatchEvent(new PointerEvent("pointerdown", at(sx, sy)));
    for (let i = 1; i <= 10; i++) {
      document.dispatchEvent(new PointerEvent("pointermove", at(sx + (tx - sx) * i / 10, sy + (ty - sy) * i / 10)));
      // One move a drawn frame, as a pointer's moves reach a page.
      await frames();
    }
    out.overlay = Boolean(await until(() => $(".in-hand")));
    out.landing = await until(() => onto.getAttribute("data-landing"));
    // A resize under the drag would move the names from under the pointer:
    // the layout guard looks at this moment as drawn.
    await shot("grid-dragging", { resize: false });
    out.overName = text(onto.querySelector(".who .lead"));
    out.overSaid = await until(() => { const t = text($("[id^=DndLiveRegion]")); return t && t.startsWith("Over") && t; });
    document.dispatchEvent(new PointerEvent("pointerup", { ...at(tx, ty), buttons: 0 }));
    out.droppedSaid = await until(() => { const t = text($("[id^=DndLiveRegion]")); return t && t.startsWith("Moved") && t; });
    out.inHandAfter = $$(".frame[data-in-hand]").length;
    // The move reaches the job's decisions: the sheet draws the photo as moved.
    out.movedInSheet = Boolean(await until(async () => {
      const sheet = await window.__ZEV_IPC__.invoke("photo_sheet", { job: window.__JOB__ });
      return sheet.photos.photos.some((p) => p.moved);
    }));
    if (!out.movedInSheet) out.messages = $$(".message").map((e) => e.textContent);
    // Once the page's own sheet holds the move it picks the photo in its new
    // row and focuses it: the steps below start after that, or the focus
    // would move under them.
    await until(() => {
      const moved = $(`.subject[data-subject="${CSS.escape(out.draggedOnto)}"] .frame[data-photo="${CSS.escape(out.dragged)}"]`);
      return moved && moved.getAttribute("aria-pressed") === "true" && document.activeElement === moved;
    });

    // The typing flag follows the focus; the first row in view keeps its
    // place when the tile size changes.
    post("step:keep");
    const page = $(".jobpage");
    // Focused again while waiting: a re-render after the drop may take it.
    const find = $("#find-a-subject");
    out.typingInFind = await until(() => {
      if (document.activeElement !== find) find.focus();
      return page.hasAttribute("data-typing");
    }) !== null;
    $(".subject[data-subject]").focus();
    out.typingOnRow = (await until(() => !page.hasAttribute("data-typing"))) === null;
    const scroller = list();
    await scrollList(scroller, 400);
    const firstInView = () => {
      const top = scroller.getBoundingClientRect().top;
      const row = $$(".subject[data-subject]").find((r) => r.getBoundingClientRect().bottom > top);
      return row ? { key: row.dataset.subject, offset: Math.round(row.getBoundingClientRect().top - top) } : null;
    };
    out.sizeBefore = firstInView();
    type($("input.tile-size"), "200");
    // The larger tiles drawn and the row put back in its place, which the
    // grid does once it has measured the new strips.
    const sizeAfter = () => {
      const moved = $$(".subject[data-subject]").find((r) => r.dataset.subject === out.sizeBefore?.key);
      return moved ? { key: moved.dataset.subject, offset: Math.round(moved.getBoundingClientRect().top - scroller.getBoundingClientRect().top) } : null;
    };
    await until(() => {
      if ($(".jobpage").style.getPropertyValue("--tile-scale") !== "2" || !drawnInView(scroller)) return false;
      const after = sizeAfter();
      return after && Math.abs(after.offset - out.sizeBefore.offset) <= 2;
    });
    out.sizeAfter = sizeAfter();
    type($("input.tile-size"), "100");
    await until(() => $(".jobpage").style.getPropertyValue("--tile-scale") === "1" && drawnInView(scroller));

    // The focused row keeps the focus when the names are grouped; a folded
    // section unfolds when a new find is answered.
    out.focusedBefore = $$(".subject[data-subject]")[2].dataset.subject;
    // The rows may still be drawn afresh after the size change: focus the
    // row as it stands until the focus stays on it.
    await until(() => {
      const row = $(`.subject[data-subject="${CSS.escape(out.focusedBefore)}"]`);
      if (row && document.activeElement !== row) row.focus();
      return row && document.activeElement === row;
    });
    // View > Group By > the first field, pressed with the pointer.
    await window.webkit.messageHandlers.zevAsk.postMessage("menu:group-by");
    out.sectioned = Boolean(await until(() => $(".section-fold")));
    // The focus falls to the document while the rows are drawn afresh and is
    // put back on the row it was in once they are.
    await until(() => document.activeElement?.dataset?.subject === out.focusedBefore);
    out.focusedAfter = document.activeElement?.dataset?.subject ?? document.activeElement?.tagName ?? null;
    // A section holding the focused row, the selected name or the picked
    // photos unfolds by itself: a section holding none of them is folded.
    const held = [document.activeElement, $(".subject[aria-selected=true]"), ...$$(".frame[aria-pressed=true]")].filter(Boolean);
    const fold = $$(".section-fold").find((b) => {
      const names = document.getElementById(b.getAttribute("aria-controls"));
      return !names || !held.some((el) => names.contains(el));
    }) ?? $(".section-fold");
    await window.zevPress.press(fold);
    out.folded = (await until(() => $(".section-fold[aria-expanded=false]"))) !== null;
    type($("#find-a-subject"), "a");
    out.unfolded = (await until(() => $(".section-fold") && $$(".section-fold").every((b) => b.getAttribute("aria-expanded") === "true"))) !== null;
    type($("#find-a-subject"), "");
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// The plan of the day serves as the expected result. It is written to disk, offered by the fake
// platform and served by the fake relay, and afterwards compared with the names and photos the
// page reports. Whatever the app has to find must be in place before run() is called; after it,
// only the report and the data folder are left to look at.
TEST(PhotoGrid, TilesUnderNamesKeyboardWalkAndDragOntoAName) {
    // Declared first and so destroyed last, after the fakes and the data folder that the app works
    // with.
    keychain::testing::PrivateKeyring keyring;
    // The floor of 40 filings further down is judged on this one plan, so changing the seed or the
    // counts may call for another floor.
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    // The photos go into their own folder under the temporary directory. That same path is handed
    // to the day scripts below, so the folder offered to the page is the one written here.
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    // Has to come before the edit below, which goes through the job's subjects on the platform:
    // with none there yet, its loop would do nothing and there would be no classes to group by.
    testing::offer_day(platform, day);
    // Two classes, so the names can be grouped.
    platform.edit([&](provider::testing::FakeStudio& s) {
        // Classes alternate by position: subject 0 gets 1A, 1 gets 2B, 2 gets 1A. Neighbours in
        // this list therefore fall into different sections, and grouping has to regroup them
        // instead of just cutting the list in two.
        for (std::size_t i = 0; i < s.subjects[job].size(); ++i) s.subjects[job][i].group = i % 2 ? "2B" : "1A";
    });
    // The phones' logs come with the download, one row per phone.
    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    // Without a filed key the test stops here, before a window is opened.
    ASSERT_TRUE(testing::file_device_key());
    // Takes the addresses of both fakes, so it can only follow their construction, and it has to
    // precede run().
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    // The script relies on window.__JOB__, window.zevSteps and window.zevPress, none of which it
    // defines. It touches them only after the load event, so the scripts may be installed in any
    // order.
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    testing::watch_page(hooks, page, 200);
    testing::BusyWatch busy;
    // The group-by menu's first field (after None), pressed with the pointer
    // as a person chooses it.
    testing::answer_menu_ask(hooks, busy, "menu:group-by", [] {
        // Each lookup depends on the one before and passes a null on, so a missing window, bar or
        // item leads to an empty field title at the end rather than a call on a null widget.
        GtkWidget* main = testing::window_labelled("main");
        GtkWidget* bar = main ? testing::find_menu_bar(main) : nullptr;
        GtkWidget* view = bar ? testing::menu_item_titled(bar, "View") : nullptr;
        GtkWidget* menu = view ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(view)) : nullptr;
        GtkWidget* group_by = menu ? testing::menu_item_titled(menu, "Group By") : nullptr;
        GtkWidget* fields = group_by ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(group_by)) : nullptr;
        // The list is a new one to be freed here, while the items in it stay with the menu. With
        // no submenu it is null, which GLib treats as an empty list.
        GList* rows = fields ? gtk_container_get_children(GTK_CONTAINER(fields)) : nullptr;
        // Index 1 is the second row, the one after None. The length check keeps a menu holding
        // only None from being read past its end: the title is then null and the field becomes
        // empty.
        const char* first =
            g_list_length(rows) > 1 ? gtk_menu_item_get_label(GTK_MENU_ITEM(g_list_nth_data(rows, 1))) : nullptr;
        // Copied, because the label text belongs to the menu item, and turned into an empty string
        // when there is no such row.
        std::string field = first ? first : "";
        g_list_free(rows);
        // gtk_menu_item_get_label returns the text with its mnemonic underscores, so "_Class"
        // becomes "Class", the form a person sees. Any other underscore in the title goes too.
        std::erase(field, '_');
        // The titles from the menu bar down to the row. The last one is read from the live menu,
        // so the test does not have to know what the first field is called.
        return std::vector<std::string>{"View", "Group By", field};
    });
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    // Compared with an empty list instead of tested for emptiness, so that a failure prints the
    // findings themselves.
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    // Does not stop the test, so the name of the last step is printed even when no report came and
    // the next check ends the run.
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    // A fault means the script broke off midway. Keys of the later steps are then absent, and
    // reading them as strings or numbers would throw.
    ASSERT_FALSE(report.contains("fault"));
    // Printed for information only and held to no limit. The clock starts when the scan step has
    // returned, so the scan itself is not included.
    std::cout << "time to first tiles after the scan: " << report["firstTilesMs"] << " ms\n";

    // Every photo the day files under names shows under each of them.
    std::map<std::string, std::set<std::string>> shown;  // name -> photo file names
    // The report keys rows by their drop key, but they are gathered here by the name drawn in
    // them. Two subjects with the same name would share one set.
    for (const auto& [key, row] : report["rows"].items()) {
        // A row with more photos than it draws has a button carrying the rest. Its text must be
        // null here, since the comparison below could not tell a hidden photo from a missing one.
        EXPECT_TRUE(row["left"].is_null()) << row["name"] << " leaves photos out of its line";
        for (const auto& id : row["photos"]) {
            const std::string path = id.get<std::string>();
            // Photo ids are treated as paths and cut to the file name, the form the plan uses:
            // "Picture Day/a.JPG" is kept as "a.JPG".
            shown[row["name"].get<std::string>()].insert(std::filesystem::path(path).filename().string());
        }
    }
    std::map<SubjectId, std::string> names;
    // Given name, a space, family name: this has to match the words drawn at the head of a row
    // exactly, as it is the key used to look up the shown photos.
    for (const auto& subject : day.roster.subjects) names[subject.id] = subject.given_name + " " + subject.family_name;
    int filed = 0;
    for (const auto& photo : day.photos) {
        // Photos the plan does not file to subjects, and those in the band, are not expected under
        // a name and are passed over.
        if (photo.expected.is != testing::Filing::Is::subjects || photo.in_band) continue;
        // A photo of two subjects must show under both names and counts twice in the total, which
        // is therefore a number of filings and not of photos.
        for (const SubjectId subject : photo.expected.subjects) {
            // A subject the roster does not hold has no name to look under, so that filing is
            // neither checked nor counted.
            if (!names.contains(subject)) continue;
            ++filed;
            // A name without a row yields an empty set from the lookup, so it fails here with the
            // photo and the name in the message.
            EXPECT_TRUE(shown[names[subject]].contains(photo.file)) << photo.file << " is not under " << names[subject];
        }
    }
    // Keeps the loop above from passing on a day where almost nothing was filed to names.
    EXPECT_GT(filed, 40);

    // The walk visits every row in the order the list draws them.
    std::vector<std::string> drawn;
    for (const auto& [key, row] : report["rows"].items()) drawn.push_back(key);
    ASSERT_TRUE(report["walk"].is_array());
    // The script records null for a step whose focus was outside the rows. Checking first gives a
    // plain failure here, where the conversion below would throw.
    for (const auto& step : report["walk"]) ASSERT_TRUE(step.is_string());
    const auto walk = report["walk"].get<std::vector<std::string>>();
    // One step for each collected row, plus one when photos are left unmatched, as their card is
    // then a stop of its own. With 24 rows and such a card the walk has 25 steps.
    EXPECT_EQ(walk.size(), report["rows"].size() + (report["notMatched"].empty() ? 0u : 1u));
    // The walk is never empty, because the script puts the starting row in before the first key
    // press. Home has to lead back to that row.
    EXPECT_EQ(report["home"], walk.front());
    // A wait that runs out leaves null here, so both ids are checked to be strings before they are
    // compared; two nulls would say nothing about the keys.
    ASSERT_TRUE(report["entered"].is_string());
    ASSERT_TRUE(report["stepped"].is_string());
    EXPECT_NE(report["entered"], report["stepped"]);
    // Compared as a list of one: ArrowRight must move the pick to the next photo and not add it to
    // the one Enter picked.
    EXPECT_EQ(report["picked"], nlohmann::json::array({report["stepped"]}));

    // The drag: an overlay in hand, a landing on the name, the drop said.
    EXPECT_TRUE(report["overlay"].get<bool>());
    // An attribute value read from the page, hence the string "1" and not a number.
    EXPECT_EQ(report["landing"], "1");
    ASSERT_TRUE(report["overName"].is_string());
    // The expected sentence is built from the name drawn in the target row, so what is spoken and
    // what is seen must agree, whichever row the script picked as the target.
    EXPECT_EQ(report["overSaid"],
              "Over " + report["overName"].get<std::string>() + ". Drop to move the photo to them.");
    EXPECT_EQ(report["droppedSaid"], "Moved the photo to " + report["overName"].get<std::string>() + ".");
    // Counted after the drop was announced: no tile may still be marked as held.
    EXPECT_EQ(report["inHandAfter"], 0);
    // The script collects the page's messages only when the move did not reach the sheet, so on a
    // failure they are printed and otherwise this part is null.
    EXPECT_EQ(report["movedInSheet"], true) << report["messages"].dump();
    // The decisions file gained the press's line.
    std::size_t lines = 0;
    // Searched through the whole data folder, which frees the test from knowing where the app
    // keeps the file. Lines of several such files would be added together.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
        if (entry.path().filename() != "decisions.jsonl") continue;
        std::ifstream in(entry.path());
        // The comparison adds 1 for a line with text and 0 for a blank one, so an empty line at
        // the end does not count.
        for (std::string line; std::getline(in, line);) lines += !line.empty();
    }
    // Exactly one for the whole session: the drag is saved once, and the scan, the walk and the
    // picks add no line of their own.
    EXPECT_EQ(lines, 1u);

    // Kept across changes.
    EXPECT_TRUE(report["typingInFind"].get<bool>());
    // Worded the other way round from the check above: the script sets this to true when the
    // typing flag was still there as its wait ran out, so false is the good outcome.
    EXPECT_FALSE(report["typingOnRow"].get<bool>());
    // Null when no name row was in view before the change, or when that row was no longer drawn
    // after it. The offsets below can only be read from objects.
    ASSERT_TRUE(report["sizeBefore"].is_object());
    ASSERT_TRUE(report["sizeAfter"].is_object());
    // Pixels from the top of the list to the same row, before and after. The row may be partly
    // scrolled out, so values can be negative: -12 and -11 pass, -12 and -15 do not. The margin
    // covers the rounding of both measurements.
    EXPECT_NEAR(report["sizeAfter"]["offset"].get<double>(), report["sizeBefore"]["offset"].get<double>(), 2.0);
    EXPECT_TRUE(report["sectioned"].get<bool>());
    // The script focused the third name row before grouping. Its key must still hold the focus
    // afterwards, even though the rows are drawn afresh and may stand elsewhere.
    EXPECT_EQ(report["focusedAfter"], report["focusedBefore"]);
    EXPECT_TRUE(report["folded"].get<bool>());
    // True only if, after typing in the find field, there is at least one section and none of them
    // is folded, including the one folded just before.
    EXPECT_TRUE(report["unfolded"].get<bool>());
}

}  // namespace
}  // namespace zev::shell
