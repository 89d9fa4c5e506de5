// The practice photo day run through in the real practice window: the page
// answers the job page's commands itself (the shell refuses the window every
// one), draws the made-up job's names, and its lessons follow what the
// person does in the job page, from the first Continue through the
// inspector's photo tab (Nearby taps, Undo, Remove Name, Move to…) to the
// codes written and the upload made from the finish bar and the upload
// sheet; the last lesson tells the shell the practice is finished and Exit
// Practice closes the window.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <glib.h>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/close_after.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/window_closing.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Runs when either window's page loads and tells them apart by the address hash: without
// `#practice&` it invokes open_practice and stops, and with it the lessons are played. lesson()
// waits for text that differs from what it is given, so the result of one call has to be passed to
// the next, and it appends one entry to out.steps. Some waits are soft and store a value the test
// can reject, while others throw. The report goes out just before Exit Practice is pressed; a
// throw sends what was gathered so far, with `fault` added.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  if (!location.hash.startsWith("#practice&")) {
    await window.__ZEV_IPC__.invoke("open_practice", {});
    return;
  }
  const { post, until, $, $$, type, text, shot, walkList } = window.zevSteps(30);
  const out = { steps: [] };
  const ODD = "IMG_2047.JPG";
  const says = () => text($(".practice-says"));
  const count = () => text($(".practice-count"));
  // The lesson shown now, once it differs from `before`, with the inspector
  // as it stands then: the page draws a lesson together with what reaching
  // it does to the inspector.
  const lesson = async (before) => {
    await until(() => says() && says() !== before);
    const now = {
      count: count(),
      says: says(),
      wrong: $(".practice-says")?.classList.contains("wrong") ?? false,
      inspector: $("aside.inspector") ? ($("aside.inspector [role=tab][aria-selected=true]")?.id ?? "none") : null,
    };
    out.steps.push(now);
    return now.says;
  };
  // Pressed as a person does, with the pointer through the X server.
  const { press: pressEl, keys } = window.zevPress;
  const press = async (label) => {
    const button = $$(".practice button").find((b) => text(b) === label);
    if (!button) throw new Error("no button " + label + " beside " + says());
    await pressEl(button);
  };
  // Presses what `find` finds once it is drawn: found again when the page
  // draws it afresh (or not at all for a moment) before the press.
  const pressFound = async (find, seconds) => {
    const pressed = await until(async () => {
      const el = await find();
      if (!el) return null;
      try {
        await pressEl(el);
      } catch (e) {
        return null;
      }
      return el;
    }, seconds);
    if (!pressed && seconds === undefined) throw new Error("nothing drawn to press beside " + says());
    return pressed;
  };
  const stage = ".practice main.stage";
  const frameOf = (id) => $(`${stage} .frame[data-photo="${CSS.escape(id)}"]`);
  // The key of the name the practice back end (which answers the page's
  // commands in the page) files the photo under now; null under Not matched.
  const ipc = window.__ZEV_IPC__;
  const filedUnder = async (id) => {
    const job = (await ipc.invoke("jobs", { query: "", today: "" })).rows[0].id;
    const photo = (await ipc.invoke("photo_sheet", { job })).photos.photos.find((p) => p.id === id);
    return photo?.subjects?.[0]?.key ?? null;
  };
  // Scrolls the list until the photo's tile is drawn where the back end
  // files it (the page has read the sheet since the photo last moved), then
  // picks it.
  const pick = async (id) => {
    const filed = await filedUnder(id);
    const placed = () => {
      const f = frameOf(id);
      return f && (filed === null ? f.closest(".not-matched") !== null : f.dataset.on === filed) && f;
    };
    const shown = () =>
      frameOf(id)?.getAttribute("aria-pressed") === "true" && text($("#photo-head")) === id && $("#inspector-tab-photo[aria-selected=true]") !== null;
    // A tile drawn afresh (the page reads the sheet again after a move) is
    // looked for again, and pressed again until the press has picked it.
    const picked = await until(async () => {
      const f = await walkList($(`${stage} .jobpage-list`), placed);
      if (!f) return null;
      f.scrollIntoView({ block: "center" });
      if (!(await pressFound(placed, 5))) return null;
      return await until(shown, 5);
    });
    if (!picked) throw new Error("no tile for " + id + " under " + filed);
    return picked;
  };
  // The odd photo shown on the inspector's photo tab, picked again where a
  // move put it (the page drops a moved photo's pick while it changes rows).
  const inView = () => pick(ODD);
  const inspectorButton = (label) => $$(".inspector button").find((b) => text(b) === label);
  const nearby = (key) => until(() => { const b = $(`.inspector .nearby-row[data-key="${key}"]`); return b && !b.disabled && b; });
  // Chooses `title` from the finish bar's arrow, answered by the practice
  // menu; the menu is asked again while the row is not yet enabled.
  const fromFinishMenu = (title, opened) =>
    until(async () => {
      await pressEl($(".practice .combo .combo-arrow"));
      const menu = await until(() => $("dialog.practice-menu[open]"));
      const item = menu && $$(".practice-menu-item", menu).find((b) => text(b.querySelector(".title")).startsWith(title));
      if (item && !item.disabled) {
        await pressEl(item);
        return await until(opened);
      }
      if (menu) {
        await keys("Escape");
        await until(() => !$("dialog.practice-menu[open]"));
      }
      return null;
    });
  const errors = [];
  window.addEventListener("error", (e) => errors.push(String(e.message)));
  try {
    let now = await lesson(null);
    out.names = (await until(() => $$(`${stage} .subject[data-subject]`).length)) ?? 0;
    await shot("practice-lesson");
    await press("Continue");
    // Reaching the names lesson shows the inspector on its name tab.
    now = await lesson(now);
    // Noah found by name (the list draws only the rows in view), then picked.
    type($("#find-a-subject"), "noah");
    await until(() => $$(`${stage} .subject[data-subject]`).length === 1);
    const noah = await until(() => $(`${stage} .subject[data-subject='subject:104']`));
    out.found = $$(`${stage} .subject[data-subject]`).map((r) => r.dataset.subject);
    await pressEl(noah.querySelector(".who") ?? noah);
    now = await lesson(now);
    type($("#find-a-subject"), "");
    // The unplaced photo picked: its details on the inspector's photo tab.
    out.picked = await pick(ODD);
    now = await lesson(now);
    await shot("practice-inspector");
    // Nearby taps: Kai first (the wrong one), taken back with Undo, then Zara.
    await pressFound(() => nearby("subject:108"));
    now = await lesson(now);
    await inView();
    await pressFound(() => { const b = $(".inspector .nearby-undo"); return b && !b.disabled && b; });
    now = await lesson(now);
    await inView();
    // Zara pressed with a name still in the search, as a person leaves it:
    // the search that hid her row is emptied, so the photo is in sight.
    type($("#find-a-subject"), "noah");
    await until(() => $$(`${stage} .subject[data-subject]`).length === 1);
    await pressFound(() => nearby("subject:107"));
    now = await lesson(now);
    out.searchAtUndo = await until(() => $("#find-a-subject").value === "" && "empty", 5);
    // The photo lands in Zara's row, the last, brought into view and picked,
    // so Remove Name, which the lesson asks for next, is on screen.
    const landed = () => {
      const f = $(`${stage} .frame[data-photo="${ODD}"][data-on="subject:107"][aria-pressed=true]`);
      const view = $(`${stage} .jobpage-list`)?.getBoundingClientRect();
      const r = f?.getBoundingClientRect();
      const remove = inspectorButton("Remove Name");
      return r && view && r.top >= view.top && r.bottom <= view.bottom && remove && remove.getClientRects().length > 0;
    };
    out.undoInSight = Boolean(await until(landed, 10));
    await shot("practice-undo");
    // Remove Name from the inspector, then Move to… Zara Ahmed; the notice
    // says what the last act did.
    await inView();
    const notice = () => text($(`${stage} .message.notice .message-text`));
    const noticeBefore = notice();
    await pressFound(() => inspectorButton("Remove Name"));
    now = await lesson(now);
    out.noticeAfterRemove = (await until(() => notice() !== noticeBefore && notice(), 5)) || notice();
    await shot("practice-name-removed");
    await inView();
    await pressFound(() => inspectorButton("Move to…"));
    const find = await until(() => $("dialog.moving[open] #move-to-name"));
    type(find, "Zara Ahmed");
    await until(() => text($("dialog.moving [role=option][aria-selected=true] .lead")) === "Zara Ahmed");
    await shot("practice-move-to");
    if (document.activeElement !== find) await pressEl(find);
    await keys("Return");
    now = await lesson(now);
    out.noticeAfterMove = (await until(() => !notice() && "none", 5)) ?? notice();
    // The sheet gone, the focus is in the list, where the keys lesson's keys work.
    out.focusAfterMove = await until(() => document.activeElement?.closest(`${stage} .jobpage-list`) && "list", 5);
    // The inspector's key puts the inspector away and brings it back on its
    // last tab, the photo's (once the moved photo is picked again).
    await inView();
    await keys("ctrl+i");
    out.keyClosed = Boolean(await until(() => !$("aside.inspector")));
    await keys("ctrl+i");
    out.keyOpened = (await until(() => $("aside.inspector [role=tab][aria-selected=true]")))?.id ?? null;
    await press("Continue");
    now = await lesson(now);

    // Finishing: the codes written from the finish bar's menu, then the
    // upload from its face through the upload sheet.
    const question = await fromFinishMenu("Write Codes into Photos…", () => $("dialog[open] #commit-question") && $("dialog[open]"));
    out.question = text(question?.querySelector("h2"));
    await shot("practice-write-question");
    await pressEl(question.querySelector("button.primary"));
    out.written = await until(() => { const t = text($(".practice .commit-result .message")); return t && t.includes("now carr") && t; });
    const face = () => $(".practice .combo .combo-face");
    out.face = await until(() => { const l = face()?.getAttribute("aria-label"); return l && l.startsWith("Upload to") && l; });
    await pressEl(face());
    await until(() => $("dialog.sheet.uploading[open] .up-albums"));
    out.albums = $$("dialog.sheet.uploading .up-orow.album .up-album-name").map((a) => text(a));
    await shot("practice-upload-sheet");
    const act = await until(() => { const a = $("dialog.sheet.uploading .up-sheet-act"); return a && !a.disabled && a; });
    out.act = text(act);
    await pressEl(act);
    out.sheetClosed = Boolean(await until(() => !$("dialog.sheet.uploading[open]")));
    now = await lesson(now);
    // The upload on the title bar's uploads control and the finish bar's face.
    out.faceAfter = await until(() => { const l = face()?.getAttribute("aria-label"); return l === "Uploaded" && l; });
    // Pictured with the focus on the face, whose ring the capsule holds.
    face().focus();
    await shot("practice-uploaded");
    await pressEl(await until(() => $(".practice .uploads-control")));
    out.uploads = (await until(() => $$("#uploads-popover .up-item .up-name").map((n) => text(n)).filter(Boolean).join("|"))) ?? null;
    out.fixBand = Boolean($(".practice .up-fixband"));
    await shot("practice-uploads");
    // The progress is kept once the last lesson has been drawn.
    const stored = () => JSON.parse(localStorage.getItem("app.zev.practice") ?? "null");
    await until(() => stored()?.lesson?.step === "done");
    out.stored = stored()?.lesson ?? null;
    out.storedDone = stored()?.done ?? null;
    // The page asked for the finished address as it drew the last lesson;
    // the shell decides that navigation before it reads this report (the
    // page's requests reach it in order), and the Exit Practice pressed
    // after it finds the page still here.
    out.afterwards = location.href;
    out.errors = errors;
    // The page at rest once its last step has answered.
    await window.zevPress.settle();
    post(JSON.stringify(out));
    await press("Exit Practice");
  } catch (e) {
    out.fault = String(e) + " " + (e && e.stack);
    out.errors = errors;
    out.inspectorText = $(".inspector")?.innerText ?? null;
    out.pickedNow = $$(".frame[aria-pressed=true]").map((f) => f.dataset.photo + "@" + f.dataset.on);
    post(JSON.stringify(out));
  }
});
)js";

