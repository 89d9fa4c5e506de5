// The jobs list in WebKitGTK against the loopback platform and the loopback
// relay, through the real back end and a private keyring: after signing in
// the list shows the studio's jobs in their sections, a search narrows them,
// downloading the picture day's job shows its steps and ends with the job
// on this machine and openable, and ending it while its upload left photos
// behind asks first; a no there changes nothing, a yes ends it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <utility>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/menu_on_screen.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Posts "step:" markers as it goes and ends by posting `out` as JSON. The C++ side parses as the
// report whatever message it does not recognise, so a new kind of post needs its own branch in
// on_page_message. A wait that fails inside the try becomes `out.fault`, and the values gathered
// before it still travel with the report.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const { post, until, $, $$, type, text, frames, record, shot } = window.zevSteps(30);
  const polite = () => text($(".live[role=status]"));
  // A right-click through the X server on the middle of `el`, once it is
  // drawn in view and nothing covers it.
  const pressRight = async (el) => {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    await frames();
    const r = el.getBoundingClientRect(), x = r.left + r.width / 2, y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    if (!hit || !(hit === el || el.contains(hit))) throw new Error("the element to right-click is not drawn in view: " + el.outerHTML.slice(0, 80));
    await window.webkit.messageHandlers.zevAsk.postMessage(`right-press:main ${x} ${y}`);
  };
  const out = {};
  try {
    const login = await until(() => $("#login"));
    type(login, "ann");
    type($("#password"), "pw");
    await window.zevPress.press(await until(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; }));

    post("step:list");
    await until(() => $$(".jobs-list .job").length === 3 && $$(".job .meta").length >= 3);
    out.sections = $$(".jobs-list .section").map((s) => ({
      heading: text(s.querySelector("h2")),
      rows: Array.from(s.querySelectorAll(".job .lead")).map((l) => l.firstChild.textContent),
    }));
    out.syncLine = await until(() => $$(".jobs-bar .sync").map(text).find((t) => t && t.startsWith("Synced")));
    await shot("jobs-list");

    post("step:search");
    type($("#find-a-job"), "oak");
    await until(() => $$(".jobs-list .job").length === 1);
    out.found = $$(".jobs-list .job .lead").map((l) => l.firstChild.textContent);
    out.count = text($("#job-count"));
    await shot("jobs-search");
    type($("#find-a-job"), "zzz");
    out.nothing = text(await until(() => $(".nothing p")));
    await window.zevPress.press(await until(() => $(".nothing button")));
    await until(() => $$(".jobs-list .job").length === 3);
    out.cleared = $("#find-a-job").value;

    post("step:keys");
    const focused = () => Number(document.activeElement?.closest("[data-job]")?.dataset.job ?? 0) - window.__JOB__;
    // Each press moves the focus and selects the row it lands on (the first
    // selects the row it starts from): it is read once the selection has
    // followed the focus.
    const press = async (key) => {
      await window.zevPress.keys(key);
      await until(() => document.activeElement?.closest("[data-job]")?.getAttribute("aria-selected") === "true");
      return focused();
    };
    $(`.job[data-job="${window.__JOB__}"]`).focus();
    out.walk = [];
    for (const key of ["Down", "Down", "Down", "Down", "Home", "Up", "End"]) out.walk.push(await press(key));

    post("step:download");
    const row = () => $(`.job[data-job="${window.__JOB__}"]`);
    out.before = text(row().querySelector(".doing button"));
    const steps = record(() => text(row()?.querySelector(".step")) || null);
    await window.zevPress.press(row().querySelector(".doing button"));
    await until(() => row()?.querySelector(".step"));
    await shot("jobs-downloading");
    // The roster's names were held back for the picture of the steps.
    post("step:downloading-seen");
    await until(() => row()?.hasAttribute("data-openable"));
    out.steps = steps.stop();
    out.spoken = await until(() => { const t = polite(); return t && t.includes("names are on this") && t; });
    out.held = text(row().querySelector(".standing .meta"));
    out.after = $$(`.job[data-job="${window.__JOB__}"] .doing button`).map((b) => b.getAttribute("aria-label") ?? text(b));
    out.dockAfterDownload = $$(".notice-dock .message").map(text);
    await shot("jobs-downloaded");

    // The upload left photos behind: ending the job asks first.
    // Messages are handled in order on the shell's thread, before any later call.
    post("ledger");
    // The board read again: the row carries the upload's line under its own.
    out.uploadLine = await until(() => text(row()?.querySelector(".standing .progress.up .line")));
    out.uploadKind = row().querySelector(".standing .progress.up").className;
    out.uploadMeta = text(row().querySelector(".standing .meta"));
    await shot("jobs-upload-line");
    const finish = async (yes) => {
      // The window must be in front for a menu to go up.
      post("front");
      await until(() => ipc.invoke("window_in_front", {}));
      post("menu:choose");
      await window.zevPress.press(row().querySelector(".doing button[aria-label^='What else']"));
      const sheet = await until(() => $("dialog[open] #finish-heading"));
      out.finishQuestion = text(sheet);
      out.finishHint = text($("dialog[open] #finish-heading-body"));
      await shot("jobs-finish-question");
      await window.zevPress.press($("dialog[open] button.destructive"));
      const left = await until(() => $("dialog[open] #upload-left-question"));
      out.leftQuestion = text(left);
      out.leftBody = text($("dialog[open] #upload-left-question-body"));
      out.leftAnswer = text($("dialog[open] button.destructive"));
      await shot("jobs-upload-left");
      await window.zevPress.press($(yes ? "dialog[open] button.destructive" : "dialog[open] button.secondary"));
      await until(() => !$("dialog[open]"));
    };
    // The context menu asked for another row than the page's selection (the
    // keyboard walk left it on Birch Nursery): the act names what the
    // asked-for row offers, which the selected row does not, and nothing runs.
    post("step:job-menu-stale");
    // The act reaches the page as an event, heard here after the page's own
    // listener has had it; what the page does with it is drawn a frame later.
    let acted = 0;
    await ipc.invoke("plugin:event|listen", {
      event: "act-on-the-selected-job", target: { kind: "Any" }, handler: ipc.transformCallback(() => { acted++; }, false),
    });
    post("menu:choose-act");
    out.staleSelection = $$(".job[aria-selected=true]").map((r) => text(r.querySelector(".lead")));
    await ipc.invoke("popup_job_menu", { job: window.__JOB__, x: 40, y: 60 });
    out.staleActed = Boolean(await until(() => acted > 0));
    await frames();
    out.staleAsked = $$("dialog[open]").length;
    // The row's context menu, the platform's own, from a right-click: its
    // enabled act is pressed and the page runs it as its own button would,
    // asking about the upload's leftovers before anything ends; a no keeps
    // the job.
    post("step:job-menu");
    post("menu:choose-act");
    await pressRight(row().querySelector(".when"));
    out.jobMenuQuestion = text(await until(() => $("dialog[open] #finish-heading")));
    await window.zevPress.press($("dialog[open] button.destructive"));
    out.jobMenuLeft = text(await until(() => $("dialog[open] #upload-left-question")));
    out.jobMenuLeftBody = text($("dialog[open] #upload-left-question-body"));
    await window.zevPress.press($("dialog[open] button.secondary"));
    // A no runs nothing: the row is read as drawn after the answer.
    await until(() => !$("dialog[open]"));
    await frames();
    out.heldAfterMenu = text(row().querySelector(".standing .meta"));

    post("step:finish-no");
    await finish(false);
    await frames();
    out.stillHeld = text(row().querySelector(".standing .meta"));
    post("step:finish-yes");
    await finish(true);
    out.ended = await until(() => { const t = polite(); return t && t.startsWith("Discarded") && t; });
    out.afterEnd = await until(() => { const b = row()?.querySelector(".doing button"); return b && text(b) === "Download" && text(b); });
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// The text of the first label inside `widget`: a menu row's title.
std::string first_label(GtkWidget* widget) {
    // The label test comes before the container test, and the text is copied into a std::string,
    // so the result does not depend on the widget living on.
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    // A widget that is neither label nor container, such as an icon, gives an empty string, which
    // sends the caller's loop on to the next sibling.
    if (!GTK_IS_CONTAINER(widget)) return "";
    std::string found;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    // Depth first, in child order, stopping at the first text that is not empty: a row holding an
    // icon and then a box with the label "Download" gives "Download". A label with empty text does
    // not end the search.
    for (GList* l = children; l && found.empty(); l = l->next) found = first_label(GTK_WIDGET(l->data));
    // gtk_container_get_children hands over the list but not the widgets in it, so the nodes alone
    // are freed.
    g_list_free(children);
    return found;
}

