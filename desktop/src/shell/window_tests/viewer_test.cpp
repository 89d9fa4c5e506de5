// The photo viewer in WebKitGTK against the loopback platform and relay,
// through the real back end: the picture day's job downloaded and scanned,
// Space on a picked photo opens the viewer on it, an arrow key follows the
// pick, Escape closes it, the File menu's item opens it again (keys typed and
// the menu pressed through the X server, as a person does); an ask that a
// later one overtook (a lower seq of the same page load) changes nothing;
// the File menu's Quick Look item reads Hide Quick Look while it is up.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/busy_watch.hpp"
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

// Runs inside the page once it has loaded and speaks to the test by posted messages: "step:" names
// the part under way, "menu:" asks the test to read the native menu's title at that moment, and
// the closing JSON carries every answer gathered in `out`. A throw ends the steps early but still
// posts `out`, with `fault` set and the later answers absent.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, shot, drawsTheSheet, openTheJob, scanThePhotos } = window.zevSteps(60);
  // Pressed and typed as a person does, through the X server.
  const { press, keys } = window.zevPress;
  const ipc = window.__ZEV_IPC__;
  const viewer = () => $("dialog.viewer");
  const isOpen = () => viewer()?.open === true;
  const out = { errors: [], shownSeen: [] };
  window.addEventListener("error", (e) => out.errors.push(String(e.message)));
  try {
    // Every "quick-look-shown" the back end sends, in order.
    const heard = ipc.transformCallback((record) => out.shownSeen.push(record.payload.shown), false);
    await ipc.invoke("plugin:event|listen", { event: "quick-look-shown", target: { kind: "Any" }, handler: heard });

    await openTheJob();
    post("step:scan");
    await scanThePhotos();
    await until(async () => $$(".subject[data-subject]").find((r) => r.querySelectorAll(".frame[data-photo]").length >= 2) && drawsTheSheet());

    // Space on a picked photo opens the viewer on it.
    post("step:open");
    const row = $$(".subject[data-subject]").find((r) => r.querySelectorAll(".frame[data-photo]").length >= 2);
    const frames = Array.from(row.querySelectorAll(".frame[data-photo]")).map((f) => f.dataset.photo);
    out.frames = frames.slice(0, 2);
    // The row pressed on its name (which picks it without a tab of the
    // inspector's taking the focus), then Return to its photos and Space.
    await press(row.querySelector(".who"));
    await until(() => document.activeElement === row);
    await keys("Return");
    await until(() => document.activeElement?.dataset?.photo && document.activeElement);
    await keys("space");
    out.opened = Boolean(await until(isOpen));
    out.openedTitle = text($("#viewer-title"));
    post("menu:open");
    // The picture once the stage's large image has loaded.
    await until(() => { const img = $(".viewer-stage img.viewer-photo:not(.viewer-under)"); return img && img.complete && img.naturalWidth > 0; });
    await shot("viewer-open");

    // An arrow key in the viewer follows the pick to the next photo.
    post("step:arrow");
    await keys("Right");
    await until(() => $$(".frame[aria-pressed=true]").map((f) => f.dataset.photo).join() === frames[1]);
    out.pickedAfterArrow = $$(".frame[aria-pressed=true]").map((f) => f.dataset.photo);
    out.titleAfterArrow = (await until(() => { const t = text($("#viewer-title")); return t !== out.openedTitle && t; })) ?? null;

    // Escape closes it; focus returns to the photo it showed.
    post("step:escape");
    await keys("Escape");
    out.closedByEscape = Boolean(await until(() => !isOpen()));
    out.focusAfterClose = document.activeElement?.dataset?.photo ?? null;
    post("menu:closed");

    // The File menu's item opens it again on the pick.
    post("step:menu");
    await window.webkit.messageHandlers.zevAsk.postMessage("menu:quick-look");
    out.openedByMenu = Boolean(await until(isOpen));
    out.menuTitle = text($("#viewer-title"));

    // Asks of another page load, in the order sent: seq 5 closes; seq 4, a
    // toggle overtaken by it, is dropped; seq 6 opens. Had seq 4 been taken
    // it would have opened the viewer and seq 6 closed it again.
    post("step:stale");
    const job = window.__JOB__;
    const photos = [frames[1]];
    const page = 1234567;
    const seen = out.shownSeen.length;
    await ipc.invoke("quick_look", { job, photos, at: frames[1], how: "close", asked: { page, seq: 5 } });
    await ipc.invoke("quick_look", { job, photos, at: frames[1], how: "toggle", asked: { page, seq: 4 } });
    await ipc.invoke("quick_look", { job, photos, at: frames[1], how: "toggle", asked: [page, 6] });
    // Both changes said, and the page drew the last of them. (Had seq 4 been
    // taken, the menu's item read below says so.)
    await until(() => out.shownSeen.length >= seen + 2 && isOpen() === out.shownSeen[out.shownSeen.length - 1]);
    out.staleSeen = out.shownSeen.slice(seen);
    out.openAfterStale = isOpen();
    post("menu:after-stale");

    await keys("Escape");
    await until(() => !isOpen());
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// Finds the window by the "zev-label" data hung on it, not by its title. Gives nullptr when no
// toplevel is labelled "main"; the pointer is borrowed, so the caller must not release it.
GtkWidget* main_window() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        // A toplevel without the label gives null here, which must be tested before the
        // std::string is built from it.
        const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(w->data), "zev-label"));
        if (label && std::string(label) == "main") found = GTK_WIDGET(w->data);
    }
    // The list belongs to this function but the windows in it do not: only the list is freed, and
    // `found` stays valid after it.
    g_list_free(windows);
    return found;
}

