// The practice photo day run through in the real practice window: the page
// answers the job page's commands itself (the shell refuses the window every
// one), draws the made-up job's names, and its lessons follow what the
// person does, from the first Continue to the upload; the last lesson tells
// the shell the practice is finished and Exit Practice closes the window.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <glib.h>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  if (!location.hash.startsWith("#practice&")) {
    await window.__ZEV_IPC__.invoke("open_practice", {});
    return;
  }
  const { post, pause, until, $, $$, type, text, shot } = window.zevSteps(400, 150);
  const ipc = window.__ZEV_IPC__;
  const out = { steps: [] };
  const says = () => text($(".practice-says"));
  const count = () => text($(".practice-count"));
  // The lesson shown now, once it differs from `before`.
  const lesson = async (before) => {
    await until(() => says() && says() !== before);
    const now = { count: count(), says: says(), wrong: $(".practice-says")?.classList.contains("wrong") ?? false };
    out.steps.push(now);
    return now.says;
  };
  const press = (label) => $$(".practice button").find((b) => text(b) === label)?.click();
  const move = (to) => ipc.invoke("move_photos", { job: 1, photos: ["IMG_2047.JPG"], to: to === null ? null : { kind: "name", key: to } });
  try {
    let now = await lesson(null);
    out.names = (await until(() => $$(".practice main.stage .subject[data-subject]").length)) ?? 0;
    await shot("practice-lesson");
    press("Continue");
    now = await lesson(now);
    // Noah found by name (the list draws only the rows in view), then picked.
    type($("#find-a-subject"), "noah");
    await until(() => $$(".practice main.stage .subject[data-subject]").length === 1);
    const noah = await until(() => $(".practice main.stage .subject[data-subject='subject:104']"));
    out.found = $$(".practice main.stage .subject[data-subject]").map((r) => r.dataset.subject);
    (noah.querySelector(".who") ?? noah).click();
    now = await lesson(now);
    out.moved = await move("subject:108");
    now = await lesson(now);
    await move("subject:107");
    now = await lesson(now);
    await move(null);
    now = await lesson(now);
    await move("subject:107");
    now = await lesson(now);
    press("Continue");
    now = await lesson(now);
    out.uploaded = await ipc.invoke("upload_job", { job: 1, fields: ["Group"], seen: "" });
    now = await lesson(now);
    // The progress is kept once the last lesson has been drawn.
    const stored = () => JSON.parse(localStorage.getItem("app.zev.practice") ?? "null")?.lesson ?? null;
    await until(() => stored()?.step === "done", 40);
    out.stored = stored();
    await pause(300);
    out.afterwards = location.href;
    post(JSON.stringify(out));
    await pause(100);
    press("Exit Practice");
  } catch (e) {
    out.fault = String(e);
    post(JSON.stringify(out));
  }
});
)js";

TEST(PracticeLessons, RunThroughInThePracticeWindow) {
    store::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    Hooks hooks;
    hooks.page_scripts.push_back(testing::shots_script());
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    nlohmann::json report;
    bool gone = false;
    // A page that stops answering ends the run instead of holding it.
    hooks.after_setup = [](App& app) {
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, 120,
            [](gpointer data) -> gboolean {
                auto* app = static_cast<App*>(data);
                app->close_window("practice");
                app->close_window("main");
                return G_SOURCE_REMOVE;
            },
            &app, nullptr);
    };
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message.starts_with("step:")) return;
        if (message.starts_with("shot:")) {
            if (const char* dir = std::getenv("ZEV_SCREENS_DIR"); dir && *dir)
                app.snapshot("practice", (std::filesystem::path(dir) / (message.substr(5) + ".png")).string(), [](bool) {});
            return;
        }
        report = nlohmann::json::parse(message);
        // Once Exit Practice had its time, the window is asked for a picture:
        // none can be taken of a closed window.
        struct Later {
            App* app;
            bool* gone;
        };
        g_timeout_add(
            1500,
            +[](gpointer data) -> gboolean {
                auto* later = static_cast<Later*>(data);
                later->app->snapshot("practice", "/dev/null", [later](bool taken) {
                    *later->gone = !taken;
                    later->app->close_window("main");
                    delete later;
                });
                return G_SOURCE_REMOVE;
            },
            new Later{&app, &gone});
    };

    EXPECT_EQ(run(std::move(hooks)), 0);
    SCOPED_TRACE(report.dump(1));
    ASSERT_FALSE(report.is_null());
    ASSERT_FALSE(report.contains("fault"));
    EXPECT_GT(report["names"].get<int>(), 0);
    EXPECT_EQ(report["found"], nlohmann::json::parse(R"(["subject:104"])"));
    EXPECT_EQ(report["moved"]["outcome"], "moved") << "answered in the page, not by the shell's fence";
    EXPECT_EQ(report["uploaded"], nlohmann::json::parse(R"({"outcome":"queued","detail":{"press":1}})"));

    const auto& steps = report["steps"];
    ASSERT_EQ(steps.size(), 9u);
    const char* counts[] = {"Practice · Step 1 of 8", "Practice · Step 2 of 8", "Practice · Step 3 of 8",
                            "Practice · Step 4 of 8", "Practice · Step 5 of 8", "Practice · Step 6 of 8",
                            "Practice · Step 7 of 8", "Practice · Step 8 of 8"};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(steps[i]["count"], counts[i]) << i;
    EXPECT_TRUE(steps[8]["count"].is_null());
    EXPECT_TRUE(steps[2]["says"].get<std::string>().starts_with("One photo is under Not matched"));
    EXPECT_EQ(steps[3]["says"], "That put it under Kai Nakamura, but it looks like Zara Ahmed's. Move it again, to Zara Ahmed.");
    EXPECT_TRUE(steps[3]["wrong"].get<bool>());
    EXPECT_TRUE(steps[4]["says"].get<std::string>().starts_with("A photo can always be moved again."));
    EXPECT_EQ(steps[5]["says"], "Now give the photo Zara Ahmed's name again.");
    EXPECT_TRUE(steps[8]["says"].get<std::string>().starts_with("That is the practice photo day."));
    EXPECT_EQ(report["stored"], nlohmann::json::parse(R"({"step":"done","wrong":null})"));
    // The finished address is refused: the page stays.
    EXPECT_TRUE(report["afterwards"].get<std::string>().starts_with("app://localhost/index.html#practice&"));
    EXPECT_TRUE(gone) << "Exit Practice closes the window";

    std::ifstream guide(data.path() / "app.zev.desktop" / "Guide");
    std::string kept((std::istreambuf_iterator<char>(guide)), {});
    EXPECT_EQ(kept, R"({"opened":true,"finished":true,"declined":false})");
}

}  // namespace
}  // namespace zev::shell
