// The sign-in door in WebKitGTK against the loopback platform, through the
// real back end and a private keyring: a wrong password shows its sentence,
// the right one reaches the jobs list, signing out returns to the door; a
// pop-up menu opened from the page answers the row chosen through GTK, and
// null when dismissed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/app/update_bodies.hpp"
#include "session/keychain/keys.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/layout_guard.hpp"
#include "desktop/src/shell/window_tests/support/menu_on_screen.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/watchdog.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Walks one session from refused password to signed out, reading the page into out as it goes.
// Messages to the test come in three kinds: "step:..." names the stage, short words such as
// "menu:choose" ask the test to do what a page cannot, and the closing JSON is the report. The
// order matters: the second sign-in reuses the login left in the field, and the offer, diagnostics
// and menus run while signed in. Zero-width spaces are stripped from several texts before they are
// compared.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const { post, until, $, type, shot } = window.zevSteps(60);
  const submit = async () => {
    const button = await until(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; });
    await window.zevPress.press(button);
  };
  const out = {};
  try {
    const login = await until(() => $("#login"));
    out.lede = $("form.door .lede")?.textContent;
    out.submitBefore = $("form.door button[type=submit]")?.disabled;
    type(login, " ann ");
    type($("#password"), "wrong");
    await submit();
    out.refused = (await until(() => $("#signin-said")))?.textContent.replace(/\u200b/g, "");
    out.refusedIsFault = $("#signin-said")?.className;
    out.loginAfter = $("#login").value;
    out.passwordAfter = $("#password").value;

    post("step:sign-in");
    type($("#password"), "pw");
    await submit();
    out.jobs = (await until(() => $("#jobs-heading")))?.textContent;
    out.account = $(".account .lede")?.textContent;

    // A check found a newer build: the offer line, then Install, which this
    // build refuses with nothing found, and Not Now.
    post("step:update-offer");
    post("update:available");
    const offerButton = (label) => [...document.querySelectorAll(".update-offer button")].find((b) => b.textContent === label);
    const plain = (el) => el?.textContent.replace(/\u200b/g, "");
    out.offer = plain(await until(() => $(".update-offer")));
    out.offerButtons = [...document.querySelectorAll(".update-offer button")].map((b) => b.textContent);
    await window.zevPress.press(offerButton("Install"));
    out.offerRefused = plain(await until(() => { const p = $(".update-offer"); return p && plain(p).startsWith("There is nothing") && p; }));
    // Spoken after the offer's own sentence has had its time.
    out.refusalSpoken = await until(() => { const t = $(".live[role=alert]")?.textContent; return t && t.startsWith("There is nothing") && t; });
    await window.zevPress.press(offerButton("Not Now"));
    out.offerGone = !!(await until(() => !$(".update-offer")));

    post("step:diagnostics");
    const report = await ipc.invoke("diagnostics", {});
    out.report = { rosterKey: report.rosterKey, deviceKey: report.deviceKey, updates: report.updates, scans: report.scans,
                   retention: report.retention };
    post("diagnostics:open");
    out.sheet = (await until(() => $("dialog[open] #diagnostics-heading")))?.textContent;
    out.standing = (await until(() => $("dialog[open] .reading")))?.textContent.replace(/\u200b/g, "");
    out.uploadsHeading = (await until(() => $("dialog[open] #uploads-heading")))?.textContent;
    out.uploadsQueue = $("dialog[open] section[aria-labelledby=uploads-heading] .service-row code")?.textContent;
    out.uploadsNone = $("dialog[open] section[aria-labelledby=uploads-heading] .footnote")?.textContent;
    await shot("diagnostics");
    await window.zevPress.press($("dialog[open] .sheet-head button.quiet"));
    out.sheetClosed = !!(await until(() => !$("dialog[open]")));

    // The window must be in front for a menu to go up.
    post("front");
    out.inFront = !!(await until(() => ipc.invoke("window_in_front", {})));
    const entries = [
      { kind: "header", title: "Pick" },
      { kind: "item", id: "first", title: "First", enabled: true },
      { kind: "item", id: "second", title: "Second", enabled: true, checked: true, symbol: "checkmark", subtitle: "the one" },
      { kind: "separator" },
      { kind: "submenu", title: "More", entries: [{ kind: "item", id: "deep", title: "Deep", enabled: true }] },
    ];
    post("step:menus");
    post("menu:choose");
    out.chosen = await ipc.invoke("popup_menu", { entries, x: 40, y: 60 });
    post("menu:dismiss");
    out.dismissed = await ipc.invoke("popup_menu", { entries, x: 40, y: 60 });
    try {
      out.badRows = await ipc.invoke("popup_menu", { entries: [{ kind: "item", id: "x", title: "X" }], x: 0, y: 0 });
    } catch (e) { out.badRows = e; }

    post("step:sign-out");
    // The session is read again when the window gets its focus back from
    // the menu, and the account lines are busy until that read has landed
    // (and drawn afresh when it does): the button is pressed whenever it
    // takes a press until the question is up.
    const yes = await until(async () => {
      const asked = $("dialog[open] button.destructive");
      if (asked) return asked;
      const b = $(".account button.secondary");
      if (b && !b.disabled && !$("dialog[open]")) await window.zevPress.press(b).catch(() => null);
      return null;
    });
    if (!yes) {
      out.accountLines = $(".account")?.outerHTML ?? document.body.innerText.slice(0, 400);
      throw new Error("no sign-out question");
    }
    out.question = $("dialog[open] h2")?.textContent;
    await shot("door-sign-out-question");
    await window.zevPress.press(yes);
    out.backAtDoor = !!(await until(() => $("#login")));
    out.spoken = await until(() => { const t = $(".live[role=status]")?.textContent; return t && t.startsWith("Signed out") && t; });
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// The page script drives the session and on_page_message serves its requests; the report it sends
// last is compared after run has returned. Two limits guard it: a 90-second timer inside the main
// loop, and the 200-second watchdog for a loop that no longer turns.
TEST(Door, SignsInRefusedThenAcceptedSignsOutAndAnswersPopUpMenus) {
    // Well inside the test runner's limit, so a stuck run ends here with its
    // step named rather than there.
    testing::Watchdog watchdog(std::chrono::seconds(200));
    // Declared after the watchdog and so destroyed before it, which is why the exit handler that
    // refers to it has to be taken back in time.
    keychain::testing::PrivateKeyring keyring;
    watchdog.before_exit([&keyring] { keyring.kill_now(); });
    // Destroyed before the keyring, being declared after it, so the watchdog drops its reference
    // while the keyring still exists. As a destructor it also runs when an ASSERT leaves the test
    // early.
    struct Forget {
        testing::Watchdog& watchdog;
        ~Forget() { watchdog.before_exit({}); }
    } forget{watchdog};
    provider::testing::FakePlatform platform;
    // The one user's password is "pw", so the page's first try with "wrong" is refused and its
    // second is accepted.
    platform.edit([](provider::testing::FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
    });
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // Given the same folder that XDG_DATA_HOME names, and before run, since the first thing the
    // page script waits for is the sign-in form.
    testing::welcome_seen(data.path());
    ::setenv("ZEV_PLATFORM_API", platform.base().c_str(), 1);
    ::setenv("ZEV_PLATFORM_CLIENT", R"({"client_id":"desk","client_secret":"s"})", 1);

    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::shots_script());
    hooks.page_scripts.push_back(testing::steps_script);
    // Pushed after the step helpers: its load handler takes post, until, type and shot from
    // window.zevSteps.
    hooks.page_scripts.push_back(page_hook);
    testing::take_pictures(hooks);
    // Stays null until the closing JSON arrives, which is how the checks tell a page that never
    // finished.
    nlohmann::json report;
    std::vector<std::string> rows_seen;
    // The page posts its first step only after the refused password, so a run stuck before that is
    // reported as standing at "door".
    std::string last_step = "door";
    watchdog.step(last_step);
    bool timed_out = false;
    // A page that stops answering ends the run as a failure naming where it
    // stood; a loop that stops turning is the watchdog's.
    hooks.after_setup = [&timed_out](App& app) {
        // GLib takes a plain function and one pointer, so the two addresses the timer needs travel
        // in a small heap object, freed by the destroy callback.
        struct Watch {
            App* app;
            bool* timed_out;
        };
        // 90 seconds is well under the watchdog's 200, so a silent page in a living loop ends
        // through the normal close and still reaches the checks below.
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, 90,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                *watch->timed_out = true;
                // A menu still up is taken down first, then the window goes.
                if (GtkWidget* menu = testing::menu_on_screen()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
                watch->app->close_window("main");
                // Fires once; removing the source is also what makes GLib call the destroy
                // callback that deletes the Watch.
                return G_SOURCE_REMOVE;
            },
            new Watch{&app, &timed_out}, [](gpointer data) { delete static_cast<Watch*>(data); });
    };
    // Whatever matches no branch is parsed as the closing report. A new request word from the page
    // therefore needs a branch of its own, or parse throws on it.
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message.starts_with("step:")) {
            // Drops the five characters of "step:", so "step:menus" is kept as "menus".
            last_step = message.substr(5);
            watchdog.step(last_step);
        } else if (message == "update:available") {
            // Plays the outcome of a check without making one. The version given here is the one
            // the offer's sentence must show.
            app.state().find<ipc::Events>()->emit(
                ipc::event::UpdateChecked{.outcome = wire::CheckOutcome::available({.version = "9.9.9"})});
        } else if (message == "diagnostics:open") {
            app.state().find<ipc::Events>()->emit(ipc::event::OpenDiagnostics{});
        } else if (message == "front") {
            // Coming forward is not immediate, so the page polls window_in_front afterwards and
            // opens its menu only once that is true.
            app.bring_forward();
        } else if (message == "menu:choose") {
            // The page posts this request before it invokes popup_menu, and that call does not
            // answer until the menu has closed. The test therefore waits for the menu and acts on
            // it from outside the page.
            testing::when_menu_is_up([&rows_seen](GtkMenuShell* shell) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
                // Counts the top level: header, First, Second, separator and More make five.
                // "Deep" sits in the submenu and is not among them.
                rows_seen.push_back(std::to_string(g_list_length(children)));
                // Header, First, Second: the third row, pressed with the pointer.
                testing::press_widget(GTK_WIDGET(g_list_nth_data(children, 2)), [shell](bool pressed) {
                    if (pressed) return;
                    ADD_FAILURE() << "the menu's row could not be pressed";
                    // Taking the menu down lets the page's pending popup_menu call end, so a
                    // failed press shows up as a wrong answer rather than a wait for the timer.
                    gtk_menu_shell_cancel(shell);
                });
                // Frees the list alone, which gtk_container_get_children hands to its caller; the
                // row widgets still belong to the menu.
                g_list_free(children);
            });
        } else if (message == "menu:dismiss") {
            // Cancelling closes the menu with no row chosen, the case in which the page expects
            // null.
            testing::when_menu_is_up([](GtkMenuShell* shell) { gtk_menu_shell_cancel(shell); });
        } else {
            report = nlohmann::json::parse(message);
            // Closing the main window is what lets run return, here as in the timer.
            app.close_window("main");
        }
    };

    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    // The watchdog outlives this point, so a hang while the servers and keyring are torn down is
    // named, for example, "closing after sign-out".
    watchdog.step("closing after " + last_step);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    EXPECT_FALSE(timed_out) << "the page stopped answering after the step " << last_step;
    SCOPED_TRACE(report.dump(2));
    // Reading a key from a null json would turn it into an object of nulls and make each
    // comparison below fail for the same reason, so the test stops here instead.
    ASSERT_FALSE(report.is_null());
    // An EXPECT, so the comparisons go on: keys set before the fault still match, and the first
    // that do not show how far the page came.
    EXPECT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["lede"], "Use the GotPhoto login you use on the web.");
    // Read before anything was typed, so the button must be disabled while the fields are empty.
    EXPECT_EQ(report["submitBefore"], true);
    EXPECT_EQ(report["refused"], "That username or password was not accepted.");
    EXPECT_EQ(report["refusedIsFault"], "message fault");
    // A refusal leaves the login as typed, spaces included, and empties the password. The page
    // relies on both: its second try types a password and nothing else.
    EXPECT_EQ(report["loginAfter"], " ann ");
    EXPECT_EQ(report["passwordAfter"], "");
    EXPECT_EQ(report["jobs"], "Jobs");
    // The field still held " ann " with its spaces, yet the platform's user "ann" was matched and
    // is shown without them.
    EXPECT_EQ(report["account"], "Signed in to GotPhoto as ann, on this computer.");
    // textContent joins the sentence and the two button labels with nothing between, hence
    // "Zev.InstallNot Now".
    EXPECT_EQ(
        report["offer"],
        "Zev 9.9.9 is available. Installing it downloads the new version, then quits and reopens Zev.InstallNot Now");
    EXPECT_EQ(report["offerButtons"], nlohmann::json::parse(R"(["Install","Not Now"])"));
    // The labels are still in the text, so a refused Install keeps both buttons, and Not Now can
    // be pressed next.
    EXPECT_EQ(report["offerRefused"],
              "There is nothing to install. Check for a newer version again from the Help menu.InstallNot Now");
    // Read from the alert region rather than the offer, so the button labels are not part of it.
    EXPECT_EQ(report["refusalSpoken"],
              "There is nothing to install. Check for a newer version again from the Help menu.");
    EXPECT_EQ(report["offerGone"], true);
    // A fresh keyring: the launch filed the roster key, the sign-in the
    // device key; no folder is bound and no updater is set up.
    EXPECT_EQ(report["report"]["rosterKey"].dump(), R"({"state":"created"})");
    EXPECT_EQ(report["report"]["deviceKey"]["state"], "filed");
    // Only the prefix is compared, as the rest of the message is not known to the test.
    EXPECT_TRUE(report["report"]["deviceKey"]["message"].get<std::string>().starts_with("p256.")) << report["report"];
    EXPECT_EQ(report["report"]["scans"].dump(), "[]");
    // The launch's retention pass has long ended by the time anybody signs in.
    EXPECT_EQ(report["report"]["retention"]["state"], "ran") << report["report"];
    // Comparing the dumped text pins the whole object: an extra field beside the state would fail
    // here, which a check of the state alone would let through.
    EXPECT_EQ(report["report"]["updates"].dump(), R"({"state":"no-key"})");
    EXPECT_EQ(report["sheet"], "Diagnostics");
    EXPECT_EQ(report["standing"], "Roster key: created this launch and filed in the keyring.");
    EXPECT_EQ(report["uploadsHeading"], "Uploading");
    EXPECT_EQ(report["uploadsQueue"], "nothing uploading");
    EXPECT_EQ(report["uploadsNone"], "No upload on this computer yet");
    EXPECT_EQ(report["sheetClosed"], true);
    EXPECT_EQ(report["inFront"], true);
    // The answer is the entry's id, not its title "Second".
    EXPECT_EQ(report["chosen"], "second");
    // A single entry, because rows are counted for the menu that is chosen from and not for the
    // one dismissed.
    EXPECT_EQ(rows_seen, std::vector<std::string>{"5"});
    // A key the page never set reads as null too, so this line has its meaning together with the
    // fault check above.
    EXPECT_TRUE(report["dismissed"].is_null());
    // The entry sent lacks "enabled", so the call is rejected before a menu goes up; the page's
    // catch stores the rejection itself, which is this plain string.
    EXPECT_EQ(report["badRows"], "invalid args `entries` for command `popup_menu`: missing field `enabled`");
    EXPECT_EQ(report["question"], "Sign out?");
    EXPECT_EQ(report["backAtDoor"], true);
    // The page waits for a status text that starts with "Signed out", so an earlier announcement
    // still in the region is not taken for this one.
    EXPECT_EQ(report["spoken"], "Signed out of GotPhoto.");
}

}  // namespace
}  // namespace zev::shell
