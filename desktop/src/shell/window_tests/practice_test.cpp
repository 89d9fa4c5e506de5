// The settings window and the practice photo day in the real shell: Show
// Account makes one settings window however often it is pressed, and the
// practice day's offer opens one window however often it is pressed, handed
// every symbol drawn and the colours before its page runs; its page reaches no command and cannot leave
// its own page; its finished address marks the lesson done and keeps the
// window, its exit address closes it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/window_closing.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Loads one script into the main, settings and practice windows, which chooses its part by the
// address fragment, and checks what the pages report. The main page asks for settings twice and
// practice twice, and posts only if something fails. The practice page records what it was handed,
// tries a shell command and three navigations, each held until the window's policy has decided it,
// then reports and goes to the exit address. That close makes the test shut the other windows,
// which ends the run; the stored guide file is read last.
constexpr const char* page_hook = R"js(
// The practice page answers its own commands in the page once its module
// has loaded; the shell is reached by the fetch kept from before.
const shellFetch = window.fetch;
window.addEventListener("load", async () => {
  const steps = window.zevSteps(60);
  const { until } = steps;
  const post = (m) => steps.post(JSON.stringify(m));
  // Asks for `address` and waits until the shell has decided the navigation
  // (the test answers the ask once the window's policy has decided it).
  const navigate = async (address) => {
    location.href = address;
    await window.webkit.messageHandlers.zevAsk.postMessage("decided:" + address);
  };
  try {
    if (location.hash.startsWith("#practice&")) {
      const symbols = window.__ZEV_PRACTICE_SYMBOLS__;
      let fenced = null;
      const answer = await shellFetch("ipc://localhost/device_noun", { method: "POST", body: "{}" });
      if (!answer.ok) fenced = String(JSON.parse(await answer.text()));
      const seen = {
        from: "practice",
        href: location.href,
        pointSize: symbols ? symbols.pointSize : null,
        names: symbols ? Object.keys(symbols.drawn) : [],
        colours: window.zevPracticeColors === undefined ? "absent" : window.zevPracticeColors,
        fenced,
      };
      // Another view of the application's, then the outside: both refused.
      // (A change of the fragment alone stays in the document and is no
      // navigation the window is asked about.)
      await navigate("app://localhost/index.html?view#settings");
      await navigate("https://example.com/");
      await navigate("https://practice.invalid/finished");
      seen.afterwards = location.href;
      // The page at rest once its last step has answered.
      await window.zevPress.settle();
      post(seen);
      location.href = "https://practice.invalid/exit";
      return;
    }
    if (location.hash === "#settings") {
      post({ from: "settings", title: document.title });
      return;
    }
    // Show Account twice: one settings window.
    await window.__ZEV_IPC__.invoke("show_account", {});
    await window.__ZEV_IPC__.invoke("show_account", {});
    await window.__ZEV_IPC__.invoke("open_practice", {});
    // The second ask comes once the first has opened the window (the shell
    // records the opening as it opens it).
    await until(async () => (await window.__ZEV_IPC__.invoke("guide", {}))?.opened);
    await window.__ZEV_IPC__.invoke("open_practice", {});
  } catch (e) {
    post({ from: "main", fault: String(e) });
  }
});
)js";

TEST(OtherWindows, SettingsOpensOncePracticeStaysOnItsPageAndLeavesByItsExit) {
    // Outlives the run, since the guide file under it is read at the end of the test.
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    testing::BusyWatch busy;
    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // The practice page's asks "decided:ADDRESS", answered once the window's
    // policy has decided a navigation to that address.
    std::set<std::string> decided;
    // Replies held back by address until the policy has decided it.
    std::map<std::string, std::vector<std::function<void()>>> waiting;
    hooks.on_practice_navigation = [&](App&, const std::string& address) {
        decided.insert(address);
        if (auto it = waiting.find(address); it != waiting.end()) {
            for (auto& reply : it->second) reply();
            // Dropped once called, so another decision on the same address does not call the same
            // replies again.
            waiting.erase(it);
        }
    };
    hooks.on_page_ask = [&](App&, const std::string& message, std::function<void()> reply) {
        if (!message.starts_with("decided:")) return;
        const std::string address = message.substr(8);
        if (decided.contains(address))
            reply();
        else
            waiting[address].push_back(std::move(reply));
    };
    std::vector<nlohmann::json> reports;
    bool gone = false;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        reports.push_back(nlohmann::json::parse(message));
        // The settings window stays open for now; it is closed together with the main window once
        // practice has gone.
        if (reports.back()["from"] == "settings") return;
        // The main page posts only on a fault, so there is no practice exit to wait for.
        if (reports.back()["from"] != "practice") {
            app.close_window("main");
            return;
        }
        // The exit address closes the window.
        testing::when_closed(app, "practice", [&app, &gone](bool closed) {
            // The other windows are closed whatever the result, so a practice window that stayed
            // open shows up as a failed check on `gone`.
            gone = closed;
            app.close_window("settings");
            app.close_window("main");
        });
    };

    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    std::vector<nlohmann::json> practice;
    std::vector<nlohmann::json> settings;
    // Whatever is not from settings lands in `practice`, a fault from the main page included; the
    // check on "from" below tells the two apart.
    for (const auto& report : reports) (report["from"] == "settings" ? settings : practice).push_back(report);
    // Each settings window would post a report of its own on loading, so two presses with one
    // report mean one window.
    ASSERT_EQ(settings.size(), 1u) << "one settings window";
    // The message is built when the check fails, possibly with no report at all, and back() on an
    // empty vector is undefined.
    ASSERT_EQ(practice.size(), 1u) << (practice.empty() ? "" : practice.back().dump());
    const auto& seen = practice[0];
    // Cut short because the symbol names and colours make the report long.
    SCOPED_TRACE(seen.dump().substr(0, 2000));
    EXPECT_EQ(seen["from"], "practice");
    // %7B is an encoded opening brace, so the comparison ends where the value of `nouns` begins.
    EXPECT_TRUE(seen["href"].get<std::string>().starts_with(
        "app://localhost/index.html#practice&platform=GotPhoto&noun=computer&nouns=%7B"));
    EXPECT_EQ(seen["pointSize"], 32);
    // Changes whenever a symbol is added to or dropped from those handed to the page.
    EXPECT_EQ(seen["names"].size(), 52u);
    // Object.keys keeps the order in which the names were written, so this checks the order the
    // page was given.
    EXPECT_TRUE(std::is_sorted(seen["names"].begin(), seen["names"].end()));
    // The page sends the string "absent" when the colours were never set, which fails here.
    EXPECT_TRUE(seen["colours"].is_object());
    // The page fills this in only when the shell refuses the command; otherwise it is null and
    // get() throws, which fails the test as well.
    EXPECT_NE(seen["fenced"].get<std::string>().find("practice reaches no command"), std::string::npos);
    // Read after all three navigations, so the finished address did not replace the page either.
    EXPECT_TRUE(seen["afterwards"].get<std::string>().starts_with("app://localhost/index.html#practice&"));
    EXPECT_TRUE(gone) << "the exit address closes the window";

    std::ifstream guide(data.path() / "app.zev.desktop" / "Guide");
    std::string kept((std::istreambuf_iterator<char>(guide)), {});
    // Compared as exact text, so key order and spacing count. A missing file reads as an empty
    // string and fails here.
    EXPECT_EQ(kept, R"({"opened":true,"finished":true,"declined":false})");
}

}  // namespace
}  // namespace zev::shell
