// The real shell and the embedded page in WebKitGTK (one run of the shell
// per test executable): a page hook (a script
// the test adds to every page, reporting back through a script message
// handler) calls commands through invoke, receives a channel message and an
// event, and reads the policy the page was served with.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// The listener is registered before scan is invoked because the scan body emits the event while it
// runs, and the later await of the event would otherwise have nothing to resolve it. A refusal in
// the loop of three bad calls is kept as a result, while a throw anywhere else skips the remaining
// steps and sets fault. The message is posted after the catch, so a failed step still reports and
// lets the run end.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const out = {};
  try {
    out.noun = await ipc.invoke("device_noun", {});

    let heard;
    const event = new Promise((resolve) => { heard = resolve; });
    const handler = ipc.transformCallback((record) => heard(record), false);
    out.listener = await ipc.invoke("plugin:event|listen",
      { event: "scan-slot-freed", target: { kind: "Any" }, handler });

    const messages = [];
    let ended;
    const end = new Promise((resolve) => { ended = resolve; });
    const channel = ipc.transformCallback((delivery) => {
      messages.push(delivery);
      if (delivery.end) ended();
    }, false);
    out.scan = await ipc.invoke("scan", { job: 7, progress: "__CHANNEL__:" + channel });
    await end;
    out.messages = messages;
    out.event = await event;

    for (const [name, args, key] of [["photo_sheet", { job: "7" }, "wrongType"],
                                      ["no_such_command", {}, "unknown"],
                                      ["plugin:event|emit", { event: "search" }, "emitRefused"]]) {
      try { out[key] = { resolved: await ipc.invoke(name, args) }; } catch (e) { out[key] = e; }
    }

    // The policy allows connections to the IPC channel only, not even to
    // the page's own origin.
    out.connectRefused = await fetch("/index.html").then(() => false, () => true);

    out.violation = await new Promise((resolve) => {
      document.addEventListener("securitypolicyviolation", (e) => {
        out.policy = e.originalPolicy;
        resolve(e.effectiveDirective);
      }, { once: true });
      const inline = document.createElement("script");
      inline.textContent = "window.__inlineRan = true;";
      document.head.appendChild(inline);
      // A bound on the wait, reached only when no violation is reported.
      setTimeout(() => resolve(null), 60000);
    });
    out.inlineRan = window.__inlineRan === true;

    await window.zevSteps(60).until(() => document.getElementById("root").textContent.includes("login you use"));
    out.rendered = document.getElementById("root").textContent;
  } catch (e) {
    out.fault = String(e);
  }
  window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify(out));
});
)js";

TEST(Window, ThePageCallsCommandsHearsChannelsAndEventsAndIsServedItsPolicy) {
    // Declared ahead of run so that the directory outlives the shell that has it as its data home.
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    TestNeeds hooks;
    // Supplies window.zevSteps, which page_hook uses to wait for the rendered text.
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // A stand-in for a long command: two steps on its channel and an event.
    hooks.bodies.emplace("scan", [](ipc::Invocation& inv) {
        // The body sends two messages, indexes 0 and 1; the closing entry with index 2 and end set
        // arrives without a send here.
        inv.channel()->send({{"step", "walking"}});
        inv.channel()->send({{"step", "reading"}});
        auto events = inv.state<ipc::Events>("events");
        if (!events) return events.error();
        (*events)->emit(ipc::event::ScanSlotFreed{});
        return ipc::Answer::value({{"outcome", "canceled"}});
    });
    // Filled by reference from the message handler, and still null after the run if the page never
    // reported.
    nlohmann::json report;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        report = nlohmann::json::parse(message);
        // Closing the main window ends the application, as it does when idle.
        app.close_window("main");
    };

    // Returns once the main window has closed, so the report is complete before the checks below.
    EXPECT_EQ(run(std::move(hooks)), 0);
    SCOPED_TRACE(report.dump(2));
    // Stops here because indexing a null value would turn it into an object and blur the failures
    // that follow.
    ASSERT_FALSE(report.is_null());
    EXPECT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["noun"], "computer");
    EXPECT_EQ(report["scan"], nlohmann::json({{"outcome", "canceled"}}));
    EXPECT_EQ(report["messages"], nlohmann::json::parse(R"([{"index":0,"message":{"step":"walking"}},
        {"index":1,"message":{"step":"reading"}},{"index":2,"end":true}])"));
    EXPECT_EQ(report["event"], nlohmann::json::parse(R"({"event":"scan-slot-freed","id":1,"payload":null})"));
    // The hook stores a call that succeeds as an object with a resolved key, so equality with this
    // string also proves the call was rejected.
    EXPECT_EQ(report["wrongType"],
              "invalid args `job` for command `photo_sheet`: invalid type: string \"7\", expected i64");
    EXPECT_EQ(report["unknown"], "Command no_such_command not found");
    EXPECT_TRUE(report["emitRefused"].is_string());

    // Unset when the 60000 ms timer wins over the violation event, and converting null to a string
    // would throw.
    ASSERT_TRUE(report["policy"].is_string());
    const std::string policy = report["policy"];
    // The prefix stops before the digest, so a changed script hash does not fail the test.
    EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self' 'sha256-")) << policy;
    EXPECT_NE(policy.find("connect-src ipc: http://ipc.localhost;"), std::string::npos);
    EXPECT_NE(policy.find("img-src 'self' data: zev-thumb: http://zev-thumb.localhost;"), std::string::npos);
    // True only if fetch rejects; a response with an error status would still resolve and give
    // false.
    EXPECT_TRUE(report["connectRefused"].get<bool>());
    // Compared by prefix because an inline script element may be reported as script-src-elem.
    EXPECT_TRUE(report["violation"].is_string() && report["violation"].get<std::string>().starts_with("script-src"));
    EXPECT_FALSE(report["inlineRan"].get<bool>());
    EXPECT_NE(report["rendered"].get<std::string>().find("Use the GotPhoto login you use on the web."),
              std::string::npos);
}

}  // namespace
}  // namespace zev::shell
