// A phone's screen that holds a camera back, in WebKitGTK against the
// loopback platform and relay, through the real back end and a private
// keyring: one phone's log never arrives, so the screen its camera
// photographed is held; its photo, shown in the inspector from the
// calibration section's row, says why and offers Dismiss Screen; the page's
// question dismisses it, the page says so once the sheet is read again, the
// photo's footnote turns to the dismissed one and the focus, whose act went
// with the hold, goes back to the photo's heading.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* held_hook = R"js(
const consoleErrors = [];
{ const original = console.error; console.error = (...a) => { consoleErrors.push(a.map((x) => String(x) + " " + String(x && x.stack)).join(" ").slice(0, 1500)); original(...a); }; }
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, shot, openTheJob, dropThePhotos, unfoldCalibration } = window.zevSteps(40);
  const out = {};
  // Pressed as a person presses, with the pointer through the X server.
  const press = (el) => window.zevPress.press(el);
  const unfold = unfoldCalibration;
  const heldRow = () => $$(".calib-row").find((r) => $$("button", r).some((b) => text(b) === "Dismiss Screen…"));
  try {
    await openTheJob();
    post("step:scan");
    dropThePhotos();
    const row = await until(() => !$(".scanband") && heldRow());
    out.row = { body: row.dataset.body, lead: text(row.querySelector(".offset")) };
    await unfold();

    post("step:inspect");
    const plate = row.querySelector(".plates button.frame");
    out.plate = plate.getAttribute("aria-label");
    await press(plate);
    await press($$(".iconbtn").find((b) => b.getAttribute("aria-label") === "Inspector"));
    const act = await until(() => $$(".inspector .ways button").find((b) => text(b) === "Dismiss Screen…"));
    out.inspector = {
      head: text($("#photo-head")),
      meta: text($(".inspector-frame > p.meta")),
      footnote: text($("#photo-footnote")),
      describedBy: act.getAttribute("aria-describedby"),
      corrected: $$(".inspector-kv dt").map(text).includes("Corrected"),
    };
    await shot("inspector-held-screen");

    post("step:dismiss");
    await press(act);
    const question = await until(() => $("dialog[open] #dismiss-screen-question"));
    out.question = text(question);
    await press(question.closest("dialog").querySelector("button.destructive"));
    out.said = await until(() => { const t = text($(".live[role=status]")); return t && t.startsWith("Screen dismissed.") && t; });
    await until(() => text($("#photo-footnote"))?.startsWith("Dismissed"));
    // Its act went with the screen's hold: the focus goes back to the photo.
    await until(() => document.activeElement?.id === "photo-head");
    out.after = {
      footnote: text($("#photo-footnote")),
      acts: $$(".inspector .ways button").map(text),
      rowLead: heldRow() ? "still held" : text($(`.calib-row[data-body="${out.row.body}"] .offset`)),
      focused: document.activeElement?.id || document.activeElement?.outerHTML?.slice(0, 120) || null,
    };
    await shot("inspector-screen-dismissed");
  } catch (e) {
    out.fault = String(e) + " " + (e && e.stack);
    out.rows = $$(".calib-row").map((r) => [r.dataset.body, text(r.querySelector(".offset")), $$("button", r).map(text)]);
    out.errors = consoleErrors.slice(0, 3);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

TEST(HeldScreen, DismissedFromTheInspector) {
    keychain::testing::PrivateKeyring keyring;
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    directory_testing::FakeZev relay;
    // The second phone's log never arrives: the screen its camera
    // photographed is of a phone this job has not heard from.
    const DeviceId unheard = day.phones[1].device;
    std::vector<directory_testing::MailboxRow> logs;
    for (const auto& [device, bytes] : day.journals)
        if (device != unheard) logs.push_back({.device = device.text, .bytes = bytes});
    relay.serve_mailbox([logs](const directory_testing::MailboxAsk& ask) {
        const bool first = ask.after.empty();
        return directory_testing::MailboxAnswer{
            200, directory_testing::mailbox_page("e1", "c1", true, first ? logs : decltype(logs){})};
    });
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, day.job.value, photos);
    hooks.page_scripts.push_back(held_hook);
    testing::PageRun page;
    testing::watch_page(hooks, page, 120);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    SCOPED_TRACE(report.dump(2));
    ASSERT_FALSE(report.is_null());
    ASSERT_FALSE(report.contains("fault"));

    const testing::DayCamera& nikon = day.cameras[1];
    EXPECT_EQ(report["row"]["body"], nikon.serial);
    EXPECT_EQ(report["row"]["lead"], "A screen of a phone whose log has not arrived");
    const std::string file = report["inspector"]["head"].get<std::string>();
    const testing::DayPhoto* shown = day.photo(file);
    ASSERT_NE(shown, nullptr) << file;
    EXPECT_EQ(shown->kind, testing::DayPhoto::Kind::screen);
    EXPECT_EQ(shown->camera, 1u);
    EXPECT_EQ(report["plate"], file + ", calibration photo");

    // The inspector's photo tab: the screen, why it holds the camera back,
    // and its own Dismiss Screen described by that footnote.
    EXPECT_EQ(report["inspector"]["meta"], "A screen of a phone whose log has not arrived Clock");
    EXPECT_EQ(report["inspector"]["footnote"],
              "This camera's photos are not filed by their access codes alone until that log arrives. Dismiss it "
              "only if that phone tapped nothing for this job.");
    EXPECT_EQ(report["inspector"]["describedBy"], "photo-footnote");
    EXPECT_FALSE(report["inspector"]["corrected"].get<bool>());

    // The page's question names the camera; once dismissed the page says so
    // after reading the sheet again, and the screen no longer holds back.
    EXPECT_TRUE(report["question"].get<std::string>().starts_with("Dismiss the screen the " + nikon.model +
                                                                  " photographed at "))
        << report["question"];
    EXPECT_EQ(report["said"], "Screen dismissed. The photos it held back are filed by their access codes.");
    EXPECT_EQ(report["after"]["footnote"], "Dismissed, so this camera's photos are filed by their access codes.");
    EXPECT_EQ(report["after"]["acts"], nlohmann::json::array());
    EXPECT_EQ(report["after"]["focused"], "photo-head");
}

}  // namespace
}  // namespace zev::shell
