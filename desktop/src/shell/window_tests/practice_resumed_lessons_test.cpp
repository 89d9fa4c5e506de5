// A practice taken up again with Resume in the real practice window, at each
// kept step before the lesson that shows a photo's details, at that lesson
// and at the lessons on the photo after it: the inspector is beside the
// names as the lessons left it, the lessons are done the ways their
// sentences say, with presses and keys through the X server (a name picked,
// a photo double-clicked, Return on a photo, Nearby taps, Remove Name, Move
// to…), and the lesson moves on. The View menu's items that the practice
// page answers itself are live in the practice window (Show Hidden Photos,
// which it does not answer, stays dimmed), and View > Show Inspector pressed
// there puts the inspector away.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/close_after.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/window_closing.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// The steps kept before each opening of the practice window, in order.
constexpr const char* kept_steps[] = {"match", "attention", "attention", "move", "undo", "again"};

// Before the practice page's own scripts: each opening of the practice
// window finds the next kept step stored, half an hour into its practice,
// with the unplaced photo where the lessons before it leave it: under Zara
// Ahmed for the undo lesson, back under Not matched for the one after.
constexpr const char* kept_script = R"js(
if (location.hash.startsWith("#practice&")) {
  const opening = Number(localStorage.getItem("zev-test.opening") ?? "0");
  localStorage.setItem("zev-test.opening", String(opening + 1));
  const step = window.__KEPT__[opening];
  window.__OPENING__ = opening;
  const startedAtMs = Date.now() - 30 * 60_000;
  const moved = (to) => ({ moves: { "IMG_2047.JPG": to }, movedAt: { "IMG_2047.JPG": startedAtMs + 60_000 } });
  const done = { undo: moved("subject:107"), again: moved(null) }[step] ?? {};
  if (step)
    localStorage.setItem("app.zev.practice", JSON.stringify({ startedAtMs, lesson: { step, wrong: null }, done }));
}
)js";

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  if (!location.hash.startsWith("#practice&")) {
    // The main window opens the practice once for each kept step, each once
    // the one before has reported and closed.
    try {
      for (let i = 0; i < window.__KEPT__.length; i++) {
        await window.__ZEV_IPC__.invoke("open_practice", {});
        await window.webkit.messageHandlers.zevAsk.postMessage("closed");
      }
      window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify({ from: "main" }));
    } catch (e) {
      window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify({ from: "main", fault: String(e) }));
    }
    return;
  }
  const { post, until, $, $$, type, text } = window.zevSteps(30);
  const { press: pressEl, keys } = window.zevPress;
  const stage = ".practice main.stage";
  const ODD = "IMG_2047.JPG";
  const says = () => text($(".practice-says"));
  const tab = () => ($("aside.inspector") ? ($("aside.inspector [role=tab][aria-selected=true]")?.id ?? "none") : null);
  const out = { opening: window.__OPENING__, kept: window.__KEPT__[window.__OPENING__], shown: [] };
  const press = async (label) => {
    const button = $$(".practice button").find((b) => text(b) === label);
    if (!button) throw new Error("no button " + label + " beside " + says());
    await pressEl(button);
  };
  // The sentence shown once it begins with `start`, with the job page's
  // names drawn beside it, and the inspector's tab then.
  const shows = async (start) => {
    const seen = await until(() => says()?.startsWith(start) && $$(`${stage} .subject[data-subject]`).length > 0 && says(), 20);
    out.shown.push({ says: seen ?? "no " + start + " (" + says() + ")", inspector: tab() });
    if (!seen) throw new Error("the lesson did not show " + start);
  };
  const names = "Pick Noah Williams in the list.";
  const details = "One photo is under Not matched";
  const compare = "Compare it with the other photos.";
  const undo = "A photo can always be moved again.";
  const again = "Now give the photo Zara Ahmed's name again.";
  const keysLesson = "You can also work from the keyboard.";
  const inspectorButton = (label) => until(() => $$(".inspector button").find((b) => text(b) === label && !b.disabled));
  const nearby = (key) => until(() => { const b = $(`.inspector .nearby-row[data-key="${key}"]`); return b && !b.disabled && b; });
  const odd = () => until(() => $(`${stage} .not-matched .frame[data-photo="${ODD}"]`));
  try {
    await until(() => says());
    out.asked = says();
    await press("Resume");
    if (out.opening === 0) {
      await shows(names);
      // View > Show Inspector pressed in the practice window's own bar.
      await window.webkit.messageHandlers.zevAsk.postMessage("menu:inspector");
      out.afterMenu = (await until(() => tab() === null && "away", 10)) ?? tab();
      // Noah Williams picked in the list, found by name.
      type($("#find-a-subject"), "noah");
      const noah = await until(() => $$(`${stage} .subject[data-subject]`).length === 1 && $(`${stage} .subject[data-subject='subject:104']`));
      await pressEl(noah.querySelector(".who") ?? noah);
      await shows(details);
      type($("#find-a-subject"), "");
      // "Double-click that photo".
      await pressEl(await odd(), { clicks: 2 });
    } else if (out.opening === 1) {
      await shows(details);
      await pressEl(await odd(), { clicks: 2 });
    } else if (out.opening === 3) {
      // "Under Nearby taps, press Zara Ahmed."
      await shows(compare);
      await pressEl(await nearby("subject:107"));
      await shows(undo);
    } else if (out.opening === 4) {
      // "choose Remove Name"
      await shows(undo);
      await pressEl(await inspectorButton("Remove Name"));
      await shows(again);
    } else if (out.opening === 5) {
      // The photo given Zara Ahmed's name with Move to….
      await shows(again);
      await pressEl(await inspectorButton("Move to…"));
      const find = await until(() => $("dialog.moving[open] #move-to-name"));
      type(find, "Zara Ahmed");
      await until(() => text($("dialog.moving [role=option][aria-selected=true] .lead")) === "Zara Ahmed");
      if (document.activeElement !== find) await pressEl(find);
      await keys("Return");
      await shows(keysLesson);
    } else {
      await shows(details);
      // "or press Return on it": the window given the keyboard (a key that
      // does nothing), the photo's frame reached (as the arrow keys reach
      // it), then Return typed on it.
      await keys("shift");
      (await odd()).focus();
      const heard = (e) => { if (e.key === "Enter") out.returnOn = e.target?.dataset?.photo ?? e.target?.tagName ?? null; };
      window.addEventListener("keydown", heard, true);
      await keys("Return");
    }
    if (out.opening < 3) {
      await shows(compare);
      out.photo = text($("#photo-head"));
    }
  } catch (e) {
    out.fault = String(e);
  }
  await window.zevPress.settle();
  post(JSON.stringify(out));
  await press("Exit Practice");
});
)js";

