// zev-screens DIR: runs the application's shell and page, shows each of the
// page's views in the main window in turn and writes one PNG per view into
// DIR, for review. Run under a display (scripts/screens starts a virtual one).
// The sign-in door is shown against the loopback platform and a private
// keyring: empty, refused, and busy while a slow sign-in is in the air.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

namespace {

// Steps through the views by address; the session storage carries the step
// over each reload. The page asks for a picture with "shot:NAME" and for a
// slow sign-in with "slow", and goes on once the tool has answered; "done"
// ends the run.
constexpr const char* tour = R"js(
window.addEventListener("load", async () => {
  const views = [
    ["main", ""],
    ["settings", "#settings"],
    ["practice", null],
    ["practice-could-not-open", "#practice&platform=GotPhoto&noun=computer"],
  ];
  const at = Number(sessionStorage.getItem("zev-screen") || "0");
  const { post, until, type, shot } = window.zevSteps(30);
  const ask = (m) => window.webkit.messageHandlers.zevAsk.postMessage(m);
  const submit = async () => (await until(() => { const b = document.querySelector("form.door button[type=submit]"); return b && !b.disabled && b; }))?.click();
  await until(() => document.getElementById("root").textContent);
  if (views[at][0] === "main") {
    // A first launch: the welcome, then Continue.
    const welcome = await until(() => document.querySelector("dialog.welcoming[open]"));
    if (welcome) {
      await shot("welcome");
      welcome.querySelector(".ways button").click();
    }
    // The door: empty, refused, then busy.
    await until(() => document.getElementById("login"));
    await shot("door-empty");
    type(document.getElementById("login"), "ann");
    type(document.getElementById("password"), "not-this-one");
    await submit();
    await until(() => document.getElementById("signin-said"));
    await shot("door-refused");
    await ask("slow");
    type(document.getElementById("password"), "pw");
    await submit();
    await until(() => document.querySelector("form.door button[type=submit]")?.textContent === "Signing in…");
    await shot("door-busy");
  } else {
    await shot(views[at][0]);
  }
  if (at + 1 >= views.length) {
    sessionStorage.clear();
    return post("done");
  }
  let hash = views[at + 1][1];
  if (hash === null) {
    const nouns = await window.__ZEV_IPC__.invoke("platform_nouns", {});
    hash = "#practice&platform=GotPhoto&noun=computer&nouns=" + encodeURIComponent(JSON.stringify(nouns));
  }
  sessionStorage.setItem("zev-screen", String(at + 1));
  location.hash = hash;
  location.reload();
});
)js";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zev-screens DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "zev-screens: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    zev::keychain::testing::PrivateKeyring keyring;
    zev::provider::testing::FakePlatform platform;
    platform.edit([](zev::provider::testing::FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
        s.oauth_clients = {{"screens", "s"}};
    });
    ::setenv("ZEV_PLATFORM_API", platform.base().c_str(), 1);
    ::setenv("ZEV_PLATFORM_CLIENT", R"({"client_id":"screens","client_secret":"s"})", 1);

    int failures = 0;
    zev::shell::TestNeeds hooks;
    hooks.page_scripts.push_back("window.__SHOTS__ = true;");
    hooks.page_scripts.push_back(zev::shell::testing::steps_script);
    hooks.page_scripts.push_back(tour);
    hooks.on_page_message = [&](zev::shell::App& app, const std::string& message) {
        if (message == "done") app.close_window("main");
    };
    hooks.on_page_ask = [&](zev::shell::App& app, const std::string& message, std::function<void()> reply) {
        if (message == "slow") {
            // The next sign-in stays in the air for a while, then is refused.
            platform.script(zev::provider::testing::Scripted{
                "/oauth/access_token", 400, R"({"error":"invalid_grant"})", {}, std::chrono::milliseconds(3000), 1});
            return;
        }
        if (!message.starts_with("shot:")) return;
        const std::string path = (dir / (message.substr(5) + ".png")).string();
        app.snapshot("main", path, [path, &failures, reply = std::move(reply)](bool written) {
            std::fprintf(written ? stdout : stderr, "%s %s\n", written ? "wrote" : "could not write", path.c_str());
            if (!written) ++failures;
            reply();
        });
    };
    const int status = zev::shell::run(std::move(hooks));
    return status != 0 ? status : (failures > 0 ? 1 : 0);
}
