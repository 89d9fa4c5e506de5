// A job page on a machine whose time locale forces a 24-hour clock, in
// WebKitGTK against the loopback platform and relay, through the real back
// end: the webview's own language draws a 12-hour clock, yet the grid's
// tile labels, the inspector's tap log and the viewer's title read 24-hour
// times, as the machine's hour cycle says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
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

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, drawsTheSheet, openTheJob, scanThePhotos } = window.zevSteps(60);
  // Pressed and typed as a person does, through the X server.
  const { press, keys } = window.zevPress;
  // The time after the last ", " of a label ("IMG_0001.JPG, 09:41:07").
  const timeOf = (label) => (label ?? "").slice((label ?? "").lastIndexOf(", ") + 2);
  const out = { errors: [] };
  window.addEventListener("error", (e) => out.errors.push(String(e.message)));
  try {
    // What the webview's language draws by itself, of an afternoon instant.
    out.localeDefault = new Intl.DateTimeFormat(undefined, { timeStyle: "medium", timeZone: "UTC" }).format(Date.UTC(2026, 2, 4, 13, 5, 9));
    out.cycle = await window.__ZEV_IPC__.invoke("hour_cycle", {});

    await openTheJob();
    post("step:scan");
    await scanThePhotos();
    await until(async () => $$(".subject[data-subject] .frame[data-photo]").length > 0 && drawsTheSheet());

    post("step:grid");
    out.tiles = $$(".frame[data-photo]").slice(0, 6).map((f) => timeOf(f.getAttribute("aria-label")));

    // A name with photos, picked in the grid, in the inspector's name tab.
    post("step:inspector");
    await press($('.titlebar button[aria-label="Inspector"]') ?? $('button[aria-label="Inspector"]'));
    await until(() => $("aside.inspector"));
    const row = $$(".subject[data-subject]").find((r) => r.querySelector(".frame[data-photo]"));
    await press(row.querySelector(".who"));
    await until(() => $(".subject[aria-selected=true]"));
    const nameTab = $$(".inspector [role=tab]").find((t) => text(t) === "Name");
    if (nameTab) await press(nameTab);
    await until(() => $$(".inspector-log .at").length > 0);
    out.tapLog = $$(".inspector-log .at").slice(0, 4).map(text);

    // The viewer on that name's first photo, from the keyboard: the row
    // pressed (its name, which picks it without a tab of the inspector's
    // taking the focus), then Return to its photos and Space.
    post("step:viewer");
    await press(row.querySelector(".who"));
    await until(() => document.activeElement === row);
    await keys("Return");
    await until(() => document.activeElement?.dataset?.photo && document.activeElement);
    await keys("space");
    await until(() => $("dialog.viewer")?.open === true);
    out.viewer = timeOf(text($("#viewer-title")));
    await keys("Escape");
    await until(() => $("dialog.viewer")?.open !== true);
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// "13:05:09" or "09:05:09": hours 0 to 23, no day period.
bool twenty_four_hour(const nlohmann::json& time) {
    // Anchored at both ends, so a day period after the seconds fails: "1:05:09 PM" is refused,
    // while "9:05:09" passes because the leading zero is optional. "24:00:00" is refused too.
    static const std::regex pattern("^([01]?[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$");
    // The type is asked first because get<std::string> throws on a null or a number; such a value
    // counts as no time at all.
    return time.is_string() && std::regex_match(time.get<std::string>(), pattern);
}

// One picture day is planned, then laid out on disk, on the platform and on the relay, so that the
// three agree; the page reads the times and the checks run after the window has closed.
TEST(JobPageClock, AForcedTwentyFourHourClockReachesTheGridTheInspectorAndTheViewer) {
    // The time category names a locale of its own, with a 24-hour time
    // format; the language the webview follows is US English.
    ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
    // LC_ALL outranks LANG in the C library, so the time category stays C.UTF-8 although LANG
    // names US English. Both are set before run starts the shell.
    ASSERT_EQ(setenv("LANG", "en_US.UTF-8", 1), 0);
    // The first local here, so it is destroyed last, after the servers and the page's records.
    keychain::testing::PrivateKeyring keyring;
    // 96 photos over 24 subjects come to four each on average, enough for the six tiles the page
    // samples.
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    // The same path goes to write_day and to add_day_scripts below, so the folder the page scans
    // is the one the photos were written to.
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    ASSERT_TRUE(testing::file_device_key());
    // Takes the base addresses of both servers, so platform and relay have to be constructed
    // before it.
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    hooks.page_scripts.push_back(page_hook);
    // Filled in while the window runs and read after it: the report, the last step and whether
    // time ran out. It has to outlive run.
    testing::PageRun page;
    testing::watch_page(hooks, page, 200);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    // The hooks are moved away here, so what follows reads page and busy, which the test still
    // owns.
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    // The reads below use operator[] on a const object, which needs the key to exist. A page that
    // threw part way has not set its later keys, so the test stops here.
    ASSERT_FALSE(report.contains("fault"));
    EXPECT_TRUE(report["errors"].empty());

    // Left to itself the webview would draw a 12-hour clock.
    EXPECT_EQ(report["cycle"], "twenty-four-hour");
    // The premise of the test: were the webview's own clock 24-hour already, the checks below
    // would pass without the machine's hour cycle being followed.
    EXPECT_FALSE(twenty_four_hour(report["localeDefault"])) << report["localeDefault"];

    // A loop over an empty array checks nothing and would pass, so emptiness is refused first,
    // here and for the tap log.
    ASSERT_FALSE(report["tiles"].empty());
    for (const auto& time : report["tiles"]) EXPECT_TRUE(twenty_four_hour(time)) << time;
    ASSERT_FALSE(report["tapLog"].empty());
    for (const auto& time : report["tapLog"]) EXPECT_TRUE(twenty_four_hour(time)) << time;
    // An empty title reaches the pattern as "" and fails it, so this one needs no check for
    // emptiness.
    EXPECT_TRUE(twenty_four_hour(report["viewer"])) << report["viewer"];
}

}  // namespace
}  // namespace zev::shell
