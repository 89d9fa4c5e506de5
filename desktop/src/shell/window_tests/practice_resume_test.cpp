// The practice photo day opened again in the real practice window: its
// progress is kept between openings, and the question it opens with
// ("Pick up where you left off?") answers both ways: Resume takes the
// lesson up where it was left, Start Over (there, or inside a lesson) begins
// it afresh; after each the job page is drawn again and the lesson follows
// what the person does in it. The window in front keeps its active look
// through a focus change.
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

// Runs the practice window three times over one data directory and checks what each run reported.
// The same script loads in both windows: in the main one it asks the shell for an opening, then
// waits on the ask "closed" before asking again; in the practice one it reads the step stored in
// local storage, chooses its branch by it, posts one JSON report and closes its own window. The
// test's handlers collect the reports and pair each close with the main page's ask. Local storage
// carries the lesson from one opening to the next, so their order matters.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  if (!location.hash.startsWith("#practice&")) {
    // The main window opens the practice three times, each once the one
    // before has reported and closed.
    try {
      for (let i = 0; i < 3; i++) {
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
  const stage = ".practice main.stage";
  const stored = () => JSON.parse(localStorage.getItem("app.zev.practice") ?? "null");
  const says = () => text($(".practice-says"));
  const out = { kept: stored()?.lesson?.step ?? null, shown: [] };
  // The page is drawn once its module has loaded.
  await until(() => says());
  // Pressed as a person does, with the pointer through the X server.
  const press = async (label) => {
    const button = $$(".practice button").find((b) => text(b) === label);
    if (!button) throw new Error("no button " + label + " beside " + says());
    await window.zevPress.press(button);
  };
  // The sentence shown once it begins with `start`, with the job page's
  // names drawn beside it.
  const shows = async (start) => {
    const seen = await until(() => says()?.startsWith(start) && $$(`${stage} .subject[data-subject]`).length > 0 && says());
    out.shown.push(seen ?? "no " + start + " (" + says() + ")");
    if (!seen) throw new Error("the lesson did not show " + start);
  };
  // Noah Williams picked in the job page's list: the names lesson answers.
  const pickNoah = async () => {
    type($("#find-a-subject"), "noah");
    const noah = await until(() => $(`${stage} .subject[data-subject='subject:104']`));
    await window.zevPress.press(noah.querySelector(".who") ?? noah);
    await shows("One photo is under Not matched");
    type($("#find-a-subject"), "");
  };
  const intro = "On picture day at Willow Creek Elementary";
  const names = "Pick Noah Williams in the list.";
  try {
    if (out.kept === null) {
      // The first opening: Continue, then away mid-lesson.
      await shows(intro);
      await press("Continue");
      await shows(names);
      // A focus change (the window in front all along) keeps its active look.
      window.dispatchEvent(new Event("focus"));
      out.focused = document.hasFocus();
      out.drawnAs = (await until(() => document.documentElement.dataset.window === "key" && "key", 5)) ?? document.documentElement.dataset.window;
      // The next opening comes half an hour after this practice began.
      const kept = await until(() => stored()?.lesson?.step === "match" && stored());
      localStorage.setItem("app.zev.practice", JSON.stringify({ ...kept, startedAtMs: Date.now() - 30 * 60_000 }));
    } else if (out.kept === "match") {
      // The second: Resume, then Start Over inside the lesson.
      out.asked = says();
      await press("Resume");
      await shows(names);
      await pickNoah();
      await press("Start Over");
      await shows(intro);
      await press("Continue");
      await shows(names);
      await pickNoah();
    } else {
      // The third: Start Over on the question.
      out.asked = says();
      await press("Start Over");
      await shows(intro);
      await press("Continue");
      await shows(names);
      await pickNoah();
    }
    // The lesson shown last is the one kept.
    const last = out.kept === null ? "match" : "attention";
    out.left = (await until(() => stored()?.lesson?.step === last && last)) ?? stored()?.lesson?.step ?? null;
  } catch (e) {
    out.fault = String(e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
  // The first opening is closed with its window's key (Ctrl+W), the others
  // with Exit Practice.
  if (out.kept === null) await window.zevPress.keys("ctrl+w");
  else await press("Exit Practice");
});
)js";

TEST(PracticeAgain, ResumeAndStartOverDrawTheLessonAndItAnswers) {
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    // Handed over by pointer and read again after run() returns, so it lives in the test and not
    // in the hooks, which are moved away.
    testing::BusyWatch busy;
    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // A page that stops answering ends the run instead of holding it.
    testing::close_windows_after(hooks, 200, {"practice", "main"});
    // One report for each practice opening, in the order they came; the index is matched with the
    // rows of `expected` below. The main page's own report is not put here.
    std::vector<nlohmann::json> openings;
    std::vector<bool> closed;
    // Stays false if the main page reports a fault or never reports.
    bool main_done = false;
    // The main window's ask for the next opening, answered once the
    // practice window has closed.
    std::function<void()> main_waits;
    // The close and the main page's ask can come in either order. Close first: this goes to 1 and
    // the ask is answered as soon as it arrives. Ask first: the reply waits in main_waits until
    // the close raises this to 1. Either way it is back at 0 afterwards.
    int closes_unanswered = 0;
    // Called from both sides, after an ask and after a close; it does nothing until there is one
    // of each, so one close lets the main page go on by one opening only.
    auto answer_main = [&] {
        if (!main_waits || closes_unanswered == 0) return;
        --closes_unanswered;
        // The slot is emptied before the reply runs, so a reply is not used twice and an ask
        // stored during the call would not be wiped afterwards.
        std::exchange(main_waits, nullptr)();
    };
    // The page's await on the ask stays pending until `reply` is called, which is what holds the
    // main page's loop between openings.
    hooks.on_page_ask = [&](App&, const std::string& message, std::function<void()> reply) {
        if (message != "closed") return;
        main_waits = std::move(reply);
        answer_main();
    };
    std::vector<std::string> practice_titles;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        // These messages are not JSON, and parse() would throw on them.
        if (message.starts_with("step:")) return;
        auto report = nlohmann::json::parse(message);
        // Only the main page's report has a "from"; the practice page's is told apart by lacking
        // it.
        if (report.contains("from")) {
            main_done = !report.contains("fault");
            app.close_window("main");
            return;
        }
        // Kept before the fault check, so a failed opening still shows in the dump printed with
        // the failures.
        openings.push_back(report);
        // The practice window draws the bar its last lesson points to.
        GtkWidget* practice = testing::window_labelled("practice");
        // Read at the first report that finds a bar; the check for empty keeps later openings from
        // adding the same titles again.
        if (GtkWidget* bar = practice ? testing::find_menu_bar(practice) : nullptr; bar && practice_titles.empty()) {
            GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
            for (GList* m = menus; m; m = m->next)
                practice_titles.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(m->data)));
            // Frees the list's own nodes only; the menu items still belong to the bar.
            g_list_free(menus);
        }
        // No close is counted here, so the main page's ask stays unanswered and no further opening
        // follows. Closing both windows lets run() return, and the checks below then show the
        // fault.
        if (report.contains("fault")) {
            app.close_window("practice");
            app.close_window("main");
            return;
        }
        // The page posts its report before it closes its window, so the watch begins while the
        // window is still there.
        testing::when_closed(app, "practice", [&](bool gone) {
            closed.push_back(gone);
            ++closes_unanswered;
            answer_main();
        });
    };

    testing::answer_presses(hooks, &busy);

    // The handlers hold references to the locals above and fill them while this runs; the checks
    // below read them once it has returned.
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    // The labels come back with the underscore that marks each mnemonic, so "_File" is what is
    // compared, and the order counts too.
    EXPECT_EQ(practice_titles, (std::vector<std::string>{"_Zev", "_File", "_Edit", "_View", "_Photos", "_Names", "_Job",
                                                         "_Window", "_Help"}));
    // Has to stop the test on a wrong count, because openings[0] to openings[2] are indexed below.
    ASSERT_EQ(openings.size(), 3u) << nlohmann::json(openings).dump(1);
    SCOPED_TRACE(nlohmann::json(openings).dump(1));
    for (const auto& opening : openings) EXPECT_FALSE(opening.contains("fault"));
    // The page's answer follows the window's focus (the page cannot ask the shell).
    EXPECT_EQ(openings[0]["drawnAs"], openings[0]["focused"] == true ? "key" : "background");
    EXPECT_TRUE(main_done);
    EXPECT_EQ(closed, std::vector<bool>(3, true)) << "Exit Practice closes the window each time";

    // What each opening found kept, what it was asked, the lessons it drew
    // (each with the names beside it) and what it left.
    struct Opening {
        nlohmann::json kept;
        // Null for the first opening, which finds nothing kept and so has no question to record.
        nlohmann::json asked;
        // Only the beginnings of the sentences, in the order they were shown.
        std::vector<std::string> shown;
        const char* left;
    };
    // What one row leaves is what the next finds kept: the first leaves "match", the second starts
    // from it and leaves "attention", the third starts from that. In the second row the names
    // lesson appears twice, once after Resume and once after Start Over and Continue.
    const Opening expected[] = {
        {nullptr, nullptr, {"On picture day", "Pick Noah"}, "match"},
        {"match",
         "Pick up where you left off?",
         {"Pick Noah", "One photo is under Not matched", "On picture day", "Pick Noah",
          "One photo is under Not matched"},
         "attention"},
        {"attention",
         "Pick up where you left off?",
         {"On picture day", "Pick Noah", "One photo is under Not matched"},
         "attention"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& seen = openings[i];
        EXPECT_EQ(seen["kept"], expected[i].kept);
        // The first report has no "asked" key, and operator[] on a const JSON object needs the key
        // to exist; value() gives null instead, which equals the null in the first row.
        EXPECT_EQ(seen.value("asked", nlohmann::json()), expected[i].asked);
        // Guards the indexing below, and also fails when a lesson was shown more often than
        // expected.
        ASSERT_EQ(seen["shown"].size(), expected[i].shown.size());
        for (std::size_t j = 0; j < expected[i].shown.size(); ++j)
            EXPECT_TRUE(seen["shown"][j].get<std::string>().starts_with(expected[i].shown[j])) << seen["shown"][j];
        // Read by the page from local storage after its last lesson, so this checks what was
        // stored and not just what was drawn.
        EXPECT_EQ(seen["left"], expected[i].left);
    }
}

}  // namespace
}  // namespace zev::shell
