// The real binary, launched twice over one data directory: the second copy
// hands over to the first and exits 0 before making any window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "store/fs/tests/support/temp_dir.hpp"

extern char** environ;

namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;

// An environment variable set to a value, or removed (none).
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// Starts the binary with its stderr in `said`, its data under `data_home`
// and the environment changed as `changes` say (which may remove the data
// home as well).
pid_t launch(const std::string& data_home, const std::filesystem::path& said, std::vector<EnvChange> changes = {}) {
    if (std::ranges::none_of(changes, [](const EnvChange& c) { return c.first == "XDG_DATA_HOME"; }))
        changes.emplace_back("XDG_DATA_HOME", data_home);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const bool changed =
            std::ranges::any_of(changes, [&](const EnvChange& c) { return entry.starts_with(c.first + "="); });
        if (!changed) env_text.emplace_back(*e);
    }
    for (const auto& [name, value] : changes)
        if (value) env_text.push_back(name + "=" + *value);
    std::vector<char*> env;
    for (auto& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ZEV_DESKTOP_BINARY), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, ZEV_DESKTOP_BINARY, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Milliseconds left until `limit`, for poll(); none left is 0.
int left_until(std::chrono::steady_clock::time_point limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// The copy's exit status once it has ended, woken by its end, waited for at
// most a minute; none (and the copy ended) when it was still running.
std::optional<int> ended_with(pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    const int ending = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    if (ending >= 0) {
        pollfd ended{ending, POLLIN, 0};
        while (::poll(&ended, 1, left_until(limit)) < 0 && errno == EINTR) {
        }
        ::close(ending);
    }
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::optional(-1);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

// Whether `file` is there within a minute, woken by each change to its
// folder (and to the folder above, as its own folder may not be made yet).
bool comes_to_be(const std::filesystem::path& file) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    const int changes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (changes < 0) return false;
    constexpr std::uint32_t made = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;
    ::inotify_add_watch(changes, file.parent_path().parent_path().c_str(), made);
    bool folder_watched = false;
    bool there = false;
    while (true) {
        // Watched before looking, so nothing made in between goes unseen.
        if (!folder_watched) folder_watched = ::inotify_add_watch(changes, file.parent_path().c_str(), made) >= 0;
        there = std::filesystem::exists(file);
        const int left = left_until(limit);
        if (there || left == 0) break;
        pollfd changed{changes, POLLIN, 0};
        if (::poll(&changed, 1, left) > 0) {
            alignas(inotify_event) char events[4096];
            while (::read(changes, events, sizeof events) > 0) {
            }
        }
    }
    ::close(changes);
    return there;
}

TEST(SecondLaunch, HandsOverToTheRunningCopyAndExitsZero) {
    zev::fs::testing::TempDir data;
    const auto dir = data.path() / "app.zev.desktop";
    const pid_t first = launch(data.path().string(), data / "first.stderr");
    // The first copy runs until the test ends it, whatever the test found.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            ::kill(pid, SIGTERM);
            int ignored = 0;
            ::waitpid(pid, &ignored, 0);
        }
    } reaper{first};
    // The first copy publishes its port once it holds the lock.
    ASSERT_TRUE(comes_to_be(dir / "instance.port"));

    const pid_t second = launch(data.path().string(), data / "second.stderr");
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    const std::string said = zev::fs::testing::slurp(data / "second.stderr");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // "true": the first copy brought its window forward and answered.
    EXPECT_NE(said.find("zev-desktop: another copy holds " + dir.string() + "; asked it to come forward: true\n"),
              std::string::npos)
        << said;

    // A second launch where no display can be opened hands over all the same:
    // the running copy is claimed before any window is asked for.
    const pid_t headless = launch(data.path().string(), data / "headless.stderr",
                                  {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    const auto headless_status = ended_with(headless);
    const std::string headless_said = zev::fs::testing::slurp(data / "headless.stderr");
    EXPECT_EQ(headless_status, std::optional(0)) << headless_said;
    EXPECT_NE(
        headless_said.find("zev-desktop: another copy holds " + dir.string() + "; asked it to come forward: true\n"),
        std::string::npos)
        << headless_said;

    int first_status = 0;
    EXPECT_EQ(::waitpid(first, &first_status, WNOHANG), 0)
        << "the first copy is still running: " << zev::fs::testing::slurp(data / "first.stderr");
}

// A start-up that cannot have what every command works over ends the
// process with one line, instead of running with nothing behind the page.
TEST(StartUpThatCannotRun, EndsWithStatusOneAndItsLine) {
    struct Case {
        const char* name;
        std::vector<EnvChange> env;
        std::string line;
    };
    const Case cases[] = {
        {"no data directory",
         {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}},
         "zev-desktop failed to start: the application's data directory cannot be found: neither XDG_DATA_HOME nor "
         "HOME names an absolute folder\n"},
        {"a platform client pair that does not read",
         {{"ZEV_PLATFORM_CLIENT", "{\"client_id\":"}},
         "zev-desktop failed to start: the platform client pair does not read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zev::fs::testing::TempDir data;
        const pid_t pid = launch(data.path().string(), data / "said.stderr", c.env);
        const auto status = ended_with(pid);
        const std::string said = zev::fs::testing::slurp(data / "said.stderr");
        EXPECT_EQ(status, std::optional(1)) << said;
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
    }
}

}  // namespace
