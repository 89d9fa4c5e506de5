// The welcome, the settings window and the practice offer in WebKitGTK,
// through the real back end against the loopback platform and a private
// keyring. A first launch holds the main window behind the welcome until
// Continue; the settings window (from Show Account) saves the keep-awake
// choice and the main window reads it back; the practice offer above the
// jobs list goes with Not now and writes the guide. The main window's page
// then starts again over the same data: no welcome is owed and no practice
// offered. (One process holds the data directory's single-instance lock for
// its life, so the second start is the page's, against the same back end.)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/watchdog.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// One script serves three page loads. The #settings hash marks the settings window, "zev-run" set
// to "2" in sessionStorage marks the main page's second start, and anything else is the first
// launch. The mark is set just before the reload because sessionStorage outlives it while the
// script's own variables do not. Each load ends in one JSON report; an exception puts its text
// under "fault" beside whatever was gathered by then.
constexpr const char* page_hook = R"js(
// The page's reads of the guide, counted as each answer's text reaches the
// page: what the page does with it is drawn in the frames after that.
let guideReads = 0;
const fetched = window.fetch;
window.fetch = async (...args) => {
  const answer = await fetched(...args);
  if (!String(args[0]).endsWith("/guide")) return answer;
  const read = answer.text.bind(answer);
  answer.text = () => read().then((t) => { guideReads++; return t; });
  return answer;
};
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const steps = window.zevSteps(30);
  const { until, $, text, type, frames, shot } = steps;
  const post = (m) => steps.post(typeof m === "string" ? m : JSON.stringify(m));
  // Pressed as a person presses, with the pointer through the X server.
  const press = (el) => window.zevPress.press(el);
  const out = { from: location.hash === "#settings" ? "settings" : "main" };
  try {
    if (location.hash === "#settings") {
      const box = await until(() => $(".stage.settings input[type=checkbox]"));
      out.account = text(await until(() => $(".account .lede")));
      out.before = box.checked;
      out.hintBefore = text($("#keep-awake-sleep"));
      out.iconSection = !!$("#app-icon-heading");
      await press(box);
      await until(() => $("label.check[aria-busy=false]") && $(".stage.settings input[type=checkbox]").checked !== out.before);
      out.after = $(".stage.settings input[type=checkbox]").checked;
      out.hintAfter = text($("#keep-awake-sleep"));
      await shot("settings-keep-awake");
      // The page at rest once its last step has answered.
      await window.zevPress.settle();
      post(out);
      return;
    }
    if (sessionStorage.getItem("zev-run") === "2") {
      out.run = 2;
      out.stage = await until(() => ($("#jobs-heading") ? "jobs" : $("dialog.welcoming[open]") ? "welcome" : null));
      out.welcome = !!$("dialog.welcoming[open]");
      out.owed = await ipc.invoke("welcome_owed", {});
      // No offer once the page has read the guide.
      await until(() => guideReads > 0);
      await frames();
      out.offer = !!$("aside.tip");
      post(out);
      return;
    }
    post("step:welcome");
    const sheet = await until(() => $("dialog.welcoming[open]"));
    out.headline = text($("#welcome-headline"));
    out.says = text($("#welcome-says"));
    out.held = !!$("main.stage > .door.waiting") && !$("#login");
    out.focused = document.activeElement?.textContent ?? null;
    await shot("welcome-sheet");
    await press(sheet.querySelector(".ways button"));
    out.closed = !!(await until(() => !$("dialog.welcoming[open]")));
    out.owedAfter = await until(async () => (await ipc.invoke("welcome_owed", {})) === false ? "no" : null);

    post("step:sign-in");
    type(await until(() => $("#login")), "ann");
    type($("#password"), "pw");
    await press(await until(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; }));
    const offer = await until(() => $("aside.tip"));
    out.offer = text(offer?.querySelector("p"));
    out.xmarkDrawn = !!(await until(() => offer.querySelector("button.iconbtn i.drawn")));
    // The jobs list's first sync over: its end swaps the overflow button's
    // spinner for a symbol still to be drawn, which the pictures would catch.
    await until(() => $("#check-for-new-jobs[aria-busy=false]"));
    await shot("practice-offer");

    post("step:settings");
    out.keepBefore = await ipc.invoke("keep_awake", {});
    await ipc.invoke("show_account", {});
    out.keepAfter = await until(async () => { const k = await ipc.invoke("keep_awake", {}); return k !== out.keepBefore ? String(k) : null; });

    post("step:not-now");
    await press($("aside.tip button.iconbtn"));
    out.offerGone = !!(await until(() => !$("aside.tip")));
    out.guide = await ipc.invoke("guide", {});
    out.run = 1;
    await window.zevPress.settle();
    post(out);
    sessionStorage.setItem("zev-run", "2");
    location.reload();
    return;
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  post(out);
});
)js";

