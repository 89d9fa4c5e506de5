// Quitting ends every page's web process with the program, even one whose
// script has stopped answering: such a page would hear that the program is
// gone only when it next answers, and spin on by itself.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", () => {
  window.webkit.messageHandlers.zevTest.postMessage("spinning");
  // The page's script never answers again.
  setTimeout(() => { for (;;) {} }, 0);
});
)js";

// The web processes among this process's descendants that still run (a
// process that has ended but is not yet reaped does not count).
std::vector<pid_t> web_processes() {
    struct Seen {
        pid_t parent;
        std::string name;
        char state;
    };
    std::map<pid_t, Seen> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold blanks and brackets.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        all[std::stoi(name)] = {parent, line.substr(open + 1, close - open - 1), state};
    }
    std::set<pid_t> ours{::getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, seen] : all)
            if (ours.contains(seen.parent) && ours.insert(pid).second) grew = true;
    }
    std::vector<pid_t> found;
    for (const auto& [pid, seen] : all)
        if (ours.contains(pid) && seen.name.starts_with("WebKitWebProces") && seen.state != 'Z') found.push_back(pid);
    return found;
}

TEST(QuitPages, QuittingEndsEveryWebProcessEvenOneThatSpins) {
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    TestNeeds hooks;
    hooks.page_scripts.push_back(page_hook);
    std::vector<pid_t> while_running;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message != "spinning") return;
        while_running = web_processes();
        // As Quit in the menu (Ctrl+Q) does.
        app.quit_unless_kept_uploading();
    };

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_FALSE(while_running.empty()) << "the page runs in a web process of its own";
    // Waits for each web process still running to end; the bound only holds
    // a loaded machine's slow ending.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const pid_t pid : web_processes()) {
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (handle < 0) continue;  // already gone
        const auto left_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd ended{handle, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left_ms, 0)));
        ::close(handle);
    }
    const std::vector<pid_t> left = web_processes();
    EXPECT_TRUE(left.empty()) << left.size() << " web process(es) still running";
}

}  // namespace
}  // namespace zev::shell
