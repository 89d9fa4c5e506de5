// The real binary, launched twice over one data directory: the second copy
// hands over to the first and exits 0 before making any window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "store/fs/tests/support/temp_dir.hpp"

extern char** environ;

namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;

// Starts the binary with its stderr in `said`.
pid_t launch(const std::string& data_home, const std::filesystem::path& said) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) env_text.emplace_back(*e);
    }
    env_text.push_back("XDG_DATA_HOME=" + data_home);
    std::vector<char*> env;
    for (auto& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ZEV_DESKTOP_BINARY), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, ZEV_DESKTOP_BINARY, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(SecondLaunch, HandsOverToTheRunningCopyAndExitsZero) {
    zev::store::testing::TempDir data;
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
    // The first copy publishes its port once it holds the lock: looked for
    // every 50 ms, for at most a minute.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(dir / "instance.port") && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(dir / "instance.port"));

    const pid_t second = launch(data.path().string(), data / "second.stderr");
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    const std::string said = zev::store::testing::slurp(data / "second.stderr");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // "true": the first copy brought its window forward and answered.
    EXPECT_NE(said.find("zev-desktop: another copy holds " + dir.string() + "; asked it to come forward: true\n"),
              std::string::npos)
        << said;

    int first_status = 0;
    EXPECT_EQ(::waitpid(first, &first_status, WNOHANG), 0)
        << "the first copy is still running: " << zev::store::testing::slurp(data / "first.stderr");
}

}  // namespace