// Filled in by the message handler while the app runs and read after run() has returned. A report
// that never came stays null, which the test asserts against before it reads the keys.
struct Seen {
    nlohmann::json first;
    nlohmann::json second;
    nlohmann::json settings;
    bool timed_out = false;
};

TEST(Onboarding, WelcomeOnceSettingsSavedAndReadPracticeDeclined) {
    // Longer than the 90-second timer below, so a page that merely stalls is closed by the timer
    // and reported by the assertions. The watchdog is left for a run that the timer cannot end.
    testing::Watchdog watchdog(std::chrono::seconds(200));
    keychain::testing::PrivateKeyring keyring;
    // A forced exit would not run this function's destructors, so the keyring is taken down from
    // here.
    watchdog.before_exit([&keyring] { keyring.kill_now(); });
    // Declared after the keyring and so destroyed before it: the callback, which holds a reference
    // to the keyring, is cleared while that reference is still good. Being a destructor, it also
    // covers the early return of a failed ASSERT.
    struct Forget {
        testing::Watchdog& watchdog;
        ~Forget() { watchdog.before_exit({}); }
    } forget{watchdog};
    provider::testing::FakePlatform platform;
    // The script types exactly this name and password at the sign-in door.
    platform.edit([](provider::testing::FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
    });
    // An empty directory is what makes this a first launch: there is no WelcomeSeen and no Guide
    // in it yet. The variables are set ahead of run(), so the app starts with them.
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ::setenv("ZEV_PLATFORM_API", platform.base().c_str(), 1);
    ::setenv("ZEV_PLATFORM_CLIENT", R"({"client_id":"desk","client_secret":"s"})", 1);
    const auto app_data = data.path() / "app.zev.desktop";

    TestNeeds hooks;
    // The helpers go in ahead of page_hook, which calls window.zevSteps as soon as the page has
    // loaded.
    hooks.page_scripts.push_back(testing::shots_script());
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // scripts/screens sets the folder: a picture of each named moment.
    testing::take_pictures(
        hooks, [](const std::string& name) { return std::string(name.starts_with("settings") ? "settings" : "main"); });
    Seen seen;
    std::string guide_after_first;
    // Arms a 90-second limit once the app is set up. The pointer to seen.timed_out stays good
    // because seen lives in the test, which waits in run() all that time.
    hooks.after_setup = [&seen](App& app) {
        // GLib's callback is a plain function that can capture nothing, so what it needs travels
        // in this struct. The destroy function given below deletes it when the source is removed,
        // whether or not the timer fired.
        struct Watch {
            App* app;
            bool* timed_out;
        };
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, 90,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                *watch->timed_out = true;
                // With both windows closed run() can return, and the test goes on to its
                // assertions with timed_out set instead of hanging.
                watch->app->close_window("settings");
                watch->app->close_window("main");
                return G_SOURCE_REMOVE;
            },
            new Watch{&app, &seen.timed_out}, [](gpointer data) { delete static_cast<Watch*>(data); });
    };
    // Two kinds of message come in: "step:sign-in" names the step for the watchdog, with the five
    // characters of "step:" cut off, and everything else has to be a JSON report.
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message.starts_with("step:")) {
            watchdog.step(message.substr(5));
        } else {
            auto report = nlohmann::json::parse(message);
            if (report["from"] == "settings") {
                seen.settings = std::move(report);
            } else if (report.value("run", 0) == 1) {
                // The script sets run to 1 only after its last step. A first launch that fails
                // earlier has no run, reads as 0 here and is filed under second, where its "fault"
                // closes the windows.
                seen.first = std::move(report);
                // Read at the first report, before the second start can touch the same folder. The
                // file must therefore be on disk by the time the page has its answer.
                std::ifstream guide(app_data / "Guide");
                guide_after_first.assign(std::istreambuf_iterator<char>(guide), {});
                watchdog.step("second start");
            } else {
                seen.second = std::move(report);
            }
            // Over once both windows have said all, or at a fault.
            if ((!seen.second.is_null() && !seen.settings.is_null()) || seen.second.contains("fault")) {
                app.close_window("settings");
                app.close_window("main");
            }
        }
    };
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);
    // Blocks until the app is done. The hooks are moved away here, so the results come back
    // through the variables they captured.
    EXPECT_EQ(run(std::move(hooks)), 0);
    watchdog.step("closed");
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // findings themselves.
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    EXPECT_FALSE(seen.timed_out);
    SCOPED_TRACE(seen.first.dump(2));
    SCOPED_TRACE(seen.settings.dump(2));
    SCOPED_TRACE(seen.second.dump(2));
    // Also stops a first launch that failed partway, whose fault is then found in the trace of the
    // second report.
    ASSERT_FALSE(seen.first.is_null());
    EXPECT_EQ(seen.first["headline"], "Less juggling names. More enjoying photo day.");
    EXPECT_EQ(seen.first["says"],
              "Zev matches your photos to names, and shows you anything worth a second look, then uploads to "
              "GotPhoto.");
    // True when the waiting door is drawn and the sign-in field is not.
    EXPECT_EQ(seen.first["held"], true) << "the door waits behind a first welcome";
    EXPECT_EQ(seen.first["focused"], "Continue");
    EXPECT_EQ(seen.first["closed"], true);
    // The page waits for a truthy value, so it turns the back end's false into "no"; a bare false
    // would look like an answer still to come. keepAfter is text for the same reason.
    EXPECT_EQ(seen.first["owedAfter"], "no");
    EXPECT_TRUE(std::filesystem::exists(app_data / "WelcomeSeen"));
    EXPECT_EQ(seen.first["offer"],
              "Try a practice photo day with made-up names. It takes a few minutes. Open Practice Photo Day");

    EXPECT_EQ(seen.first["xmarkDrawn"], true) << "the dismiss button's symbol is drawn";

    // The settings window saved the other choice, and the main window read it.
    ASSERT_FALSE(seen.settings.is_null());
    EXPECT_FALSE(seen.settings.contains("fault"));
    EXPECT_EQ(seen.settings["account"], "Signed in to GotPhoto as ann, on this computer.");
    EXPECT_EQ(seen.settings["iconSection"], false);
    // Only the change is checked, so the test does not depend on which choice is the default.
    EXPECT_NE(seen.settings["before"], seen.settings["after"]);
    // The two windows are compared with each other: if the settings window went from true to
    // false, the main window must have read true before and "false" after.
    EXPECT_EQ(seen.first["keepBefore"], seen.settings["before"]);
    EXPECT_EQ(seen.first["keepAfter"], seen.settings["after"].get<bool>() ? "true" : "false");
    // The warning belongs to the unticked state. If the box ended ticked it was unticked before,
    // so hintBefore holds the text; if it ended unticked, hintAfter does.
    EXPECT_EQ(seen.settings[seen.settings["after"].get<bool>() ? "hintBefore" : "hintAfter"],
              "Uploads stop if the computer goes to sleep.");

    // Not now: the offer goes and the guide is written.
    EXPECT_EQ(seen.first["offerGone"], true);
    EXPECT_EQ(seen.first["guide"], nlohmann::json::parse(R"({"opened":false,"finished":false,"declined":true})"));
    // Compared as text, so the order of the keys and the lack of spaces count too, unlike in the
    // parsed comparison above.
    EXPECT_EQ(guide_after_first, R"({"opened":false,"finished":false,"declined":true})");

    // The second start: straight to the jobs list, no welcome, no offer.
    ASSERT_FALSE(seen.second.is_null());
    EXPECT_FALSE(seen.second.contains("fault"));
    EXPECT_EQ(seen.second["run"], 2);
    // The page takes whichever of the jobs list and the welcome it finds first.
    EXPECT_EQ(seen.second["stage"], "jobs");
    EXPECT_EQ(seen.second["welcome"], false);
    // The back end's own answer, beside what the page drew.
    EXPECT_EQ(seen.second["owed"], false);
    // Looked for only after the page has read the guide and drawn further frames, so an offer that
    // was merely late would still be caught.
    EXPECT_EQ(seen.second["offer"], false) << "declined practice is not offered again";
}

}  // namespace
}  // namespace zev::shell
