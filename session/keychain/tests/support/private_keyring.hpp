#pragma once

// A private D-Bus session for the test executable, optionally with a
// gnome-keyring-daemon on it whose login collection is created and unlocked
// with a test password. Nothing of the desktop session is used: the bus
// listens in a temporary folder, activates no services, and the keyring's
// home and data folders are temporary too. The daemons run in a process
// group of their own, with no standard stream of this process, and die with
// the thread that started the first of them (start it on the main thread).
//
// GLib keeps this process's first session-bus connection for the life of
// the process, so the process has one pair of daemons: the first
// `PrivateKeyring` starts them and points DBUS_SESSION_BUS_ADDRESS at the
// bus, every later one is a hold on the same pair (starting the keyring on
// a bus that was started without it), and they are stopped, their folder
// removed, when the program exits. A hold made while none other lives finds
// the keyring empty, as a keyring of its own would be. A hold asking for the
// bus alone while the keyring runs shares the bus with the keyring on it.
//
// Make the first before the process makes its first session-bus connection.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace zev::keychain::testing {

// Whether this run of the test program runs any test of `suite`. A module's
// program runs one test file's suites at a time: a keyring kept for the
// whole process is started only when its file's suite runs, so another
// file's tests reach the bus they set up themselves.
inline bool suite_runs(std::string_view suite) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& each = *unit.GetTestSuite(i);
        if (each.name() == suite && each.test_to_run_count() > 0) return true;
    }
    return false;
}

class PrivateKeyring {
public:
    enum class With : unsigned char { bus_only, keyring };
    // Throws std::runtime_error when a daemon cannot be started.
    explicit PrivateKeyring(With with = With::keyring);
    // Lets go of the hold; the daemons run on until the program exits.
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    const std::string& bus_address() const { return address_; }
    // Kills both daemons at once, from any thread or a signal handler; for a
    // watchdog ending a test that stopped answering.
    void kill_now() const noexcept;

private:
    std::string address_;
    pid_t bus_ = -1;
};

}  // namespace zev::keychain::testing
