/*
 * Runs claims, holders and requests against real locks and loopback sockets in temporary
 * directories. Both sides live in one process: flock belongs to each separate open of the file, so
 * a second claim is refused just as another process would be. Most tests first claim the lock,
 * then start the listener, then act as the later copy through claim, forward or a raw socket.
 * Callback counters are atomic because the serving thread increments them.
 */
#include "desktop/src/instance/instance.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "store/fs/tests/support/sync_seam.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::instance {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using fs::testing::TempDir;

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

std::uint16_t published_port(const TempDir& dir) {
    auto port = read_port(fs::testing::slurp(dir / "instance.port"));
    EXPECT_TRUE(port.has_value());
    // A missing port has already failed the expectation above; 0 lets the helper return without
    // throwing.
    return port.value_or(0);
}

TEST(InstancePort, ReadsADecimalPortWithSpaceAroundIt) {
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> port;
    };
    // 65535 is the largest port taken and 65536 gives none. Space is allowed around the number but
    // not inside it, and a minus sign is refused.
    const Case cases[] = {{"49152\n", 49152}, {"  49152\n", 49152}, {"+80", 80},  {"0", 0},
                          {"65535", 65535},   {"65536", {}},        {"port", {}}, {"", {}},
                          {"-1", {}},         {"12 34", {}},        {"++1", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_port(c.text), c.port);
    }
}

TEST(Instance, ASecondClaimAsksTheHolderToComeForward) {
    TempDir dir;
    auto first = claim(dir.path());
    ASSERT_TRUE(std::holds_alternative<Held>(first));
    std::atomic<int> brought_forward = 0;
    // An error_code converts to true on failure, so ASSERT_FALSE here means the listener started.
    ASSERT_FALSE(std::get<Held>(first).holder.listen_reading_for([&] { ++brought_forward; }));
    EXPECT_EQ(fs::testing::slurp(dir / "instance.port").back(), '\n');
    EXPECT_FALSE(std::filesystem::exists(dir / "instance.port.fresh"));

    auto second = claim(dir.path());
    ASSERT_TRUE(std::holds_alternative<Forwarded>(second));
    EXPECT_TRUE(std::get<Forwarded>(second).answered);
    // No wait is needed: the holder runs the callback before it answers, and claim returned only
    // after that answer.
    EXPECT_EQ(brought_forward, 1);
    EXPECT_EQ(forwarded_line(dir.path(), true),
              "zev-desktop: another copy holds " + dir.path().string() + "; asked it to come forward: true\n");
}

// The port is written through the fresh file, synced, renamed over the port
// file and the folder synced: a reader never finds a torn number.
TEST(Instance, ThePortFileIsWrittenWholeAndSynced) {
    TempDir dir;
    auto held = claim(dir.path());
    ASSERT_TRUE(std::holds_alternative<Held>(held));
    // Armed after the claim, so the syncs recorded are those of publishing the port.
    fs::testing::sync_seam().arm();
    ASSERT_FALSE(std::get<Held>(held).holder.listen_reading_for([] {}));
    fs::testing::sync_seam().disarm();
    EXPECT_TRUE(fs::testing::sync_seam().was_synced(dir / "instance.port.fresh"));
    EXPECT_TRUE(fs::testing::sync_seam().was_synced(dir.path()));
    EXPECT_EQ(fs::testing::slurp(dir / "instance.port").back(), '\n');
}

TEST(Instance, ARequestWithoutItsNewlineGetsNoAnswerAndRunsNothing) {
    TempDir dir;
    auto held = claim(dir.path());
    ASSERT_TRUE(std::holds_alternative<Held>(held));
    std::atomic<int> brought_forward = 0;
    ASSERT_FALSE(std::get<Held>(held).holder.listen_reading_for([&] { ++brought_forward; }));
    const int fd = connect_to(published_port(dir));
    // Five of the six bytes the holder expects, so its read keeps waiting for the newline.
    ASSERT_EQ(::send(fd, "focus", 5, 0), 5);
    // The holder drops the connection after its 1 s deadline without answering.
    char answer[4];
    // recv returns 0 when the peer closes without sending; an answer would give a positive count.
    EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 0);
    ::close(fd);
    EXPECT_EQ(brought_forward, 0);
    // It goes on serving the next connection.
    EXPECT_TRUE(forward(dir.path(), 2s));
    EXPECT_EQ(brought_forward, 1);
}

TEST(Instance, AHolderThatDoesNotServeLeavesTheSecondCopyUnanswered) {
    TempDir dir;
    auto held = claim(dir.path());
    ASSERT_TRUE(std::holds_alternative<Held>(held));
    // The lock is held but no port file exists, so forward keeps retrying until its 2 s run out.
    auto second = claim(dir.path());
    ASSERT_TRUE(std::holds_alternative<Forwarded>(second));
    EXPECT_FALSE(std::get<Forwarded>(second).answered);
}

TEST(Instance, AStalePortFileDoesNotStopANewHolder) {
    TempDir dir;
    // A leftover port does not matter to claim while the lock is free, since the file is looked at
    // only when the lock cannot be had. Publishing then replaces the 1.
    fs::testing::spit(dir / "instance.port", "1\n");
    auto held = claim(dir.path());
    ASSERT_TRUE(std::holds_alternative<Held>(held));
    ASSERT_FALSE(std::get<Held>(held).holder.listen_reading_for([] {}));
    EXPECT_NE(published_port(dir), 1);
}

TEST(Instance, AnUnusableDirectoryWithoutAPortFileRunsUnlocked) {
    TempDir dir;
    fs::testing::spit(dir / "not-a-folder", "x");
    // A regular file stands where the directory should be, so no lock file can be opened and no
    // port file can be found beneath it. claim therefore returns the error without asking anyone.
    auto claimed = claim(dir / "not-a-folder");
    ASSERT_TRUE(std::holds_alternative<Unlocked>(claimed));
    const auto kind = std::get<Unlocked>(claimed).kind;
    EXPECT_TRUE(kind);
    EXPECT_EQ(
        unlocked_line(dir / "not-a-folder", kind),
        "zev-desktop: starting without the lock in " + (dir / "not-a-folder").string() + ": " + kind.message() + "\n");
}

}  // namespace
}  // namespace zev::instance
