// A job's scan in WebKitGTK against the loopback platform and relay, through
// the real back end and a private keyring, pressed through the X server:
// after the picture day's job is downloaded and opened (its photo sheet asked
// for once), its page offers to choose a folder; the day's photo folder
// chosen in the system's picker is bound and scanned; a pause pressed while
// the scan reads shows "Paused" with "Continue", and cancelling that first
// scan while paused asks first and leaves the job without a folder; the
// folder dropped on the window is bound and scanned with a band that rises
// to done and a spoken sentence at the end; the Photo Folders sheet then
// lists the folder, and removing it asks first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "desktop/src/shell/window_tests/support/file_chooser.hpp"
#include "desktop/src/shell/window_tests/support/held_reading.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, type, text, shot, record, openTheJob, dropThePhotos } = window.zevSteps(30);
  const polite = () => text($(".live[role=status]"));
  const out = {};
  // The photo sheet's reads: how many had been asked for when the first
  // answer came back (opening a job asks for its sheet once).
  const sheet = { asked: 0, atFirstAnswer: null };
  const realFetch = window.fetch.bind(window);
  window.fetch = async (url, init) => {
    // The first scan's reading of a photo is held until its pause is asked.
    if (String(url) === "ipc://localhost/pause_scan")
      return realFetch(url, init).finally(() => post("pause-asked"));
    if (String(url) !== "ipc://localhost/photo_sheet") return realFetch(url, init);
    sheet.asked++;
    try {
      return await realFetch(url, init);
    } finally {
      sheet.atFirstAnswer ??= sheet.asked;
    }
  };
  try {
    const well = await openTheJob();
    await until(() => sheet.atFirstAnswer !== null);
    out.sheetReadsOnOpening = sheet.atFirstAnswer;
    out.well = text(well.querySelector("h2"));
    out.hint = text(well.querySelector(".words p"));
    await shot("scan-no-folder");

    post("step:choose");
    post("pick");
    await window.zevPress.press(await until(() => $(".dropwell button.primary")));
    // Paused while it reads, then cancelled: a first scan leaves the job
    // without a folder.
    const band = await until(() => $(".scanband"));
    out.lead = text($("#scan-reading"));
    post("step:pause");
    await until(() => Number($(".scanband [role=progressbar]")?.getAttribute("aria-valuenow") ?? 0) > 0);
    await window.zevPress.press(band.querySelector("button.secondary"));
    post("step:paused");
    out.paused = text(await until(() => { const p = $("#scan-reading"); return p && text(p).startsWith("Paused") && p; }));
    out.resume = text($(".scanband button.primary"));
    await shot("scan-paused");
    // Cancelled while paused: a running scan of these few photos may end
    // before the question is answered, which would leave nothing to cancel.
    post("step:cancel");
    await window.zevPress.press(await until(() => $$(".scanband button.secondary").find((b) => text(b) === "Cancel")));
    out.cancelQuestion = text(await until(() => $("dialog[open] #cancel-scan")));
    out.cancelBody = text($("dialog[open] #cancel-scan-body"));
    out.cancelAnswer = text($("dialog[open] button.destructive"));
    await shot("scan-cancel-question", { resize: false });
    await window.zevPress.press($("dialog[open] button.destructive"));
    out.canceled = text(await until(() => $(".job-scan .message")));
    await until(() => $(".dropwell"));

    // The folder dropped on the window is bound and scanned to the end.
    post("step:drop");
    const values = record(() => {
      const now = $(".scanband [role=progressbar]")?.getAttribute("aria-valuenow");
      return now === null || now === undefined ? null : Number(now);
    });
    dropThePhotos();
    await until(() => $(".scanband"));
    // The band under way, pictured as it is: the guard's looking over would
    // let these few photos finish first.
    await shot("scan-running", { guard: false });
    out.spoken = await until(() => { const t = polite(); return t && t.startsWith("Scanned") && t; });
    await until(() => !$(".scanband") && !$(".dropwell"));
    out.values = values.stop();
    await shot("scan-done");

    const manage = await until(() => $$(".folder-row button").find((b) => text(b) === "Folders…"));
    out.folders = text(manage);

    // The Photo Folders sheet lists the folder; removing it asks first, and
    // keeping it leaves the list as it was.
    post("step:folders");
    await window.zevPress.press(manage);
    await until(() => $("dialog[open].folders-sheet .source-folder") || text($(".folders-sheet .refused")));
    out.sheetRefused = text($(".folders-sheet .refused"));
    const listed = $("dialog[open].folders-sheet .source-folder");
    out.sheetTitle = text($("dialog[open].folders-sheet #folders-title"));
    out.listedName = text(listed?.querySelector(".source-name"));
    out.listedPath = text(listed?.querySelector(".source-path"));
    await shot("scan-folders");
    post("step:remove-question");
    await window.zevPress.press(listed.querySelector("button.source-act[aria-label^='Remove Folder']"));
    out.removeQuestion = text(await until(() => $("dialog[open] #remove-source-folder")));
    out.removeAnswer = text($("dialog[open].asking button.destructive"));
    await shot("scan-remove-question");
    await window.zevPress.press($$("dialog[open].asking button").find((b) => !b.classList.contains("destructive")));
    await until(() => !$("dialog[open] #remove-source-folder"));
    out.keptRows = $$("dialog[open].folders-sheet .source-folder").length;
    await window.zevPress.press($("dialog[open].folders-sheet .folders-foot button.primary"));
    await until(() => !$("dialog[open].folders-sheet"));
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// Answers the next folder chooser with `folder`, once it has taken the
// folder in (looked at every 100 ms, for at most a minute): its accept
// button is pressed with the pointer.
void choose_when_asked(const std::filesystem::path& folder) {
    struct Answering {
        std::filesystem::path folder;
        int ticks_since_seen = -1;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        [](gpointer data) -> gboolean {
            auto& a = *static_cast<Answering*>(data);
            GtkWidget* chooser = testing::open_chooser();
            if (!chooser) return G_SOURCE_CONTINUE;
            if (a.ticks_since_seen < 0) gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), a.folder.c_str());
            if (++a.ticks_since_seen < 600 && !testing::chooses_only(chooser, a.folder)) return G_SOURCE_CONTINUE;
            GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
            GtkWidget* held = GTK_WIDGET(g_object_ref(chooser));
            testing::press_widget(accept, [held](bool pressed) {
                if (!pressed) {
                    ADD_FAILURE() << "the folder chooser's accept button could not be pressed";
                    if (gtk_widget_get_visible(held)) gtk_dialog_response(GTK_DIALOG(held), GTK_RESPONSE_CANCEL);
                }
                g_object_unref(held);
            });
            return G_SOURCE_REMOVE;
        },
        new Answering{folder}, [](gpointer data) { delete static_cast<Answering*>(data); });
}

