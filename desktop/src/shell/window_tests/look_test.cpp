// The page's words, colours and symbols in the real shell: the page is
// loaded under each of its three addresses in turn (a page hook moves it on
// and keeps what it saw in the session storage), and the back end draws
// every symbol the page lists.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop/src/look/symbols.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// A small state machine that lives across reloads. Every load runs the hook afresh, so the step
// name and the findings so far are kept in the session storage. `next` saves both, then reloads,
// since a changed hash alone does not load the page again. Each `return next(...)` leaves before
// the post at the end, so one message is sent: after the last address, or at the first throw, with
// `fault` set. The result of `until` is not checked here; an element that never appeared is
// recorded as null or false, and the expectations below catch it.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const step = sessionStorage.getItem("zev-step") || "main";
  const out = JSON.parse(sessionStorage.getItem("zev-out") || "{}");
  const { until } = window.zevSteps(60);
  const seen = () => ({
    titlebar: !!document.querySelector(".titlebar"),
    pane: !!document.querySelector(".window.pane"),
    message: document.querySelector(".message")?.textContent.replace(/\u200b/g, "") ?? null,
    refused: document.querySelector(".lone.refused")?.textContent ?? null,
    platform: document.documentElement.dataset.platform ?? null,
    windowState: document.documentElement.dataset.window ?? null,
  });
  const next = (name, hash) => {
    sessionStorage.setItem("zev-out", JSON.stringify(out));
    sessionStorage.setItem("zev-step", name);
    location.hash = hash;
    location.reload();
  };
  try {
    if (step === "main") {
      await until(() => document.querySelector("form.door"));
      out.main = seen();
      out.main.lede = document.querySelector("form.door .lede")?.textContent ?? null;
      out.accent = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
      out.nouns = await ipc.invoke("platform_nouns", {});
      out.colors = await ipc.invoke("system_colors", {});
      out.inFront = await ipc.invoke("window_in_front", {});
      out.hour = await ipc.invoke("hour_cycle", {});
      out.symbols = {};
      for (const name of SYMBOL_NAMES) {
        const s = await ipc.invoke("system_symbol", { name, pointSize: 13, weight: 500, scale: 2 });
        out.symbols[name] = s && s.url.startsWith("data:image/png;base64,") && s.url.length > 40 ? s : null;
      }
      out.unknown = await ipc.invoke("system_symbol", { name: "no.such.symbol", pointSize: 13, weight: 400, scale: 1 });
      out.tooLarge = await ipc.invoke("system_symbol", { name: "xmark", pointSize: 300, weight: 400, scale: 1 });
      return next("settings", "#settings");
    }
    if (step === "settings") {
      await until(() => document.querySelector("#account-heading + .lede"));
      out.settings = seen();
      out.settings.account = document.querySelector("#account-heading + .lede")?.textContent ?? null;
      const nouns = encodeURIComponent(JSON.stringify(out.nouns));
      return next("practice", "#practice&platform=GotPhoto&noun=computer&nouns=" + nouns);
    }
    if (step === "practice") {
      await until(() => document.querySelector(".titlebar"));
      out.practice = seen();
      return next("practice-without-words", "#practice&platform=GotPhoto&noun=computer");
    }
    await until(() => document.querySelector(".lone.refused"));
    out.practiceWithoutWords = seen();
  } catch (e) {
    out.fault = String(e);
  }
  sessionStorage.clear();
  window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify(out));
});
)js";

