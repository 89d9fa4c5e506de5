// A job's clock calibration in WebKitGTK against the loopback platform and
// relay, through the real back end and a private keyring: once the picture
// day's photos are scanned, the calibration section shows both cameras
// calibrated with their offsets; setting aside every clock-screen photo of
// one camera leaves it uncalibrated with the readings that need a look; and
// a photo of that camera picked by hand, which shows no code, calibrates it
// again from the time typed off the phone's clock. While it is
// uncalibrated, "Show calibration" under Not matched opens the section at
// its row.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

// Drives the whole scenario from inside the page and gathers what it sees in `out`, which is
// posted as one JSON message at the end; the test only checks that report after `run` returns. The
// window.__…__ values it reads are set by scripts the test adds. Each "step:" post names the stage
// reached, so a run that stalls can say where. Steps build on each other: the typed calibration
// needs the camera left uncalibrated by the set-aside loop. A thrown error ends the steps but
// still posts a report, with `fault`, the panel as it stood and the first console errors.
constexpr const char* page_hook = R"js(
// The page's own faults, to name in a failed run.
const consoleErrors = [];
{ const original = console.error; console.error = (...a) => { consoleErrors.push(a.map((x) => String(x) + " " + String(x && x.stack)).join(" ").slice(0, 1500)); original(...a); }; }
window.addEventListener("load", async () => {
  const { post, until, $, $$, type, text, shot, frames, scrollList, openTheJob, dropThePhotos, unfoldCalibration } = window.zevSteps(40);
  const canon = window.__CANON__;
  const rows = () => $$(`.calib-row[data-body="${canon}"]`);
  const reading = (row) => ({
    lead: text(row.querySelector(".offset")).slice(0, text(row.querySelector(".offset")).length - (text(row.querySelector(".runs"))?.length ?? 0)),
    runs: text(row.querySelector(".runs")),
    basis: text(row.querySelector(".basis")),
    look: row.classList.contains("look"),
  });
  const panel = () => ({
    tally: $$(".calib summary .tally").map(text),
    rows: $$(".calib-row").map((r) => ({ body: r.dataset.body, ...reading(r) })),
  });
  const idle = () => $(".calib") && !$(".calib-row.decoding") && !$("dialog[open]");
  // The first act labelled `label` among the camera's rows.
  const act = (label) => rows().map((r) => $$("button", r).find((b) => text(b) === label)).find(Boolean);
  // Pressed as a person presses, with the pointer through the X server.
  const press = (el) => window.zevPress.press(el);
  const unfold = unfoldCalibration;
  const out = {};
  try {
    await openTheJob();

    post("step:scan");
    dropThePhotos();
    // The sheet read once the scan has ended has both cameras' every pass.
    await until(() => !$(".scanband") && $$(".calib-row .runs").length === 4);
    // Folded, as nothing needs a look; unfolded by its summary.
    await unfold();
    out.calibrated = panel();
    out.open = !!$(".calib[open]");
    await shot("calibration-calibrated");

    // Every clock-screen photo of the first camera set aside, pass by pass.
    const found = () => rows().filter((r) => $$("button", r).some((b) => text(b) === "Change…"));
    out.setAside = [];
    for (let n = 0; found().length > 0 && n < 4; n++) {
      post("step:set-aside-" + n);
      const before = found().length;
      await press($$("button", found()[0]).find((b) => text(b) === "Change…"));
      const grid = await until(() => $("dialog[open].picking .pick-grid"));
      for (const cell of $$("[role=option][aria-selected=true]", grid)) await press(cell);
      await until(() => !$("dialog[open].picking [role=option][aria-selected=true]"));
      if (n === 0 && window.__SHOTS__) {
        await until(() => $$("img", grid).every((i) => i.complete && i.naturalWidth > 0));
        await shot("calibration-pick");
      }
      await press(await until(() => { const b = $("dialog[open].picking button.primary"); return b && !b.disabled && b; }));
      out.setAside.push(await until(() => { const t = text($(".live[role=status]")); return t && t.includes("set aside") && !out.setAside.includes(t) && t; }));
      await until(() => idle() && found().length < before);
    }
    out.uncalibrated = panel();
    await shot("calibration-uncalibrated");

    // Its photos wait on its clock under Not matched; "Show calibration"
    // there unfolds the section at the camera's row and focuses its act.
    post("step:show-calibration");
    // The fold's toggle event reaches the page after the press: it is heard
    // here after the page's own listener.
    let folded = false;
    $(".calib").addEventListener("toggle", () => { folded = true; }, { once: true });
    await press($(".calib summary"));
    // The page takes the fold in on its next render, drawn by the frame after.
    await until(() => !$(".calib[open]") && folded);
    await frames();
    await scrollList($(".jobpage-list"), 0);
    const show = await until(() => $$(".not-matched-camera button").find((b) => text(b) === "Show calibration"));
    out.waiting = text(show.closest(".not-matched-camera"));
    out.showLabel = show.getAttribute("aria-label");
    await press(show);
    const landed = await until(() => $(".calib[open]") && document.activeElement?.closest(".calib-row"));
    const list = $(".jobpage-list").getBoundingClientRect();
    const box = landed.getBoundingClientRect();
    out.shownAt = { body: landed.dataset.body, look: landed.classList.contains("look"), focused: text(document.activeElement), inView: box.top >= list.top && box.bottom <= list.bottom };
    await shot("calibration-shown-at-camera");

    // A photo near the first pass that shows no code: picked, then read by eye.
    post("step:pick-by-hand");
    const searched = rows().find((r) => text(r.querySelector(".basis")).startsWith("Looked at the"));
    await press($$("button", searched).find((b) => text(b) === "Pick the Photos…"));
    const grid = await until(() => $("dialog[open].picking .pick-grid"));
    const times = window.__PHONE_TIMES__;
    const labels = $$("[role=option]", grid).map((c) => c.getAttribute("aria-label"));
    out.picked = labels.find((l) => times[l] && !window.__SCREENS__.includes(l)) ?? labels.join(" ");
    await press($$("[role=option]", grid).find((c) => c.getAttribute("aria-label") === out.picked));
    await press(await until(() => { const b = $("dialog[open].picking button.primary"); return b && !b.disabled && b; }));
    post("step:read-by-eye");
    const sheet = await until(() => $("dialog[open].reading"));
    out.readTitle = text(sheet.querySelector("#read-title"));
    out.readLede = text(sheet.querySelector(".lede"));
    // The language the time field lays out its hours in.
    out.language = navigator.language;
    type(sheet.querySelector("#shown-time"), times[out.picked]);
    // The phone chosen in the field's own menu, its item pressed once the
    // menu is up (the test's "choose:" answers that).
    const phone = sheet.querySelector("#whose-phone");
    const option = $$("option", phone).find((o) => o.value === window.__CANON_PHONE__);
    if (!option) throw new Error("no choice of the camera's phone: " + $$("option", phone).map(text).join(", "));
    post("step:choose-phone");
    await press(phone);
    await window.webkit.messageHandlers.zevAsk.postMessage("choose:" + option.text);
    await until(() => phone.value === window.__CANON_PHONE__);
    out.phone = text(phone.selectedOptions[0]);
    out.would = text(await until(() => sheet.querySelector(".would")));
    await shot("calibration-read-by-eye");
    await press(sheet.querySelector("button.primary"));
    out.keptSaid = await until(() => { const t = text($(".live[role=status]")); return t && t.includes(" kept: ") && t; });
    await until(() => idle() && rows().some((r) => text(r.querySelector(".basis"))?.includes("typed by eye")));
    out.typed = panel();
    await shot("calibration-typed");
  } catch (e) {
    out.fault = String(e) + " " + (e && e.stack);
    out.panel = $(".calib") ? panel() : null;
    out.errors = consoleErrors.slice(0, 3);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// "HH:MM:SS" of an instant in UTC milliseconds.
std::string clock_text(std::int64_t ms) {
    // The remainder is taken twice because % keeps the sign in C++: for -1000 ms the first gives
    // -1000, adding a day gives 86,399,000, and the result reads 23:59:59. An instant moved before
    // 1970 or across midnight by a zone shift therefore still gives a time of day. Parts of a
    // second are dropped, not rounded.
    const std::int64_t day_ms = 86'400'000;
    const std::int64_t s = (((ms % day_ms) + day_ms) % day_ms) / 1000;
    char buffer[16];
    // For 3661 s: 3661 / 3600 is 1, 3661 / 60 % 60 is 61 % 60 = 1, and 3661 % 60 is 1, giving
    // 01:01:01.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return buffer;
}

// The signed seconds of a row's offset lead ("−90.4 s", "+40.1 s").
double lead_seconds(const nlohmann::json& row) {
    std::string lead = row["lead"].get<std::string>();
    // The page writes the true minus sign, U+2212, which std::stod does not take as a sign. It is
    // three bytes in UTF-8, so the cut below uses minus.size() and not 1.
    const std::string minus = "\u2212";
    double sign = 1;
    if (lead.starts_with(minus)) {
        sign = -1;
        lead = lead.substr(minus.size());
    } else if (lead.starts_with("+")) {
        lead = lead.substr(1);
    }
    // stod stops at the first character that is not part of the number, so "90.4 s" reads as 90.4
    // and the unit needs no stripping. A lead with no number, such as "No photo of the screen
    // found", makes it throw, so this is for calibrated rows only.
    return sign * std::stod(lead);
}

// The list a choice field pops up (WebKitGTK draws it as a tree view in a
// pop-up window of its own), once it is on screen; or null.
GtkTreeView* choice_list_on_screen() {
    GtkWidget* found = nullptr;
    // The list itself belongs to the caller and is freed below, but the windows in it are
    // borrowed. The result is borrowed too, and lasts only as long as the pop-up does.
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next) {
        auto* window = GTK_WIDGET(l->data);
        // Being mapped and of the pop-up type rules out the application's ordinary windows, which
        // are also toplevels.
        if (!gtk_widget_get_mapped(window) || gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP)
            continue;
        GtkWidget* tree = testing::find_widget_of(window, GTK_TYPE_TREE_VIEW);
        if (tree && gtk_widget_get_mapped(tree)) found = tree;
    }
    g_list_free(all);
    return found ? GTK_TREE_VIEW(found) : nullptr;
}

// The path of the row of `tree` one of whose text columns reads `text`; or null.
GtkTreePath* row_reading(GtkTreeView* tree, const std::string& text) {
    GtkTreeModel* model = gtk_tree_view_get_model(tree);
    GtkTreeIter at;
    // A tree with no model yet counts as having no rows. The walk takes the top-level rows in
    // order and does not go down into children; the first row that matches wins.
    for (bool more = model && gtk_tree_model_get_iter_first(model, &at); more;
         more = gtk_tree_model_iter_next(model, &at)) {
        for (int column = 0; column < gtk_tree_model_get_n_columns(model); ++column) {
            // gtk_tree_model_get writes a value of the column's own type through the pointer, so a
            // column of another type must be skipped before a gchar* is offered for it.
            if (gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING) continue;
            gchar* value = nullptr;
            // A string column is handed out as a fresh copy, or null for an unset cell, so it is
            // compared before being freed and the comparison checks for null. The -1 ends the
            // argument list.
            gtk_tree_model_get(model, &at, column, &value, -1);
            const bool same = value && text == value;
            g_free(value);
            // The path is newly allocated and the caller must release it with gtk_tree_path_free.
            if (same) return gtk_tree_model_get_path(model, &at);
        }
    }
    return nullptr;
}

// Answers the page's "choose:TEXT" (a choice field just pressed): once the
// field's list is up, its row TEXT is pressed with the pointer, looked for
// at the loop's 50 ms tick for at most 20 s. Every other ask goes to the
// hook already set.
void answer_choices(TestNeeds& hooks) {
    // The earlier hook is moved into the new closure before the assignment replaces it, so the two
    // form a chain. The earlier hook may be empty, which is why it is tested before being called.
    hooks.on_page_ask = [others = std::move(hooks.on_page_ask)](App& app, const std::string& message,
                                                                std::function<void()> reply) {
        if (!message.starts_with("choose:")) {
            if (others) others(app, message, std::move(reply));
            return;
        }
        // One wait lives on the heap for each ask, since it must outlast this call. The timeout
        // source owns it and its destroy function deletes it, once the callback has returned
        // G_SOURCE_REMOVE.
        struct Wait {
            std::string wanted;
            std::function<void()> reply;
            int ticks = 0;
        };
        // Polling from the main loop keeps GTK's calls on the main thread and lets the loop go on
        // drawing the list being waited for; a blocking wait here would keep it from ever
        // appearing.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 50,
            [](gpointer data) -> gboolean {
                auto* wait = static_cast<Wait*>(data);
                // Looked up afresh at each tick, as the pop-up may be replaced or closed between
                // two ticks and a kept pointer would dangle.
                GtkTreeView* tree = choice_list_on_screen();
                GtkTreePath* path = tree ? row_reading(tree, wait->wanted) : nullptr;
                GdkRectangle cell{};
                // With no column given, only the y and height of the cell are filled in. The
                // height stays 0 while the row is not displayed, so finding the row's text is not
                // enough to press it.
                if (path) gtk_tree_view_get_cell_area(tree, path, nullptr, &cell);
                if (path) gtk_tree_path_free(path);
                if (!path || cell.height <= 0) {
                    // 400 ticks of 50 ms make the 20 s: the first 399 misses keep the source and
                    // the 400th gives up.
                    if (++wait->ticks < 400) return G_SOURCE_CONTINUE;
                    ADD_FAILURE() << "no row " << wait->wanted << " came up in the field's list";
                    // Answered even on failure, so the page stops awaiting and moves on to its own
                    // check of the field's value.
                    wait->reply();
                    return G_SOURCE_REMOVE;
                }
                int x = 0, y = 0, in_top_x = 0, in_top_y = 0, origin_x = 0, origin_y = 0;
                // The cell area is in the coordinates of the tree's inner window, which leave out
                // headers and scrolling, so it is converted to the widget's first. The height
                // aimed at is the middle of the row: y 40 and height 20 give 50.
                gtk_tree_view_convert_bin_window_to_widget_coords(tree, 0, cell.y + cell.height / 2, &x, &y);
                GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(tree));
                // Across, the middle of the whole tree is used, as the cell area carries no width
                // here.
                gtk_widget_translate_coordinates(GTK_WIDGET(tree), top,
                                                 gtk_widget_get_allocated_width(GTK_WIDGET(tree)) / 2, y, &in_top_x,
                                                 &in_top_y);
                // The press needs a place on the screen, so the window's origin is added: an
                // origin of 300, 200 and a point at 60, 50 in the window give 360, 250.
                gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
                // The callback holds its own copies of the reply and the text because the wait is
                // deleted when this source ends, which may come before the press is reported.
                testing::press_on_screen(origin_x + in_top_x, origin_y + in_top_y,
                                         [reply = wait->reply, wanted = wait->wanted](bool pressed) {
                                             if (!pressed) ADD_FAILURE() << "the row " << wanted << " was not pressed";
                                             reply();
                                         });
                return G_SOURCE_REMOVE;
            },
            new Wait{message.substr(7), std::move(reply)}, [](gpointer data) { delete static_cast<Wait*>(data); });
    };
}