// Presses the row `item` of the menu `shell` with the pointer, as a person
// chooses it; a row that cannot be pressed puts the menu away.
void press_row(GtkMenuShell* shell, GtkWidget* item) {
    // The outcome arrives in the callback, not on return. The callback holds the bare `shell`
    // pointer and uses it when the press failed, to take down a menu that would otherwise stay up
    // while the page waits for the act.
    testing::press_widget(item, [shell](bool pressed) {
        if (pressed) return;
        ADD_FAILURE() << "the menu's row could not be pressed";
        gtk_menu_shell_cancel(shell);
    });
}

using provider::testing::local_day;

// The page script drives the run and this body answers it: everything up to run() builds the two
// loopback services and the hooks, run() holds the thread until the main window closes, and the
// checks after it read what the page and the menu handlers collected.
TEST(JobsList, SectionsSearchDownloadWithStepsAndEndingAsksFirst) {
    // Made first and so destroyed last, after the other fixtures in this body.
    keychain::testing::PrivateKeyring keyring;
    // This test takes the job number and the roster's subjects from the planned day; the photos
    // are not written to disk here.
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    provider::testing::FakePlatform platform;
    platform.edit([&](provider::testing::FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
        // The three dates give one job to each section the page is expected to draw: today under
        // "Today", thirty days on under "Later", no date under "No date yet". The consecutive ids
        // matter too: the page subtracts __JOB__ from the focused row's id, so the rows read as 0,
        // 1 and 2 in the keyboard walk.
        s.jobs = {{job, "Oak Primary", "oak-primary", "created", local_day(0), std::nullopt, 25},
                  {job + 1, "Maple High", "maple-high", "created", local_day(30), std::nullopt, 120},
                  {job + 2, "Birch Nursery", "birch", "created", std::nullopt, std::nullopt, std::nullopt}};
        // Names are given to the first job alone, the one the page downloads.
        for (const auto& subject : day.roster.subjects)
            s.subjects[job].push_back({static_cast<std::int64_t>(subject.id.value), subject.given_name,
                                       subject.family_name, "Oak Primary", "1A", "Ms Hill"});
    });
    // The same empty page of logs answers whatever is asked, so no camera log comes into this run.
    // That the relay was asked at all is checked at the very end.
    directory_testing::FakeZev relay;
    relay.serve_mailbox([](const directory_testing::MailboxAsk&) {
        return directory_testing::MailboxAnswer{200, directory_testing::mailbox_page("e1", "", true, {})};
    });
    // This machine has its device key, so the camera logs are asked for.
    ASSERT_TRUE(testing::file_device_key());
    // The folder stands in for the user's data home, and the service addresses point at the
    // loopback servers. The environment has to be set before run() starts the application; the
    // last argument of setenv makes it replace a value inherited from the shell.
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());
    ::setenv("ZEV_PLATFORM_API", platform.base().c_str(), 1);
    ::setenv("ZEV_PLATFORM_CLIENT", R"({"client_id":"desk","client_secret":"s"})", 1);
    ::setenv("ZEV_SERVICE", relay.base().c_str(), 1);
    // The "ledger" message looks under this folder for Rosters and writes under its Scans.
    const auto app_data = data.path() / "app.zev.desktop";

    TestNeeds hooks;
    // Written as a bare number, so the page can both subtract it and put it in a [data-job="…"]
    // selector. It goes in ahead of page_hook, which reads it, as it does window.zevSteps, once
    // the page has loaded.
    hooks.page_scripts.push_back("window.__JOB__ = " + std::to_string(job) + ";");
    hooks.page_scripts.push_back(testing::shots_script());
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // Stays null until the page posts its JSON, which is how the checks tell a run that ended
    // without a report from one that reported a fault.
    nlohmann::json report;
    std::vector<std::string> job_menu;
    std::vector<std::string> bar_job_menu;  // the menu bar's Job items while the row's menu is up
    // Names the stretch before the first "step:" message, when the page is still signing in, for
    // the timeout's failure text.
    std::string last_step = "door";
    bool timed_out = false;
    // `timed_out` is captured by reference, which holds because run() returns before this frame
    // ends. The timer takes a plain C callback that cannot capture, so the two pointers travel in
    // a heap-allocated Watch.
    hooks.after_setup = [&timed_out](App& app) {
        struct Watch {
            App* app;
            bool* timed_out;
        };
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, 90,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                *watch->timed_out = true;
                // A menu still on screen is put away first, so the window is not closed underneath
                // it.
                if (GtkWidget* menu = testing::menu_on_screen()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
                watch->app->close_window("main");
                // Fires once. Removing the source also runs the destroy function given with it,
                // which deletes the Watch; the callback must not delete it as well.
                return G_SOURCE_REMOVE;
            },
            new Watch{&app, &timed_out}, [](gpointer data) { delete static_cast<Watch*>(data); });
    };
    // scripts/screens sets the folder: a picture of each named moment.
    testing::take_pictures(hooks);
    // A shared future can be waited on by several requests, and a wait that begins after the
    // release returns at once, so a repeated request for the names is not held again.
    std::promise<void> names_release;
    const std::shared_future<void> names_held = names_release.get_future().share();
    bool names_released = false;
    const auto release_names = [&] {
        // std::exchange returns the old flag, so the first call sets the promise and later ones do
        // nothing. A second set_value would throw std::future_error, and there are two callers:
        // the "downloading-seen" step and the line after run().
        if (!std::exchange(names_released, true)) names_release.set_value();
    };
    // Captures by reference the locals of this test, which outlive run(). The branches compare
    // fixed words, and the last one takes the message for the final report, so the order of the
    // tests matters there.
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message.starts_with("step:")) {
            // "step:" is five characters, so "step:download" leaves "download". The comparisons
            // below are on the whole name, which keeps "download" apart from "downloading-seen".
            last_step = message.substr(5);
            // The download's names are held back until its steps are seen.
            if (last_step == "download") {
                // The page posts this step before it presses Download, so the hold is in place by
                // the time the names are asked for. Without it the download could finish before
                // the page had recorded or pictured a step.
                provider::testing::Scripted hold;
                hold.prefix = "/v4/jobs/" + std::to_string(job) + "/subjects";
                // The lambda keeps its own copy of the shared future. The wait is bounded, so a
                // page that fails before "downloading-seen" does not hold the request for ever.
                hold.before = [names_held] { names_held.wait_for(std::chrono::seconds(60)); };
                hold.pass = true;
                platform.script(std::move(hold));
            }
            if (last_step == "downloading-seen") release_names();
        } else if (message == "front") {
            // The page polls window_in_front after this message and presses the row's button once
            // that is true.
            app.bring_forward();
        } else if (message == "menu:choose") {
            // The row's one enabled act, as a person picks it: the dimmed
            // rows cannot be pressed.
            testing::when_menu_is_up([](GtkMenuShell* shell) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
                GtkWidget* enabled = nullptr;
                // Stops at the first row that can be pressed; the dimmed ones are passed over.
                for (GList* l = children; l && !enabled; l = l->next)
                    if (gtk_widget_get_sensitive(GTK_WIDGET(l->data))) enabled = GTK_WIDGET(l->data);
                // With no enabled row the menu is cancelled and nothing is chosen. The page then
                // waits for a question that does not open, and the failure shows in its report.
                if (enabled)
                    press_row(shell, enabled);
                else
                    gtk_menu_shell_cancel(shell);
                // Frees the list's nodes; press_row was given the row's widget itself and does not
                // need the list.
                g_list_free(children);
            });
        } else if (message == "menu:choose-act") {
            // This runs twice, for the stale selection and for the right-click, and both runs
            // append to the same two vectors. That is why the expected lists below hold each entry
            // twice: three rows by two runs make six in `job_menu`.
            testing::when_menu_is_up([&job_menu, &bar_job_menu](GtkMenuShell* shell) {
                // The toplevels include windows other than the main one, so the main window is
                // picked out by its "zev-label" data. The menu bar's actions are read while the
                // row's menu is still up, before the press below.
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w; w = w->next) {
                    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(w->data), "zev-label"));
                    // The null test guards the std::string built from `label`, since a toplevel
                    // without that data gives a null pointer. For windows other than "main"
                    // `actions` stays null and the loop below adds nothing.
                    GActionGroup* actions = label && std::string(label) == "main"
                                                ? gtk_widget_get_action_group(GTK_WIDGET(w->data), "menu")
                                                : nullptr;
                    for (const char* id : {"job-download", "job-reopen", "job-finish"}) {
                        if (actions && g_action_group_get_action_enabled(actions, id)) bar_job_menu.push_back(id);
                    }
                }
                g_list_free(windows);
                GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
                GtkWidget* enabled = nullptr;
                // No early stop here, unlike "menu:choose": every row is recorded, dimmed or not.
                // `enabled` ends as the last row that can be pressed, which is the one wanted as
                // long as a single row is enabled.
                for (GList* l = children; l; l = l->next) {
                    auto* item = GTK_WIDGET(l->data);
                    // A dimmed row is recorded with a suffix, so "Download" that cannot be pressed
                    // becomes "Download (dimmed)" and one list checks titles, order and state
                    // together.
                    job_menu.push_back(first_label(item) + (gtk_widget_get_sensitive(item) ? "" : " (dimmed)"));
                    if (gtk_widget_get_sensitive(item)) enabled = item;
                }
                if (enabled)
                    press_row(shell, enabled);
                else
                    gtk_menu_shell_cancel(shell);
                g_list_free(children);
            });
        } else if (message == "ledger") {
            // The last upload of the job left two photos that did not upload.
            using upload::ledger::Event;
            // The account's folder name is taken from what is on disk, so the test need not know
            // how it is formed. This form of the iterator throws if Rosters does not exist, so the
            // message has to come after the download, as it does in the page script.
            for (const auto& account : std::filesystem::directory_iterator(app_data / "Rosters")) {
                const auto folder = app_data / "Scans" / account.path().filename() / std::to_string(job);
                std::filesystem::create_directories(folder);
                // The two names in Ended are what the page later counts: "2 did not upload" on the
                // row and "2 photos did not upload." in the question.
                const std::vector<Event> events{Event::Begun{},
                                                Event::Ended{upload::ledger::Settled::read_back, {"F", "G"}, {}}};
                // Milliseconds since the epoch, taken now, so the row is expected to say "Uploaded
                // just now".
                const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
                // ASSERT_TRUE returns from this lambda and not from the test. A failed append
                // therefore skips the board and the event below, and the page's wait for the
                // upload line runs out.
                ASSERT_TRUE(upload::ledger::UploadLedger(folder).append(events, now_ms).has_value());
            }
            // The board takes the record in, and the page reads it again.
            if (auto uploads = app.state().find<app::UploadService>()) uploads->read_the_board(true);
            // Sent after the board has been read, since the page reads again on hearing it and
            // would otherwise find the board as it was.
            if (auto events = app.state().find<ipc::Events>()) events->emit(ipc::event::UploadsChanged{});
        } else {
            // The last message of the run. Closing the main window lets run() return, so whatever
            // the page has to say must already be in this JSON.
            report = nlohmann::json::parse(message);
            app.close_window("main");
        }
    };

    // The page's right-clicks ("right-press:LABEL X Y", the place in the
    // page's own coordinates), pressed with the pointer's third button.
    testing::BusyWatch busy;
    // The capture is evaluated before the assignment, so the handler set earlier is moved into
    // `others` and the new one wraps it instead of replacing it.
    hooks.on_page_ask = [&busy, others = std::move(hooks.on_page_ask)](App& app, const std::string& message,
                                                                       std::function<void()> reply) {
        // Messages of another kind go to the earlier handler along with the duty to reply. It may
        // be an empty std::function, which would throw if called, hence the test.
        if (!message.starts_with("right-press:")) {
            if (others) others(app, message, std::move(reply));
            return;
        }
        busy.step(message);
        // "right-press:" is twelve characters. From "right-press:main 412.5 96" the stream reads
        // the label "main", x 412.5 and y 96; the label is read up to the first space, so it
        // cannot contain one.
        std::istringstream in(message.substr(12));
        std::string label;
        // The page sends the middle of an element, which can fall on half a pixel, so the place is
        // read as doubles and turned into whole screen coordinates below.
        double x = 0, y = 0;
        in >> label >> x >> y;
        int sx = 0, sy = 0;
        // The failure is recorded and the page is still answered: it awaits this reply, and
        // without one it would hang here instead of going on to report.
        if (!testing::screen_point(label, x, y, sx, sy)) {
            ADD_FAILURE() << "no page shown in the window " << label << " to answer " << message;
            reply();
            return;
        }
        // The move and both halves of the click go to xdotool as one command, so the pointer is in
        // place before the button goes down.
        std::vector<std::string> args = testing::move_pointer(sx, sy);
        args.insert(args.end(), {"mousedown", "3", "mouseup", "3"});
        // The reply is kept until xdotool has finished, so the page's await does not end before
        // the click was sent. It is given on failure too, after the failure is recorded.
        testing::run_xdotool(std::move(args), [reply = std::move(reply), message](bool ok) {
            if (!ok) ADD_FAILURE() << "xdotool failed to answer " << message;
            reply();
        });
    };
    testing::answer_presses(hooks, &busy);

    // Blocks until the main window is closed, by the report or by the timer. The hooks are moved
    // in, so nothing can be added to them or read from them after this.
    EXPECT_EQ(run(std::move(hooks)), 0);
    // Covers a page that stopped before "downloading-seen": a request for the names that is still
    // held is let go before the checks. After a normal run it does nothing.
    release_names();
    // Compared with an empty list rather than tested for emptiness, so a failure prints the
    // findings themselves.
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    EXPECT_FALSE(timed_out) << "the page stopped answering after the step " << last_step;
    // Adds the whole report to the message of each failure from here to the end of the test.
    SCOPED_TRACE(report.dump(2));
    ASSERT_FALSE(report.is_null());
    // Not fatal, so a page that stopped half way still has its earlier values checked. A key it
    // never reached reads as null and fails its own comparison below.
    EXPECT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["sections"], nlohmann::json::parse(R"([
        {"heading":"Today","rows":["Oak Primary"]},
        {"heading":"Later","rows":["Maple High"]},
        {"heading":"No date yet","rows":["Birch Nursery"]}])"));
    EXPECT_EQ(report["syncLine"], "Synced just now");
    EXPECT_EQ(report["found"], nlohmann::json::parse(R"(["Oak Primary"])"));
    EXPECT_EQ(report["count"], "1 of 3");
    EXPECT_EQ(report["nothing"], "No job matches what you typed.");
    // The button shown when nothing matches empties the search field as well as bringing back the
    // three rows.
    EXPECT_EQ(report["cleared"], "");
    // Home, End and the arrows walk the rows in list order; the first press
    // selects the row that has the focus.
    EXPECT_EQ(report["walk"], nlohmann::json::parse("[0,1,2,2,0,0,2]"));
    EXPECT_EQ(report["before"], "Download");
    // Fatal, because front() below throws on a null value, which is what `steps` is when the page
    // failed before the download.
    ASSERT_TRUE(report["steps"].is_array());
    EXPECT_EQ(report["steps"].front(), "Downloading…");
    EXPECT_EQ(report["spoken"], "Oak Primary. This job's names are on this computer.");
    EXPECT_EQ(report["held"], "On this computer · pulled just now");
    EXPECT_EQ(report["after"], nlohmann::json::parse(R"(["Open Oak Primary","What else Oak Primary can do"])"));
    // The finished download is spoken in the status region and leaves no message in the notice
    // dock.
    EXPECT_EQ(report["dockAfterDownload"], nlohmann::json::array());
    // The row's context menu: its one enabled act, pressed, asked the same
    // questions the row's own button does, the upload's leftovers included;
    // pressed while the page had another row selected, it ran nothing.
    EXPECT_EQ(job_menu,
              (std::vector<std::string>{"Download (dimmed)", "Re-open (dimmed)", "Discard from this computer",
                                        "Download (dimmed)", "Re-open (dimmed)", "Discard from this computer"}));
    // The menu bar's Job menu followed the row the menu was asked for.
    EXPECT_EQ(bar_job_menu, (std::vector<std::string>{"job-finish", "job-finish"}));
    // The walk's last key, End, left the third row selected while the menu was asked for the
    // first. This confirms the mismatch was really there when the act was pressed.
    EXPECT_EQ(report["staleSelection"], nlohmann::json::parse(R"(["Birch Nursery"])"));
    EXPECT_EQ(report["staleActed"], true) << "the act reached the page";
    // Counted after the act's event was heard and the page had drawn again, so zero means the act
    // was received and opened no question, not that the page had yet to handle it.
    EXPECT_EQ(report["staleAsked"], 0);
    EXPECT_EQ(report["jobMenuQuestion"], "Discard this job from this computer?");
    EXPECT_EQ(report["jobMenuLeft"], "Stop showing the photos to fix?");
    EXPECT_EQ(report["jobMenuLeftBody"], "2 photos did not upload. After this, Zev stops showing you which ones.");
    // The upload's line on the row, its meta in place of the holding line.
    EXPECT_EQ(report["uploadLine"], "2 did not upload");
    // The whole class string is compared, so one more class on the line fails this as surely as a
    // missing one.
    EXPECT_EQ(report["uploadKind"], "progress up look");
    EXPECT_EQ(report["uploadMeta"], "Uploaded just now");
    // Unchanged from before the menu: answering no to the second question left the job and its
    // upload record in place.
    EXPECT_EQ(report["heldAfterMenu"], "Uploaded just now");
    EXPECT_EQ(report["finishQuestion"], "Discard this job from this computer?");
    EXPECT_EQ(report["finishHint"], "Its names come off this computer. What you did here stays on this computer.");
    EXPECT_EQ(report["leftQuestion"], "Stop showing the photos to fix?");
    EXPECT_EQ(report["leftBody"], "2 photos did not upload. After this, Zev stops showing you which ones.");
    EXPECT_EQ(report["leftAnswer"], "Discard");
    // The same check for the no given through the row's own button, read before the yes that ends
    // the job.
    EXPECT_EQ(report["stillHeld"], "Uploaded just now");
    EXPECT_EQ(report["ended"], "Discarded. Its names are off this computer.");
    // The row is back to the act it offered before the download, so the job stays in the list and
    // can be fetched again.
    EXPECT_EQ(report["afterEnd"], "Download");
    // The camera logs were asked of the relay, signed by this machine's key.
    EXPECT_FALSE(relay.mailbox_asks().empty());
}

}  // namespace
}  // namespace zev::shell