// Control passes from run() to the pages and back through on_page_message: the main page opens the
// practice window, the practice page posts its report, and closing the practice window leads to
// closing the main one. The checks all come after run() returns and read only what the callbacks
// stored, the busy watch and one file on disk.
TEST(PracticeLessons, RunThroughInThePracticeWindow) {
    // The directory has to exist before run() and outlive it, because the Guide file is read back
    // from it at the end. The last argument of setenv replaces a value already in the environment,
    // so the run keeps its data apart from the person's own.
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    // Declared before the hooks and kept in this scope, since answer_presses is given its address
    // and its findings are read after run() has returned.
    testing::BusyWatch busy;
    TestNeeds hooks;
    // The page hook goes last in the list. It calls window.zevSteps and window.zevPress, but only
    // inside its load handler, so they need to be there by the time the page has loaded.
    hooks.page_scripts.push_back(testing::shots_script());
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // Both variables are captured by reference in the callbacks, so they must live until run()
    // returns. They start at the failing values: a page that never reports leaves the report null,
    // and a practice window that never closes leaves `gone` false.
    nlohmann::json report;
    bool gone = false;
    // A page that stops answering ends the run instead of holding it.
    testing::close_windows_after(hooks, 120, {"practice", "main"});
    // The callback ignores the name it is given and answers "practice" for each picture, the same
    // name the window is closed by below.
    testing::take_pictures(hooks, [](const std::string&) { return std::string("practice"); });
    hooks.on_page_message = [&](App& app, const std::string& message) {
        // Step messages are plain text, not JSON, and have to be dropped before the parse, which
        // would throw on them.
        if (message.starts_with("step:")) return;
        // A later message replaces an earlier one. If pressing Exit Practice throws after the
        // report was posted, the page posts again with `fault`, and that second report is the one
        // the checks see.
        report = nlohmann::json::parse(message);
        // After a fault the page presses nothing more, so nobody would close the practice window.
        // Both windows are closed here at once instead of waiting for the time limit, and the
        // checks below then stop at the fault.
        if (report.contains("fault")) {
            app.close_window("practice");
            app.close_window("main");
            return;
        }
        // Exit Practice follows the report.
        testing::when_closed(app, "practice", [&app, &gone](bool closed) {
            // The result is kept whichever way it went, and the main window is closed in both
            // cases so that the run can end. The main window is left open until then, so the
            // practice window is seen to close through its own button and not along with the rest.
            gone = closed;
            app.close_window("main");
        });
    };

    testing::answer_presses(hooks, &busy);

    // The hooks are moved into run() and must not be used after this line.
    EXPECT_EQ(run(std::move(hooks)), 0);
    // Compared with an empty list instead of asking for its size, so a failure prints the findings
    // themselves.
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    // Adds the whole report to each failure below. After a fault that includes the error, the
    // inspector's text and the photos picked at that moment.
    SCOPED_TRACE(report.dump(1));
    // These two checks end the test, because a null or partial report lacks fields that are read
    // below, and get<int>() or get<bool>() on a missing value would throw.
    ASSERT_FALSE(report.is_null());
    ASSERT_FALSE(report.contains("fault"));
    // Holds the messages of script errors that nothing in the practice page caught. An error
    // caught by the page hook arrives as `fault` instead.
    EXPECT_EQ(report["errors"], nlohmann::json::array());
    // Only the rows in view are drawn, so the number depends on the window's height and is not
    // pinned. A wait that ran out is reported as 0.
    EXPECT_GT(report["names"].get<int>(), 0);
    // Typing "noah" in lower case has to leave exactly one row, so this checks both that the
    // search ignores case and that the other names are gone.
    EXPECT_EQ(report["found"], nlohmann::json::parse(R"(["subject:104"])"));
    // True once the tile is pressed, the inspector's heading is the photo's name and the photo tab
    // is selected. A photo that can't be picked throws in the page, so it shows up as a fault
    // before this line.
    EXPECT_TRUE(report["picked"].get<bool>());

    // Every lesson as drawn, in order: its counter, whether it says a wrong
    // move, the inspector's tab (null while the inspector is away, empty where
    // any tab will do: a moved photo's pick drops for a moment while it
    // changes rows) and the beginning of its sentence.
    struct Shown {
        const char* count;
        bool wrong;
        const char* inspector;
        const char* says;
    };
    // One row for each lesson() call in the page hook, in the same order, so an act added there
    // needs a row here. Step 4 takes three rows: reached by picking the photo, then wrong after
    // the tap on subject:108, then plain again after Undo. The tap on subject:107 leads on to step
    // 5. Neighbouring rows need different sentences, since lesson() waits for a change; the fourth
    // and sixth may share one because the wrong move stands between them.
    const Shown shown[] = {
        {"Practice · Step 1 of 8", false, nullptr, "On picture day at Willow Creek Elementary"},
        {"Practice · Step 2 of 8", false, "inspector-tab-subject", "Pick Noah Williams in the list."},
        {"Practice · Step 3 of 8", false, "inspector-tab-subject", "One photo is under Not matched"},
        {"Practice · Step 4 of 8", false, "inspector-tab-photo", "Compare it with the other photos."},
        {"Practice · Step 4 of 8", true, "",
         "That put it under Kai Nakamura, but it looks like Zara Ahmed's. Move it again, to Zara Ahmed."},
        {"Practice · Step 4 of 8", false, "", "Compare it with the other photos."},
        {"Practice · Step 5 of 8", false, "", "A photo can always be moved again."},
        {"Practice · Step 6 of 8", false, "", "Now give the photo Zara Ahmed's name again."},
        {"Practice · Step 7 of 8", false, "", "You can also work from the keyboard."},
        {"Practice · Step 8 of 8", false, nullptr, "When every photo has a name, the job is ready."},
        {nullptr, false, nullptr, "That is the practice photo day."},
    };
    const auto& steps = report["steps"];
    // Has to be fatal: `steps` is a const reference, and reading past the end of a const JSON
    // array is undefined, not a null value.
    ASSERT_EQ(steps.size(), std::size(shown));
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        // Names the row in each failure. With i at 4, for example, the failure is in the lesson
        // shown after the wrong tap on Kai Nakamura.
        SCOPED_TRACE(i);
        // The null pointer is sorted out first, since comparing the JSON value with a null C
        // string would read through it. The closing lesson has no counter, and the page reports
        // that as null.
        if (shown[i].count)
            EXPECT_EQ(steps[i]["count"], shown[i].count);
        else
            EXPECT_TRUE(steps[i]["count"].is_null());
        EXPECT_EQ(steps[i]["wrong"].get<bool>(), shown[i].wrong);
        // The order of the tests matters: the pointer is checked before its first character is
        // read. An empty string accepts any string, including the "none" the page hook reports
        // when the inspector is drawn with no tab selected.
        if (!shown[i].inspector)
            EXPECT_TRUE(steps[i]["inspector"].is_null());
        else if (*shown[i].inspector)
            EXPECT_EQ(steps[i]["inspector"], shown[i].inspector);
        else
            EXPECT_TRUE(steps[i]["inspector"].is_string()) << "the inspector is shown";
        EXPECT_TRUE(steps[i]["says"].get<std::string>().starts_with(shown[i].says)) << steps[i]["says"];
    }
    // The page hook itself types "noah" before the tap that files the photo under Zara Ahmed and
    // does not clear it, so an empty field can only come from the page's answer to that tap.
    EXPECT_EQ(report["searchAtUndo"], "empty") << "the search left from the names lesson hid the moved photo";
    // Asks for four things together within the wait: the tile is filed under subject:107, it is
    // picked, it lies wholly between the top and bottom of the list, and Remove Name is drawn.
    // Running out of time gives false, not a fault, so the later lessons are still played.
    EXPECT_EQ(report["undoInSight"], true) << "the photo moved to Zara Ahmed is not in view and picked";
    // If no new notice comes in time, the page hook reports the one still shown, so a failure here
    // prints the old text.
    EXPECT_EQ(report["noticeAfterRemove"], "Removed the name from the photo.");
    // "none" stands for no notice text. If a notice stays up, its own words are reported in place
    // of it.
    EXPECT_EQ(report["noticeAfterMove"], "none") << "a notice of an earlier move stays up";
    EXPECT_EQ(report["focusAfterMove"], "list") << "the Move to sheet leaves the focus where the keys work";
    EXPECT_TRUE(report["keyClosed"].get<bool>()) << "the inspector's key puts it away";
    // The photo is picked again before the first key press, because a move drops the pick. Without
    // that the photo tab would not be the last one shown.
    EXPECT_EQ(report["keyOpened"], "inspector-tab-photo") << "and brings it back on its last tab";

    // The codes written and the upload made through the finish bar and the
    // upload sheet, answered in the page.
    EXPECT_EQ(report["question"], "Write access codes into 13 physical files across the attached folders?");
    // The page hook waits for a message containing "now carr", which fits both "carry" and
    // "carries". A wait that runs out does not give a string.
    EXPECT_TRUE(report["written"].is_string());
    // The page hook waits only for a label that begins with "Upload to"; the full label is settled
    // here.
    EXPECT_EQ(report["face"], "Upload to GotPhoto…");
    EXPECT_EQ(report["albums"], nlohmann::json::parse(R"(["Grade 1"])"));
    EXPECT_TRUE(report["sheetClosed"].get<bool>());
    EXPECT_EQ(report["faceAfter"], "Uploaded");
    // The names in the uploads list are joined with "|", so this equality also means that a single
    // named upload is listed. A second would read as "first|second".
    EXPECT_EQ(report["uploads"], "Willow Creek Elementary");
    EXPECT_FALSE(report["fixBand"].get<bool>()) << "nothing to fix after a practice upload";
    // Read from the page's local storage once the step there is "done", so this covers what is
    // kept between visits and not just what is drawn.
    EXPECT_EQ(report["stored"], nlohmann::json::parse(R"({"step":"done","wrong":null})"));
    const auto& done = report["storedDone"];
    EXPECT_EQ(done["pressed"], 1);
    EXPECT_TRUE(done["written"].get<bool>());
    // Only the last place counts. The photo went to subject:108, back by Undo, to subject:107, to
    // no name, and to subject:107 again.
    EXPECT_EQ(done["moves"]["IMG_2047.JPG"], "subject:107");
    // Kept apart from the moves, so the upload is shown to carry the photo under the name it had
    // at the end and not under an earlier one.
    EXPECT_EQ(done["sent"]["IMG_2047.JPG"], "subject:107");
    // The finished address is refused: the page stays.
    EXPECT_TRUE(report["afterwards"].get<std::string>().starts_with("app://localhost/index.html#practice&"));
    EXPECT_TRUE(gone) << "Exit Practice closes the window";

    // Read after run() has returned. A missing file gives an empty string, which fails the
    // comparison below without throwing.
    std::ifstream guide(data.path() / "app.zev.desktop" / "Guide");
    std::string kept((std::istreambuf_iterator<char>(guide)), {});
    // Compared as raw text, so the order of the keys and the lack of a closing newline count too.
    // `finished` is true although the navigation to the finished address was refused: the shell
    // takes the request itself as the signal.
    EXPECT_EQ(kept, R"({"opened":true,"finished":true,"declined":false})");
}

}  // namespace
}  // namespace zev::shell