// Reads the names from the page's own source when the test runs, so a symbol added there is drawn
// here too. When no list can be made, the answer is an empty array, still valid script, and the
// count of symbols further down fails.
std::string symbol_names_json() {
    std::ifstream in(std::string(ZEV_SOURCE_DIR) + "/web/src/elements/SystemSymbol.tsx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto names = look::names_in(text.str());
    return names ? nlohmann::json(*names).dump() : "[]";
}

TEST(PageLook, EachAddressDrawsItsViewWithTheBackEndsWordsAndEverySymbolDraws) {
    // Declared before the run so that the directory outlasts it; the variable has to be set before
    // the shell starts.
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    // JSON text is also a JavaScript literal, so the names go in as a constant the hook can loop
    // over.
    hooks.page_scripts.push_back("const SYMBOL_NAMES = " + symbol_names_json() + ";\n" + page_hook);
    nlohmann::json report;
    // Closing the main window is what lets `run` return. The lambda writes to `report` by
    // reference, which is read only after that.
    hooks.on_page_message = [&](App& app, const std::string& message) {
        report = nlohmann::json::parse(message);
        app.close_window("main");
    };

    EXPECT_EQ(run(std::move(hooks)), 0);
    // Trimmed because the report carries a PNG data URL for every symbol drawn.
    SCOPED_TRACE(report.dump(2).substr(0, 4000));
    // Still null when the page never posted. Stopping here matters: the `get<bool>()` calls below
    // throw on a null value.
    ASSERT_FALSE(report.is_null());
    EXPECT_FALSE(report.contains("fault"));

    EXPECT_EQ(report["main"]["lede"], "Use the GotPhoto login you use on the web.");
    EXPECT_TRUE(report["main"]["titlebar"].get<bool>());
    EXPECT_EQ(report["main"]["platform"], "linux");
    EXPECT_EQ(report["settings"]["account"],
              "Nobody is signed in to GotPhoto on this computer. Zev's main window is where you sign in.");
    EXPECT_TRUE(report["settings"]["pane"].get<bool>());
    EXPECT_TRUE(report["practice"]["titlebar"].get<bool>());
    EXPECT_EQ(report["practice"]["platform"], "linux");
    // The same address as the step before, less its `nouns` parameter.
    EXPECT_EQ(report["practiceWithoutWords"]["refused"],
              "Practice could not be opened on this computer. Your real jobs are not affected.");

    EXPECT_EQ(report["nouns"]["fileManager"], "Files");
    EXPECT_TRUE(report["inFront"].is_boolean());
    // An answer that is not a string becomes empty, so the next line fails with a message instead
    // of `get` throwing.
    const std::string hour = report["hour"].is_string() ? report["hour"].get<std::string>() : "";
    EXPECT_TRUE(hour == "by-region" || hour == "twenty-four-hour" || hour == "twelve-hour") << hour;

    // The theme's colours, all twenty, and the page took the key accent.
    ASSERT_TRUE(report["colors"].is_object());
    for (const char* look : {"light", "dark"}) {
        for (const char* emphasis : {"key", "unemphasized"}) {
            for (const auto& [key, colour] : report["colors"][look][emphasis].items()) {
                // Seven characters is the length of `#rrggbb`.
                EXPECT_TRUE(colour.is_string() && colour.get<std::string>().size() == 7) << look << emphasis << key;
            }
        }
    }
    EXPECT_EQ(report["accent"], report["colors"]["light"]["key"]["accent"]);

    // The hook enters every name, with null for one that failed, so this number changes only with
    // the page's list and must be updated along with it.
    ASSERT_EQ(report["symbols"].size(), 52u);
    for (const auto& [name, symbol] : report["symbols"].items()) {
        ASSERT_TRUE(symbol.is_object()) << name << " did not draw";
        // 13 points at scale 2 make 26 pixels, the least width accepted.
        EXPECT_GE(symbol["pixelsWide"].get<int>(), 26) << name;
        EXPECT_EQ(symbol["pixelScale"].get<double>(), 2) << name;
        // `right` is held to a column index counted from zero: in an image 26 pixels wide it may
        // be 25 at most.
        EXPECT_LE(symbol["ink"]["right"].get<int>(), symbol["pixelsWide"].get<int>() - 1) << name;
    }
    // Both refusals must come as a null answer; a rejected call would have ended the hook's step
    // and set `fault`.
    EXPECT_TRUE(report["unknown"].is_null());
    EXPECT_TRUE(report["tooLarge"].is_null());
}

}  // namespace
}  // namespace zev::shell
