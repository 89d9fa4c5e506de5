#pragma once

// What the window tests that drive a page step by step share: the picture
// day's job on the loopback platform, the application pointed at it and the
// relay under a data home of the test's own, and the page's messages: "step:NAME" notes how far it got,
// anything else is its report and closes the window; the page's asks for a
// picture ("shot:NAME") save one into ZEV_SCREENS_DIR (when pictures are
// asked for). A watch closes the window when the page stops answering.
// The window is closed only once no upload run is registered: closing it
// while one is would put up the quit question, with no one to answer it.

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/src/shell/shell.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "desktop/src/shell/window_tests/support/layout_guard.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"

namespace zev::shell::testing {

using namespace zev::testing;

// XDG_DATA_HOME (its welcome already continued), ZEV_PLATFORM_API,
// ZEV_PLATFORM_CLIENT and ZEV_SERVICE.
inline void use_loopback(const std::filesystem::path& data_home, const std::string& platform,
                         const std::string& relay) {
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    welcome_seen(data_home);
    ::setenv("ZEV_PLATFORM_API", platform.c_str(), 1);
    ::setenv("ZEV_PLATFORM_CLIENT", R"({"client_id":"desk","client_secret":"s"})", 1);
    ::setenv("ZEV_SERVICE", relay.c_str(), 1);
}

// The picture day's job on the loopback platform, shot today, each name in
// its class as the day's roster has it, so a name two children share reads
// with its class as it would from a school's roster; the login "ann" with the
// password "pw" signs in to it.
inline void offer_day(provider::testing::FakePlatform& platform, const PictureDay& day) {
    const std::int64_t job = day.job.value;
    platform.edit([&](provider::testing::FakeStudio& s) {
        s.users.push_back({"ann", "pw"});
        s.accounts = {5};
        s.jobs = {{job, "Oak Primary", "oak-primary", "created", provider::testing::local_day(0), std::nullopt, 25}};
        for (const auto& subject : day.roster.subjects)
            s.subjects[job].push_back(
                {static_cast<std::int64_t>(subject.id.value), subject.given_name, subject.family_name, "Oak Primary",
                 subject.groups.empty() ? std::string("1A") : subject.groups.front().value, "Ms Hill"});
    });
}

// The phones' logs come with the download: the relay's mailbox hands over
// the day's journals, one row per phone, on its first page.
inline void serve_day_logs(directory_testing::FakeZev& relay, const PictureDay& day) {
    std::vector<directory_testing::MailboxRow> logs;
    for (const auto& [device, bytes] : day.journals) logs.push_back({device.text, 1, 0, 0, bytes});
    relay.serve_mailbox([logs](const directory_testing::MailboxAsk& ask) {
        return directory_testing::MailboxAnswer{
            200, directory_testing::mailbox_page(
                     "e1", "c1", true, ask.after.empty() ? logs : std::vector<directory_testing::MailboxRow>{})};
    });
}

// This machine's device key, filed in the (private) keyring before the
// application starts; false when it could not be.
inline bool file_device_key() {
    keychain::SecretServiceStore store;
    keychain::Items items{store};
    return device::signing_key(items).get().has_value();
}

// The scripts a step-by-step page hook starts from: the job and the photo
// folder it works on (`window.__JOB__`, `window.__PHOTOS__`), whether
// pictures are asked for, and the page helpers.
inline void add_day_scripts(shell::TestNeeds& hooks, std::int64_t job, const std::filesystem::path& photos) {
    hooks.page_scripts.push_back("window.__JOB__ = " + std::to_string(job) + ";");
    hooks.page_scripts.push_back("window.__PHOTOS__ = " + nlohmann::json("file://" + photos.string()).dump() + ";");
    hooks.page_scripts.push_back(shots_script());
    hooks.page_scripts.push_back(steps_script);
}

struct PageRun {
    nlohmann::json report;
    std::string last_step = "door";
    bool timed_out = false;
    // Runs when the watch fires, before the window is closed.
    std::function<void()> on_timeout;
    // A message the test answers itself; true when it did.
    std::function<bool(shell::App&, const std::string&)> answer;
    // The wait for the main window to close once no upload run is
    // registered, while it is pending; removed with the run's record, so it
    // never looks at a shell that is gone.
    struct Closing {
        shell::App* app = nullptr;
        guint source = 0;
    };
    Closing closing;
    PageRun() = default;
    PageRun(const PageRun&) = delete;
    PageRun& operator=(const PageRun&) = delete;
    ~PageRun() {
        if (closing.source) g_source_remove(closing.source);
    }
};

// Whether an upload run is registered, so that closing the main window would
// ask before quitting.
inline bool uploads_registered(shell::App& app) {
    auto busy = app.state().find<shell::Busy>();
    return busy && busy->uploading();
}

// Closes the main window once no upload run is registered. The board shows a
// job's upload ended a moment before its run has put the job off the queue
// and let go: a close in between would be asked about. Looked at again every
// 20 ms until none is; the page's watch bounds the wait.
inline void close_once_idle(shell::App& app, PageRun& page) {
    if (!uploads_registered(app)) {
        app.close_window("main");
        return;
    }
    if (page.closing.source) return;
    page.closing.app = &app;
    page.closing.source = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* closing = static_cast<PageRun::Closing*>(data);
            if (uploads_registered(*closing->app)) return G_SOURCE_CONTINUE;
            closing->source = 0;
            closing->app->close_window("main");
            return G_SOURCE_REMOVE;
        },
        &page.closing);
}

// The page has stopped answering (its watch ran out, or its web process
// ended): the main window is closed and the run ends as failed.
inline void give_up_on_page(shell::App& app, PageRun& page) {
    if (page.timed_out) return;
    page.timed_out = true;
    if (page.on_timeout) page.on_timeout();
    // With an upload run still registered a close would put up the quit
    // question, and quitting past it would end the process with status 0:
    // the watch ends it as failed.
    if (uploads_registered(app)) {
        std::fprintf(stderr, "the page stopped answering after the step \"%s\", with an upload run still registered\n",
                     page.last_step.c_str());
        std::fflush(nullptr);
        ::_exit(1);
    }
    app.close_window("main");
}

// Sets `hooks.after_setup` (the watch, `seconds` after setup),
// `hooks.on_page_gone` (the main page's web process ended) and
// `hooks.on_page_message` over `page`, which must outlive the run, and the
// page's asks for pictures of the main window.
inline void watch_page(shell::TestNeeds& hooks, PageRun& page, unsigned seconds) {
    take_pictures(hooks);
    hooks.after_setup = [&page, seconds](shell::App& app) {
        struct Watch {
            shell::App* app;
            PageRun* page;
        };
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, seconds,
            [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                give_up_on_page(*watch->app, *watch->page);
                return G_SOURCE_REMOVE;
            },
            new Watch{&app, &page}, [](gpointer data) { delete static_cast<Watch*>(data); });
    };
    hooks.on_page_gone = [&page](shell::App& app, const std::string& label) {
        if (label == "main") give_up_on_page(app, page);
    };
    hooks.on_page_message = [&page](shell::App& app, const std::string& message) {
        if (message.starts_with("step:")) {
            page.last_step = message.substr(5);
        } else if (!page.answer || !page.answer(app, message)) {
            page.report = nlohmann::json::parse(message);
            close_once_idle(app, page);
        }
    };
}

}  // namespace zev::shell::testing
