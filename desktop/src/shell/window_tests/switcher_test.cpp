// The job switcher and the job page's first tip in WebKitGTK against the
// loopback platform: with the picture day's job open, its tip about the
// folder shows until a folder is bound, then retires itself; the title drops
// the switcher listing both of the studio's jobs by whether they are here,
// typing narrows it, Return downloads the job that is not here with the sheet
// staying open and saying how it ended, and Return again opens it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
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

// Drives the window from inside the page and judges it from outside. The script waits for each
// step to show, copies what it saw into one object and posts it as JSON, while the test below sets
// up the fakes, hands its scripts to the shell and blocks in run until the loop ends. The checks
// then read the posted report and the tips file. A step that throws is kept as fault and the
// report is still posted, so what was gathered before it is not lost.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, type, text, shot, openTheJob, dropThePhotos } = window.zevSteps(20);
  // Pressed and typed as a person does, through the X server.
  const { press, keys } = window.zevPress;
  const out = {};
  try {
    await openTheJob();
    post("step:tip");
    out.tip = text((await until(() => $(".jobpage-list aside.tip p"))));
    await shot("job-tip");
    dropThePhotos();
    out.tipGone = Boolean(await until(() => !$(".dropwell") && !$(".jobpage-list aside.tip")));

    post("step:switcher");
    await press($(".bartitle"));
    const sheet = await until(() => $("dialog.sheet.switcher[open]"));
    const rows = () => $$("dialog[open] li.switcher-job");
    await until(() => rows().length === 2);
    out.focused = document.activeElement?.id ?? null;
    out.groups = $$("dialog[open] .switcher-list .group h2").map(text);
    out.rows = rows().map((r) => ({
      lead: text(r.querySelector(".lead")),
      dot: r.querySelector("i").className,
      current: r.getAttribute("aria-current"),
      on: r.classList.contains("on"),
    }));
    out.count = text($("dialog[open] .live[role=status]"));
    await shot("job-switcher");
    const field = $("#jump-to-a-job");
    type(field, "maple");
    await until(() => rows().length === 1);
    out.narrowed = rows().map((r) => text(r.querySelector(".lead")));
    await keys("Return");
    out.pulling = Boolean(await until(() => $("dialog[open] li.switcher-job .dot.pulling")));
    out.ended = text(await until(() => $("dialog[open] .message")));
    out.stillOpen = Boolean($("dialog.sheet.switcher[open]"));
    await until(() => $("dialog[open] li.switcher-job .dot.here"));
    await keys("Return");
    await until(() => !$("dialog.sheet.switcher[open]"));
    out.opened = text(await until(() => { const t = $(".bartitle .title"); return t && text(t) !== "Oak Primary" && t; }));
  } catch (e) {
    out.fault = String(e);
  }
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

TEST(JobSwitcher, TipRetiresAndTheSwitcherDownloadsThenOpensAnotherJob) {
    // Declared first and so destroyed last, after the temporary folder, the platform and the
    // relay.
    keychain::testing::PrivateKeyring keyring;
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    // Nothing is written into this folder: the job gets a folder to be bound to, with no photo in
    // it.
    const auto folder = data.path() / "Empty Folder";
    std::filesystem::create_directories(folder);

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    // Runs after offer_day, so the second job joins the day's own. Its subjects are keyed by the
    // same id, job + 1, as the job itself; the two keys must stay equal for the names to belong to
    // it.
    platform.edit([&](provider::testing::FakeStudio& s) {
        s.jobs.push_back(
            {job + 1, "Maple High", "maple-high", "created", provider::testing::local_day(3), std::nullopt, 2});
        s.subjects[job + 1] = {{9001, "Ada", "Lind", "Maple High", "9B", "Mr Ek"},
                               {9002, "Bo", "Sund", "Maple High", "9B", "Mr Ek"}};
    });
    directory_testing::FakeZev relay;
    // Whatever is asked of the mailbox, the answer is the same page with an empty list.
    relay.serve_mailbox([](const directory_testing::MailboxAsk&) {
        return directory_testing::MailboxAnswer{200, directory_testing::mailbox_page("e1", "", true, {})};
    });
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    hooks.page_scripts.push_back("window.__JOB__ = " + std::to_string(job) + ";");
    // Dumping the path as JSON gives a quoted and escaped script literal. The space in "Empty
    // Folder" stays a plain space, as nothing here percent-encodes the address.
    hooks.page_scripts.push_back("window.__PHOTOS__ = " + nlohmann::json("file://" + folder.string()).dump() + ";");
    hooks.page_scripts.push_back(testing::shots_script());
    hooks.page_scripts.push_back(testing::steps_script);
    // The hook looks up zevSteps and zevPress inside its load handler, so they must be on window
    // by the load event, not when this script itself runs.
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    testing::watch_page(hooks, page, 120);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    // The hooks are moved away here and must not be used again; page and busy stay in this scope
    // and are read below.
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    // Does not end the test, so a timeout names its last step before the null check below stops
    // it.
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step;
    const nlohmann::json& report = page.report;
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1));
    // A fault leaves the keys of the later steps unset, and looking up an absent key in a const
    // report is not allowed, so the test must end here.
    ASSERT_FALSE(report.contains("fault"));

    EXPECT_EQ(report["tip"], "Your original photos stay as they are while you review. Zev does not move them.");
    EXPECT_TRUE(report["tipGone"].get<bool>());
    // A missing file reads as an empty string and fails the comparison instead of throwing. The
    // text is compared byte for byte, so key order and spacing count too.
    std::ifstream tips(data.path() / "app.zev.desktop" / "Tips");
    std::string kept((std::istreambuf_iterator<char>(tips)), {});
    EXPECT_EQ(kept, R"({"hidden":false,"retired":["folder"]})");

    EXPECT_EQ(report["focused"], "jump-to-a-job");
    EXPECT_EQ(report["groups"], nlohmann::json::parse(R"(["On this computer","Not downloaded"])"));
    // Comparing the whole array checks the order of the rows as well. The null comes from
    // getAttribute, which gives null when a row has no aria-current.
    EXPECT_EQ(report["rows"], nlohmann::json::parse(R"([
        {"lead":"Oak Primary","dot":"dot here","current":"true","on":true},
        {"lead":"Maple High","dot":"dot away","current":null,"on":false}])"));
    EXPECT_EQ(report["count"], "2 jobs");
    // The script types "maple" in lower case, so this also holds the filter to ignoring case.
    EXPECT_EQ(report["narrowed"], nlohmann::json::parse(R"(["Maple High"])"));
    EXPECT_TRUE(report["pulling"].get<bool>());
    // Only the job's name is looked for, so the message may be reworded around it.
    EXPECT_NE(report["ended"].get<std::string>().find("Maple High"), std::string::npos);
    EXPECT_TRUE(report["stillOpen"].get<bool>());
    // The script waits for a title other than "Oak Primary", so the old job's title, still showing
    // as the sheet closes, is not taken for the answer.
    EXPECT_EQ(report["opened"], "Maple High");
}

}  // namespace
}  // namespace zev::shell
