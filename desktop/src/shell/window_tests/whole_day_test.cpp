// The whole picture day through the real program, driven from outside over
// WebDriver as a photographer would: sign in, find the job, download its
// names and the phones' logs, drop the photo folder and scan, read the
// calibration panel; then quit, start again and find the same state.
// Pictures of each step go to ZEV_SCREENS_DIR when it is set.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/webdriver.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace {

// Each step is the body of an async script: the page helpers, then
// `job`, `photos` and the driver's callback from its arguments.
std::string step(const std::string& body) {
    return std::string(testing::steps_script) + R"js(
const [job, photos, done] = arguments;
const { pause, until, $, $$, type, text } = window.zevSteps(4000, 100);
const row = () => $(`.job[data-job="${job}"]`);
(async () => {
)js" + body + R"js(
})().then(done, (e) => done({ fault: String((e && e.stack) || e) }));
)js";
}

class Day {
public:
    Day(testing::WebDriver& driver, std::int64_t job, std::string photos)
        : driver_(driver), job_(job), photos_(std::move(photos)) {}

    // Runs one step and, when pictures are asked for, takes one named
    // `picture` afterwards.
    nlohmann::json run(const std::string& body, const std::string& picture = {}) {
        nlohmann::json out = driver_.run(step(body), {job_, photos_});
        if (const char* dir = std::getenv("ZEV_SCREENS_DIR"); dir && *dir && !picture.empty())
            driver_.picture(std::filesystem::path(dir) / (picture + ".png"));
        return out;
    }

private:
    testing::WebDriver& driver_;
    std::int64_t job_;
    std::string photos_;
};

constexpr const char* sign_in = R"js(
  type(await until(() => $("#login")), "ann");
  type($("#password"), "pw");
  (await until(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; })).click();
  return { listed: Boolean(await until(() => row())) };
)js";

constexpr const char* find_and_download = R"js(
  const field = await until(() => $("#find-a-job"));
  type(field, "Oak");
  await pause(300);
  const found = $$(".job[data-job]").map((r) => Number(r.dataset.job));
  (await until(() => row()?.querySelector(".doing button"))).click();
  const ready = Boolean(await until(() => row()?.hasAttribute("data-openable")));
  return { found, ready };
)js";

constexpr const char* open_and_scan = R"js(
  (await until(() => row()?.querySelector(".doing button[aria-label^='Open']"))).click();
  await until(() => $(".dropwell"));
  const dropped = new DataTransfer();
  dropped.setData("text/uri-list", photos);
  window.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true, cancelable: true }));
  await until(() => $(".scanband"));
  await until(() => !$(".scanband") && !$(".dropwell"));
  await until(() => $$(".frame[data-photo]").length > 0);
  const sheet = await window.__ZEV_IPC__.invoke("photo_sheet", { job });
  return { frames: $$(".frame[data-photo]").length, photos: sheet.photos.photos.length };
)js";

constexpr const char* read_calibration = R"js(
  await until(() => $(".calib") && !$(".calib-row.decoding"));
  if (!$(".calib[open]")) $(".calib summary").click();
  await until(() => $(".calib[open]"));
  return { tally: $$(".calib summary .tally").map(text), cameras: $$(".calib-row").length };
)js";

// After a new start: the session is restored or signed in again, and the
// job opens on its scanned photos without a folder asked for.
constexpr const char* reopen = R"js(
  await until(() => $("#login") || row());
  if (!row()) {
    type($("#login"), "ann");
    type($("#password"), "pw");
    (await until(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; })).click();
  }
  (await until(() => row()?.querySelector(".doing button[aria-label^='Open']"))).click();
  await until(() => $$(".frame[data-photo]").length > 0, 400);
  const sheet = await window.__ZEV_IPC__.invoke("photo_sheet", { job });
  return { dropwell: Boolean($(".dropwell")), frames: $$(".frame[data-photo]").length,
           photos: sheet.photos.photos.length };
)js";

TEST(PictureDay, ThroughTheRealProgramAndAgainAfterARestart) {
    keychain::testing::PrivateKeyring keyring;
    const testing::PictureDay day = testing::plan_day({.seed = 9, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    store::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    testing::FakePlatform platform;
    testing::offer_day(platform, day);
    std::vector<directory::testing::MailboxRow> logs;
    for (const auto& [device, bytes] : day.journals) logs.push_back({device.text, 1, 0, 0, bytes});
    directory::testing::FakeZev relay;
    relay.serve_mailbox([&logs](const directory::testing::MailboxAsk& ask) {
        return directory::testing::MailboxAnswer{
            200, directory::testing::mailbox_page("e1", "c1", true,
                                                  ask.after.empty() ? logs : std::vector<directory::testing::MailboxRow>{})};
    });
    {
        keychain::SecretServiceStore store;
        keychain::Items items{store};
        ASSERT_TRUE(device::signing_key(items).get().has_value());
    }
    testing::use_loopback(data.path(), platform.base(), relay.base());

    testing::WebDriver driver;
    Day steps(driver, job, "file://" + photos.string());
    int sheet_photos = 0;
    {
        driver.start(ZEV_DESKTOP_BINARY);
        const auto signed_in = steps.run(sign_in, "day-signed-in");
        SCOPED_TRACE(signed_in.dump());
        ASSERT_EQ(signed_in.value("listed", false), true);

        const auto downloaded = steps.run(find_and_download, "day-downloaded");
        SCOPED_TRACE(downloaded.dump());
        ASSERT_EQ(downloaded.value("ready", false), true);
        EXPECT_EQ(downloaded["found"], nlohmann::json::array({job}));

        const auto scanned = steps.run(open_and_scan, "day-scanned");
        SCOPED_TRACE(scanned.dump());
        ASSERT_FALSE(scanned.contains("fault"));
        EXPECT_GT(scanned.value("frames", 0), 0);
        sheet_photos = scanned.value("photos", 0);
        EXPECT_GT(sheet_photos, 0);

        const auto calibration = steps.run(read_calibration, "day-calibration");
        SCOPED_TRACE(calibration.dump());
        ASSERT_FALSE(calibration.contains("fault"));
        EXPECT_GE(calibration.value("cameras", 0), 1);
        driver.end();
    }
    {
        driver.start(ZEV_DESKTOP_BINARY);
        const auto again = steps.run(reopen, "day-again");
        SCOPED_TRACE(again.dump());
        ASSERT_FALSE(again.contains("fault"));
        EXPECT_EQ(again.value("dropwell", true), false);
        EXPECT_GT(again.value("frames", 0), 0);
        EXPECT_EQ(again.value("photos", 0), sheet_photos);
        driver.end();
    }
}

}  // namespace
}  // namespace zev::shell