// Whether each of `titles` in the View menu of `window`'s bar is live.
nlohmann::json view_items_live(GtkWidget* window, const std::vector<std::string>& titles) {
    nlohmann::json live = nlohmann::json::object();
    GtkWidget* bar = window ? testing::find_menu_bar(window) : nullptr;
    GtkWidget* view = bar ? testing::menu_item_titled(bar, "View") : nullptr;
    GtkWidget* menu = view ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(view)) : nullptr;
    for (const std::string& title : titles) {
        GtkWidget* item = menu ? testing::menu_item_titled(menu, title) : nullptr;
        live[title] = item ? nlohmann::json(gtk_widget_is_sensitive(item) != FALSE) : nlohmann::json();
    }
    return live;
}

TEST(PracticeResumed, EachLessonIsDoneAsItsSentenceSays) {
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    testing::BusyWatch busy;
    TestNeeds hooks;
    nlohmann::json kept = nlohmann::json::array();
    for (const char* step : kept_steps) kept.push_back(step);
    hooks.page_scripts.push_back("window.__KEPT__ = " + kept.dump() + ";");
    hooks.page_scripts.push_back(kept_script);
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // A page that stops answering ends the run instead of holding it.
    testing::close_windows_after(hooks, 280, {"practice", "main"});
    std::vector<nlohmann::json> openings;
    std::vector<bool> closed;
    bool main_done = false;
    nlohmann::json view_live;
    bool menu_pressed = false;
    std::function<void()> main_waits;
    int closes_unanswered = 0;
    auto answer_main = [&] {
        if (!main_waits || closes_unanswered == 0) return;
        --closes_unanswered;
        std::exchange(main_waits, nullptr)();
    };
    hooks.on_page_ask = [&](App&, const std::string& message, std::function<void()> reply) {
        if (message == "closed") {
            main_waits = std::move(reply);
            answer_main();
        } else if (message == "menu:inspector") {
            GtkWidget* practice = testing::window_labelled("practice");
            view_live = view_items_live(practice, {"Show Inspector", "Zoom In", "Zoom Out", "Show Hidden Photos"});
            busy.step(message);
            // A dimmed item is not pressed: its menu would stay up over the page.
            if (view_live["Show Inspector"] != true) {
                reply();
                return;
            }
            testing::press_menu_path(practice, {"View", "Show Inspector"},
                                     [&menu_pressed, reply = std::move(reply)](bool pressed) {
                                         menu_pressed = pressed;
                                         reply();
                                     });
        }
    };
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message.starts_with("step:")) return;
        auto report = nlohmann::json::parse(message);
        if (report.contains("from")) {
            main_done = !report.contains("fault");
            app.close_window("main");
            return;
        }
        openings.push_back(report);
        testing::when_closed(app, "practice", [&](bool gone) {
            closed.push_back(gone);
            ++closes_unanswered;
            answer_main();
        });
    };

    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    ASSERT_EQ(openings.size(), std::size(kept_steps)) << nlohmann::json(openings).dump(1);
    SCOPED_TRACE(nlohmann::json(openings).dump(1));
    EXPECT_TRUE(main_done);
    EXPECT_EQ(closed, std::vector<bool>(std::size(kept_steps), true)) << "Exit Practice closes the window each time";

    // The items the practice page answers are live in its window; the one
    // it does not answer stays dimmed.
    EXPECT_EQ(view_live, nlohmann::json::parse(
                             R"({"Show Inspector":true,"Zoom In":true,"Zoom Out":true,"Show Hidden Photos":false})"));
    EXPECT_TRUE(menu_pressed) << "View > Show Inspector could not be pressed in the practice window";

    // Each opening: the lessons it drew after Resume, each with the
    // inspector's tab (null while it is away, empty where any tab will do: a
    // moved photo's pick drops for a moment while it changes rows), and the
    // photo shown last on the details lesson's openings.
    struct Shown {
        const char* says;
        const char* inspector;
    };
    const std::vector<std::vector<Shown>> expected = {
        {{"Pick Noah Williams", "inspector-tab-subject"},
         {"One photo is under Not matched", nullptr},
         {"Compare it with the other photos.", "inspector-tab-photo"}},
        {{"One photo is under Not matched", "inspector-tab-subject"},
         {"Compare it with the other photos.", "inspector-tab-photo"}},
        {{"One photo is under Not matched", "inspector-tab-subject"},
         {"Compare it with the other photos.", "inspector-tab-photo"}},
        {{"Compare it with the other photos.", "inspector-tab-photo"}, {"A photo can always be moved again.", ""}},
        {{"A photo can always be moved again.", "inspector-tab-photo"},
         {"Now give the photo Zara Ahmed's name again.", ""}},
        {{"Now give the photo Zara Ahmed's name again.", "inspector-tab-photo"},
         {"You can also work from the keyboard.", ""}},
    };
    for (std::size_t i = 0; i < openings.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& seen = openings[i];
        EXPECT_FALSE(seen.contains("fault"));
        EXPECT_EQ(seen["kept"], kept_steps[i]);
        EXPECT_EQ(seen["asked"], "Pick up where you left off?");
        ASSERT_EQ(seen["shown"].size(), expected[i].size());
        for (std::size_t j = 0; j < expected[i].size(); ++j) {
            const auto& shown = seen["shown"][j];
            EXPECT_TRUE(shown["says"].get<std::string>().starts_with(expected[i][j].says)) << shown["says"];
            if (!expected[i][j].inspector)
                EXPECT_TRUE(shown["inspector"].is_null()) << shown["inspector"];
            else if (*expected[i][j].inspector)
                EXPECT_EQ(shown["inspector"], expected[i][j].inspector);
            else
                EXPECT_TRUE(shown["inspector"].is_string()) << "the inspector is shown";
        }
        if (i < 3) {
            EXPECT_EQ(seen["photo"], "IMG_2047.JPG");
        }
    }
    EXPECT_EQ(openings[2]["returnOn"], "IMG_2047.JPG") << "Return was not typed on the photo";
    EXPECT_EQ(openings[0]["afterMenu"], "away") << "View > Show Inspector did not put the inspector away";
}

}  // namespace
}  // namespace zev::shell