// Searches depth first and gives the first menu bar met, or nullptr. A menu bar is itself a
// container, so its own type is tested before its children are walked.
GtkWidget* menu_bar_in(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) return widget;
    // A widget that holds no others ends this branch of the search; asking it for children would
    // be an error in GTK.
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = menu_bar_in(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

// The drawn title of the File menu's Quick Look item ("" when not found).
std::string quick_look_title(GtkWidget* window) {
    // Takes a null window as it takes a window with no menu bar, so main_window's answer can be
    // passed straight in.
    GtkWidget* bar = window ? menu_bar_in(window) : nullptr;
    if (!bar) return "";
    std::string title;
    GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
    // An empty `title` doubles as "not found yet": both loops stop at the first match.
    for (GList* m = menus; m && title.empty(); m = m->next) {
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
        if (!submenu) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
        for (GList* i = items; i && title.empty(); i = i->next) {
            if (!GTK_IS_MENU_ITEM(i->data)) continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            // The label still has the underscore that marks its mnemonic, so the match is on
            // "_Quick Look" and not on the words as drawn. The text is copied into `title` because
            // the widget owns it.
            if (text && (std::string(text) == "_Quick Look" || std::string(text) == "Hide _Quick Look")) title = text;
        }
        g_list_free(items);
    }
    g_list_free(menus);
    return title;
}

TEST(PhotoViewer, SpaceOpensArrowsFollowStaleAsksDropAndTheMenuFollows) {
    // Declared first and so destroyed last: the keyring outlives the run and the other fixtures
    // here.
    keychain::testing::PrivateKeyring keyring;
    // 96 photos over 24 subjects come to four a subject on average; the page's script needs one
    // row that draws at least two, to have a next photo for the arrow key.
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    ASSERT_TRUE(testing::file_device_key());
    // Needs both fakes up already, since it is given their base addresses, and has to come before
    // `run` starts the shell.
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    // The script's body waits for the page's load event, so the helpers and the job number it
    // reads from `window` have to be set by then.
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    std::map<std::string, std::string> titles;  // moment -> the item's drawn title
    // Takes the "menu:" messages and answers true; false leaves the others, such as "step:" and
    // the closing JSON, untaken.
    page.answer = [&titles](App&, const std::string& message) {
        if (message.starts_with("menu:")) {
            // The first five characters are "menu:", so "menu:after-stale" is kept under
            // "after-stale". The title is read now because it changes as the viewer opens and
            // closes.
            titles[message.substr(5)] = quick_look_title(main_window());
            return true;
        }
        return false;
    };
    testing::watch_page(hooks, page, 200);
    testing::BusyWatch busy;
    // File > Quick Look, pressed with the pointer as a person chooses it.
    testing::answer_menu_ask(hooks, busy, "menu:quick-look",
                             [] { return std::vector<std::string>{"File", "Quick Look"}; });
    testing::answer_presses(hooks, &busy);

    // The hooks are moved away here, so every script and answer must be added before this line.
    // The report and the titles are read only after it returns.
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    // Expected rather than asserted, so a failure here does not hide the check below.
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    // After a fault the later fields are absent, and reading an absent key of a const JSON object
    // is undefined, so the test stops here.
    ASSERT_FALSE(report.contains("fault"));
    EXPECT_TRUE(report["errors"].empty());

    ASSERT_EQ(report["frames"].size(), 2u);
    // The page names a photo by a path, while the viewer's title starts with the bare file name,
    // so only the last part is compared.
    const auto first = std::filesystem::path(report["frames"][0].get<std::string>()).filename().string();
    const auto second = std::filesystem::path(report["frames"][1].get<std::string>()).filename().string();
    // Space opened the viewer on the picked photo, named with its time.
    EXPECT_TRUE(report["opened"].get<bool>());
    ASSERT_TRUE(report["openedTitle"].is_string());
    // The comma and space are part of the match, so a file name that merely begins with this one
    // does not pass.
    EXPECT_TRUE(report["openedTitle"].get<std::string>().starts_with(first + ", "));
    // If the page never sent "menu:open", the lookup adds an empty title and the comparison fails.
    EXPECT_EQ(titles["open"], "Hide _Quick Look");
    // The arrow picked the next photo and the viewer followed.
    EXPECT_EQ(report["pickedAfterArrow"], nlohmann::json::array({report["frames"][1]}));
    // Not a string when the wait for a title other than the first one ran out.
    ASSERT_TRUE(report["titleAfterArrow"].is_string());
    EXPECT_TRUE(report["titleAfterArrow"].get<std::string>().starts_with(second + ", "));
    // Escape closed it and gave the focus back to the photo it showed.
    EXPECT_TRUE(report["closedByEscape"].get<bool>());
    // The viewer opened on the first photo but showed the second when it closed, so the focus
    // belongs on the second.
    EXPECT_EQ(report["focusAfterClose"], report["frames"][1]);
    EXPECT_EQ(titles["closed"], "_Quick Look");
    // The menu's item opened it on the pick.
    EXPECT_TRUE(report["openedByMenu"].get<bool>());
    ASSERT_TRUE(report["menuTitle"].is_string());
    EXPECT_TRUE(report["menuTitle"].get<std::string>().starts_with(second + ", "));
    // The overtaken toggle changed nothing: closed by seq 5, opened by seq 6.
    EXPECT_EQ(report["staleSeen"], nlohmann::json::array({false, true}));
    EXPECT_TRUE(report["openAfterStale"].get<bool>());
    // The page's wait ends at two changes, so had seq 4 been taken, a run of false, true, false
    // could be cut after true and still match the list above. The menu is read after seq 6 was
    // answered and would then say "_Quick Look".
    EXPECT_EQ(titles["after-stale"], "Hide _Quick Look");
    // The back end said every change, and only changes.
    const auto seen = report["shownSeen"];
    // Starts at the second entry, as each is compared with the one before: true, false, true
    // passes and true, true fails.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "at " << i;
}

}  // namespace
}  // namespace zev::shell
