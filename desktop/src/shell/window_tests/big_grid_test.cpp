// A big job in WebKitGTK: the real back end downloads a job of names from the
// loopback platform, and the page's reads of the job's photo sheet are
// answered with generated photos, ten under each name
// and already scanned (scanning that many files would take minutes here). The
// job is opened, the time to its first tiles printed, and the list scrolled
// from top to bottom: at every place the page holds only the rows and tiles
// in view, and the last names are reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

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

// The suite's own run opens 4,000 photos, many screens of rows to scroll;
// the soak run (scripts/soak) sets ZEV_BIG_GRID_PHOTOS to 20,000.
int big_grid_photos() {
    const char* asked = std::getenv("ZEV_BIG_GRID_PHOTOS");
    const int photos = asked ? std::atoi(asked) : 4000;
    return std::max(100, photos - photos % 10);
}
const int photos_on_job = big_grid_photos();
const int names_on_job = photos_on_job / 10;  // ten photos each

// Answers the page's `photo_sheet` for the test's job with the back end's own
// reply, its scan made finished and its photos replaced by generated ones
// filed under the job's names (read from the back end's `subjects`). The
// bridge calls the back end with fetch, so the answer is changed there. The
// tiles' addresses name no job, so the thumbnail scheme turns them away at
// once: the tiles draw empty.
constexpr const char* big_sheet_script = R"js(
(() => {
  const realFetch = window.fetch.bind(window);
  const post = (command, args) => realFetch("ipc://localhost/" + command, {
    method: "POST", headers: { "Content-Type": "text/plain" }, body: JSON.stringify(args),
  });
  let photos = null;
  const generate = async (job, count) => {
    const asked = { query: "", within: [], order: "given-name", groupBy: null };
    const view = await (await post("subjects", { job, asked })).json();
    const keys = view.rows.map((r) => r.key);
    const start = Date.UTC(2026, 11, 18, 8, 0, 0);
    const out = [];
    for (let i = 0; i < count; i++) {
      const key = keys[i % keys.length];
      const id = Number(String(key).replace(/\D/g, "")) || i % keys.length;
      const hex = i.toString(16).padStart(32, "0");
      const at = start + i * 1500;
      out.push({
        id: `Picture Day/IMG_${String(i).padStart(5, "0")}.JPG`,
        tile: `zev-thumb://localhost/none/${hex}-t`,
        thumbnail: `zev-thumb://localhost/none/${hex}-m`,
        large: `zev-thumb://localhost/none/${hex}-l`,
        body: "B1", model: "EOS R6", shotAtMs: at, correctedAtMs: null, orientation: 1, width: 240, height: 320,
        status: "assigned", subjects: [{ ref: "issued", id, key }], group: null, tagged: null, moved: null, calibration: null,
      });
    }
    return out;
  };
  window.fetch = async (url, init) => {
    if (String(url) !== "ipc://localhost/photo_sheet") return realFetch(url, init);
    const args = JSON.parse(init.body);
    const answer = await realFetch(url, init);
    if (!answer.ok || args.job !== window.__JOB__) return answer;
    const sheet = await answer.json();
    photos ??= await generate(args.job, window.__BIG__.photos);
    sheet.state = {
      state: { phase: "scanned", detail: { photos: photos.length, bodies: 1, finishedAtMs: Date.now() } },
      bodies: [], folder: window.__BIG__.folder, kept: true, cancelable: true, cancelTakesOff: 0,
    };
    sheet.photos.photos = photos;
    sheet.photos.checking = 0;
    return new Response(JSON.stringify(sheet), { status: 200, headers: { "Content-Type": "application/json" } });
  };
})();
)js";

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, drawnInView, scrollList, downloadTheJob } = window.zevSteps(60);
  const out = { errors: [], places: [] };
  const wrapped = console.error;
  console.error = (...args) => { out.errors.push(args.map(String).join(" ").slice(0, 400)); wrapped(...args); };
  window.addEventListener("error", (e) => out.errors.push(String(e.message)));
  try {
    const open = await downloadTheJob();
    const started = performance.now();
    await window.zevPress.press(open);
    out.firstTiles = Boolean(await until(() => $(".subject .frame[data-photo]")));
    out.firstTilesMs = Math.round(performance.now() - started);

    // From the top to the bottom of the list in steps of most of a screen,
    // counting what the page holds at each place.
    post("step:scroll");
    const scroller = $(".jobpage-list");
    await until(() => drawnInView(scroller));
    out.height = scroller.scrollHeight;
    const count = () => ({
      at: Math.round(scroller.scrollTop),
      rows: $$(".photo-grid [role=row]").length,
      tiles: $$(".frame").length,
      photos: $$(".frame[data-photo]").length,
      images: $$(".photo-grid img").length,
    });
    const seen = new Set();
    let lastName = null;
    for (let guard = 0; guard < 400; guard++) {
      const place = count();
      out.places.push(place);
      for (const r of $$(".subject[data-subject]")) seen.add(r.dataset.subject);
      const rows = $$(".subject[data-subject]");
      lastName = text(rows[rows.length - 1]?.querySelector(".who .lead"));
      out.firstName ??= text(rows[0]?.querySelector(".who .lead"));
      if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) break;
      await scrollList(scroller, scroller.scrollTop + Math.max(scroller.scrollHeight / 40, scroller.clientHeight * 0.9));
    }
    out.atBottom = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2;
    out.lastName = lastName;
    out.rowsSeen = seen.size;
  } catch (e) {
    out.fault = String(e && e.stack || e);
  }
  post(JSON.stringify(out));
});
)js";