// Runs in three stages: the loopback servers, photos and page scripts are prepared, `run` blocks
// until the shell quits, and the report the page left is checked. The servers, the data folder,
// `page` and `busy` are locals that must outlive `run`, so they are declared ahead of it.
TEST(JobCalibration, CalibratedUncalibratedAndTypedByEye) {
    // A machine on the C locale, as a fresh Debian is: the page's words draw
    // a 12-hour clock, and so must the sheet's time field.
    ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
    // LC_ALL outranks LANG where both are consulted; setting both keeps the developer's own
    // language from reaching code that reads LANG alone. Both must be set before `run` starts the
    // toolkit.
    ASSERT_EQ(setenv("LANG", "C.UTF-8", 1), 0);
    keychain::testing::PrivateKeyring keyring;
    // The checks below rest on this plan: file names such as IMG_0001.JPG, the order of the
    // cameras and their offsets of about 90 s and 40 s. Changing the seed or the counts may call
    // for changing them too.
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    // What the first camera's phone showed when each of its photos was
    // taken, as somebody reading its clock would type it.
    const testing::DayCamera& canon = day.cameras[0];
    const testing::DayPhone& canon_phone = day.phones[canon.phone];
    // Made explicitly an object and an array because a default json value dumps as null when
    // nothing is added, and the page calls `includes` on the list.
    nlohmann::json phone_times = nlohmann::json::object();
    nlohmann::json screens = nlohmann::json::array();
    for (const auto& photo : day.photos) {
        if (photo.camera != 0) continue;
        // A screen photo is listed here and still gets its time below, so the page needs this list
        // to tell which of the timed photos show a code.
        if (photo.kind == testing::DayPhoto::Kind::screen) screens.push_back(photo.file);
        // The zone shift turns the phone's UTC instant into what its clock face showed: with a
        // zone of -300 minutes, 15:00:00 UTC becomes 10:00:00.
        phone_times[photo.file] = clock_text(photo.phone_utc_ms + std::int64_t{canon_phone.zone_minutes} * 60'000);
    }

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    directory_testing::FakeZev relay;
    // The phones' logs come from the relay, whole, on the first ask.
    std::vector<directory_testing::MailboxRow> logs;
    for (const auto& [device, bytes] : day.journals) logs.push_back({.device = device.text, .bytes = bytes});
    // The handler keeps its own copy of the logs. An ask with a non-empty `after` has had them
    // already and gets a page with no rows, so nothing is delivered twice.
    relay.serve_mailbox([logs](const directory_testing::MailboxAsk& ask) {
        const bool first = ask.after.empty();
        return directory_testing::MailboxAnswer{
            200, directory_testing::mailbox_page("e1", "c1", true, first ? logs : decltype(logs){})};
    });
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    // dump() quotes and escapes the value, and its JSON is also a valid JavaScript literal. The
    // hook reads these values only after the page's load event, when every script has run.
    hooks.page_scripts.push_back("window.__CANON__ = " + nlohmann::json(canon.serial).dump() + ";");
    hooks.page_scripts.push_back("window.__CANON_PHONE__ = " + nlohmann::json(canon_phone.device.text).dump() + ";");
    hooks.page_scripts.push_back("window.__PHONE_TIMES__ = " + phone_times.dump() + ";");
    hooks.page_scripts.push_back("window.__SCREENS__ = " + screens.dump() + ";");
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    testing::watch_page(hooks, page, 180);
    // Wraps whatever `on_page_ask` holds at this point, so anything set later must pass on asks it
    // does not know, or the "choose:" answers are lost.
    answer_choices(hooks);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    // Expected and not asserted, so that a timed-out run also goes on to show the report, if there
    // is one.
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    SCOPED_TRACE(report.dump(2));
    ASSERT_FALSE(report.is_null());
    // Must stop the test here: a fault leaves out the keys of later steps, and reading a missing
    // key from a const json value is undefined.
    ASSERT_FALSE(report.contains("fault"));

    // Both cameras calibrated at every pass of their phones, with their offsets.
    const auto rows_of = [&](const nlohmann::json& panel, const std::string& body) {
        std::vector<nlohmann::json> rows;
        for (const auto& row : panel["rows"])
            if (row["body"] == body) rows.push_back(row);
        return rows;
    };
    const nlohmann::json& calibrated = report["calibrated"];
    // The tally has a single entry while all is well; a second one appears once a reading needs a
    // look.
    EXPECT_EQ(calibrated["tally"], nlohmann::json::array({"2 cameras on 1 day, all calibrated"}));
    EXPECT_TRUE(report["open"].get<bool>());
    const std::string nikon = day.cameras[1].serial;
    // Two cameras with two passes each make the four rows the page waited for before it took this
    // picture.
    ASSERT_EQ(rows_of(calibrated, canon.serial).size(), 2u);
    ASSERT_EQ(rows_of(calibrated, nikon).size(), 2u);
    for (const auto& row : rows_of(calibrated, canon.serial)) {
        // The lead is what must be added to the camera's time, so a fast camera has a negative
        // one. The tolerance allows 88.5 to 91.5 s, which is why the words below may begin with
        // either "1 min 2" or "1 min 3".
        EXPECT_NEAR(lead_seconds(row), -90.0, 1.5) << row.dump();
        EXPECT_TRUE(row["runs"].get<std::string>().starts_with("Camera 1\u00a0min 3") ||
                    row["runs"].get<std::string>().starts_with("Camera 1\u00a0min 2"))
            << row.dump();
        EXPECT_TRUE(row["runs"].get<std::string>().ends_with(" fast")) << row.dump();
        EXPECT_FALSE(row["look"].get<bool>());
    }
    for (const auto& row : rows_of(calibrated, nikon)) {
        EXPECT_NEAR(lead_seconds(row), 40.0, 1.5) << row.dump();
        EXPECT_TRUE(row["runs"].get<std::string>().ends_with(" slow")) << row.dump();
    }

    // Its screens set aside, the first camera is calibrated nowhere and wants a look.
    ASSERT_EQ(report["setAside"].size(), 2u);
    EXPECT_EQ(report["setAside"][0], "IMG_0001.JPG, IMG_0002.JPG and IMG_0003.JPG set aside.");
    const nlohmann::json& uncalibrated = report["uncalibrated"];
    ASSERT_EQ(uncalibrated["tally"].size(), 2u);
    EXPECT_EQ(uncalibrated["tally"][1], "1 reading needs a look");
    // Without this an empty list would let the loop below pass having checked nothing.
    ASSERT_FALSE(rows_of(uncalibrated, canon.serial).empty());
    for (const auto& row : rows_of(uncalibrated, canon.serial)) {
        // The hook cuts the length of the `.runs` text off the end of the offset; with no such
        // text it cuts nothing, so the lead is the whole sentence.
        EXPECT_EQ(row["lead"], "No photo of the screen found");
        EXPECT_TRUE(row["runs"].is_null());
        EXPECT_TRUE(row["look"].get<bool>());
    }
    // Setting aside one camera's photos must leave the other camera's rows in place.
    EXPECT_EQ(rows_of(uncalibrated, nikon).size(), 2u);

    // Under Not matched its photos wait on its clock, and Show calibration
    // lands on its first row, in view, with the row's act focused.
    EXPECT_TRUE(report["waiting"].get<std::string>().ends_with(
        " from the " + canon.model + " are not matched until its clock is calibrated. Show calibration"))
        << report["waiting"];
    EXPECT_EQ(report["showLabel"], "Show calibration for the " + canon.model);
    const nlohmann::json& shown_at = report["shownAt"];
    EXPECT_EQ(shown_at["body"], canon.serial);
    EXPECT_TRUE(shown_at["look"].get<bool>());
    EXPECT_EQ(shown_at["focused"], "Pick the Photos\u2026");
    EXPECT_TRUE(shown_at["inView"].get<bool>());

    // A photo of it that shows no code, read by eye against its phone's clock.
    const std::string picked = report["picked"].get<std::string>();
    // When no photo qualifies, the hook reports all the labels joined together, so the lookup
    // fails here and the message shows what was on offer. It also guards the dereference on the
    // next line.
    ASSERT_NE(day.photo(picked), nullptr) << picked;
    EXPECT_EQ(day.photo(picked)->camera, 0u);
    EXPECT_EQ(report["readTitle"], "Read the time off the screen");
    // The web view is handed US English for the C locale; left to itself
    // it reads "C.UTF-8" as a language "C", whose time field is 24-hour.
    EXPECT_EQ(report["language"], "en-US");
    EXPECT_EQ(report["readLede"], "The code in " + picked +
                                      " could not be read. If the clock on the phone's screen is legible, type what "
                                      "it shows.");
    // The menu names an unknown phone by the last six characters of its id: one ending in 7f3a9c
    // reads "…7f3a9c". The id must have at least six characters, or substr throws.
    EXPECT_EQ(report["phone"], "A phone not named in this job (\u2026" +
                                   canon_phone.device.text.substr(canon_phone.device.text.size() - 6) + ")");
    EXPECT_TRUE(report["would"].get<std::string>().starts_with("Camera 1\u00a0min ")) << report["would"];
    EXPECT_TRUE(report["keptSaid"].get<std::string>().starts_with(picked + " kept: camera 1\u00a0min "));
    std::vector<nlohmann::json> typed;
    for (const auto& row : rows_of(report["typed"], canon.serial))
        if (row["basis"].get<std::string>().ends_with("typed by eye")) typed.push_back(row);
    // The camera may still have other rows that were not typed, so only those with the typed basis
    // are counted, and one photo read by eye must give exactly one.
    ASSERT_EQ(typed.size(), 1u) << report["typed"].dump();
    // The typed time has whole seconds only, so it can fall almost 1 s short of the phone's
    // instant; the 1.5 s tolerance leaves room for that.
    EXPECT_NEAR(lead_seconds(typed[0]), -90.0, 1.5);
    EXPECT_TRUE(typed[0]["runs"].get<std::string>().ends_with(" fast"));
}

}  // namespace
}  // namespace zev::shell