TEST(JobScan, ChooseScanPauseContinueCancelAndDrop) {
    keychain::testing::PrivateKeyring keyring;
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    directory_testing::FakeZev relay;
    relay.serve_mailbox([](const directory_testing::MailboxAsk&) {
        return directory_testing::MailboxAnswer{200, directory_testing::mailbox_page("e1", "", true, {})};
    });
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());
    // The first scan would read these few photos before a press on Pause
    // lands: it is held reading one of them until the pause is asked.
    std::vector<std::filesystem::path> jpegs;
    for (const auto& photo : day.photos)
        if (photo.kind == testing::DayPhoto::Kind::jpeg) jpegs.push_back(photos / photo.file);
    ASSERT_GE(jpegs.size(), 2u);
    testing::HeldReading reading(jpegs[0], jpegs[1]);
    ASSERT_EQ(reading.why_not(), "");

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    page.on_timeout = [&reading] {
        reading.let_go();
        if (GtkWidget* chooser = testing::open_chooser()) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    };
    page.answer = [&photos, &reading](App&, const std::string& message) {
        if (message == "pause-asked") {
            reading.let_go();
        } else if (message == "pick") {
            choose_when_asked(photos);
        } else {
            // The report: nothing waits on the scan any longer.
            reading.let_go();
            return false;
        }
        return true;
    };
    testing::watch_page(hooks, page, 150);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    EXPECT_TRUE(reading.held()) << "the first scan's reading of a photo was not held for the pause";
    const nlohmann::json& report = page.report;
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    SCOPED_TRACE(report.dump(2));
    ASSERT_FALSE(report.is_null());
    EXPECT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["sheetReadsOnOpening"], 1);
    EXPECT_EQ(report["well"], "No photos yet");
    EXPECT_EQ(report["hint"],
              "Choose the folders this job's photos were exported to, or drop them on this window. Zev reads them "
              "where they are. Nothing is moved or copied.");
    ASSERT_TRUE(report["lead"].is_string());
    EXPECT_TRUE(report["lead"].get<std::string>().starts_with("Scanning photos…"));
    ASSERT_TRUE(report["paused"].is_string());
    EXPECT_TRUE(report["paused"].get<std::string>().starts_with("Paused ·"));
    EXPECT_EQ(report["resume"], "Continue");
    EXPECT_EQ(report["cancelQuestion"], "Cancel scanning this folder?");
    ASSERT_TRUE(report["cancelBody"].is_string());
    EXPECT_TRUE(report["cancelBody"].get<std::string>().ends_with(
        "thrown away and the job goes back to having no folder. The photos themselves are not touched."));
    EXPECT_EQ(report["cancelAnswer"], "Cancel Scan");
    EXPECT_EQ(report["canceled"], "Scan canceled. This job has no folder now.");
    // The meter rises through the photos and ends at all of them (how many
    // values a quick scan shows on the way depends on the machine).
    ASSERT_TRUE(report["values"].is_array());
    const auto values = report["values"].get<std::vector<int>>();
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.back(), 96);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 96);
    EXPECT_LT(values.front(), 96);
    EXPECT_EQ(report["spoken"], "Scanned 96 photos from " + std::to_string(day.cameras.size()) + " cameras.");
    EXPECT_EQ(report["folders"], "Folders…");
    EXPECT_EQ(report["sheetRefused"], "");
    EXPECT_EQ(report["sheetTitle"], "Photo Folders");
    EXPECT_EQ(report["listedName"], "Picture Day");
    EXPECT_EQ(report["listedPath"], photos.string());
    EXPECT_EQ(report["removeQuestion"], "Remove this folder from the job?");
    EXPECT_EQ(report["removeAnswer"], "Remove Folder");
    EXPECT_EQ(report["keptRows"], 1);
}

}  // namespace
}  // namespace zev::shell