TEST(BigGrid, ThousandsOfPhotosHoldOnlyTheTilesInView) {
    keychain::testing::PrivateKeyring keyring;
    // The day gives the job, its sign-in and its phones' logs; the names are
    // replaced by many more.
    const testing::PictureDay day = testing::plan_day({.seed = 3, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    platform.edit([&](provider::testing::FakeStudio& s) {
        auto& names = s.subjects[job];
        names.clear();
        for (int i = 0; i < names_on_job; ++i) {
            std::string number = std::to_string(i);
            number.insert(0, 5 - number.size(), '0');
            names.push_back({100000 + i, "Pupil" + number, "Birch", "Oak Primary", i % 2 ? "2B" : "1A", "Ms Hill"});
        }
    });
    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, data.path() / "Picture Day");
    hooks.page_scripts.push_back(
        "window.__BIG__ = " +
        nlohmann::json{{"photos", photos_on_job}, {"folder", (data.path() / "Picture Day").string()}}.dump() + ";");
    hooks.page_scripts.push_back(big_sheet_script);
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    testing::watch_page(hooks, page, 200);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    ASSERT_FALSE(report.is_null());
    ASSERT_FALSE(report.contains("fault")) << report["fault"];
    SCOPED_TRACE(report["errors"].dump(1));

    ASSERT_TRUE(report["firstTiles"].get<bool>());
    int most_rows = 0, most_tiles = 0, most_images = 0;
    for (const auto& place : report["places"]) {
        most_rows = std::max(most_rows, place["rows"].get<int>());
        most_tiles = std::max(most_tiles, place["tiles"].get<int>());
        most_images = std::max(most_images, place["images"].get<int>());
        // Every place in the list shows photos.
        EXPECT_GT(place["photos"].get<int>(), 0) << place.dump();
    }
    std::cout << photos_on_job << " photos under " << names_on_job << " names: first tiles " << report["firstTilesMs"]
              << " ms after opening the job; at most " << most_rows << " rows, " << most_tiles << " tiles and "
              << most_images << " images in the page over " << report["places"].size() << " places, list "
              << report["height"] << " px high\n";

    // Only what is in view is drawn, wherever the list stands.
    EXPECT_GT(report["places"].size(), 20u);
    EXPECT_LT(most_rows, 100);
    EXPECT_LT(most_tiles, 300);
    EXPECT_LT(most_images, 300);
    // The scroll went through the whole list to its last name.
    ASSERT_TRUE(report["firstName"].is_string());
    EXPECT_NE(report["firstName"].get<std::string>().find("Pupil00000"), std::string::npos) << report["firstName"];
    EXPECT_TRUE(report["atBottom"].get<bool>());
    ASSERT_TRUE(report["lastName"].is_string());
    const std::string last_name = fmt::format("Pupil{:05}", names_on_job - 1);
    EXPECT_NE(report["lastName"].get<std::string>().find(last_name), std::string::npos) << report["lastName"];
    EXPECT_GT(report["rowsSeen"].get<int>(), names_on_job / 4);
}

}  // namespace
}  // namespace zev::shell
